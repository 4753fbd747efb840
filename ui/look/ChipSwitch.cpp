/*
 * Draws the track, its outline and the knob from the button's toggle state; the pressed state is
 * ignored.
 */
#include "ui/look/ChipSwitch.h"

#include "ui/look/Colours.h"
#include "ui/look/Palette.h"

namespace ks
{
ChipSwitch::ChipSwitch() : juce::Button ("switch") { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

void ChipSwitch::paintButton (juce::Graphics& g, bool over, bool)
{
    using namespace Palette;
    const auto on = getToggleState();
    const auto x0 = ((float) getWidth() - 26.0f) * 0.5f, y0 = ((float) getHeight() - 14.0f) * 0.5f;

    auto track = on ? juce::Colour (onColour) : colourOf (slate);
    if (over)
        track = track.brighter (0.15f);
    g.setColour (track);
    g.fillRoundedRectangle (x0, y0, 26.0f, 14.0f, 7.0f);
    g.setColour (withAlphaByte (black, 0x40));
    // The half-pixel inset keeps the 1 px outline inside the track.
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, 25.0f, 13.0f, 7.0f, 1.0f);

    g.setColour (on ? colourOf (paper) : juce::Colour (0xffcfc8bbu));
    // Both positions leave 2 px at the end: at width 40, x0 is 7 and the knob starts at 21 when
    // on, 9 when off.
    g.fillEllipse (on ? x0 + 14.0f : x0 + 2.0f, y0 + 2.0f, 10.0f, 10.0f);
}
} // namespace ks
