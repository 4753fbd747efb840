/*
 * Paints a rounded rectangle with an M, choosing its colours by the button's toggle state, which
 * it reads but does not change. Hovering brightens the face only while the button is off.
 */
#include "ui/look/MuteButton.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

namespace ks
{
MuteButton::MuteButton() : juce::Button ("mute") { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

void MuteButton::paintButton (juce::Graphics& g, bool over, bool)
{
    using namespace Palette;
    const auto on = getToggleState();
    // One pixel less than the size: with the half-pixel offset below, the 1-pixel outline falls on
    // whole pixels and stays inside the bounds.
    const auto d = juce::jmax ((float) getWidth() - 1.0f, 0.0f), e = juce::jmax ((float) getHeight() - 1.0f, 0.0f);

    juce::Colour fill;
    if (on)
    {
        g.setColour (withAlphaByte (red, 0x59));
        g.fillRoundedRectangle (-1.0f, -1.0f, d + 3.0f, e + 3.0f, 5.0f);
        fill = colourOf (red);
    }
    else
    {
        fill = over ? colourOf (paper).brighter (0.05f) : colourOf (paper);
    }
    const juce::Rectangle<float> r (0.5f, 0.5f, d, e);
    g.setColour (fill);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (colourOf (on ? red : stone));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    g.setColour (colourOf (on ? paper : muted));
    g.setFont (makeFont (10.0f, true));
    g.drawText ("M", getLocalBounds(), juce::Justification::centred, false);
}
} // namespace ks
