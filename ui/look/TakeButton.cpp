/*
 * Draws the take button as a rounded box with an icon and a word, both picked by mode, and splits
 * mouse presses between the button and its owner. Painting only reads mode and blinkOn, so whoever
 * changes them has to ask for a repaint.
 */
#include "ui/look/TakeButton.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
TakeButton::TakeButton() : juce::Button ("take") { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

void TakeButton::mouseDown (const juce::MouseEvent& e)
{
    // Returning before the base class sees the press keeps the button from going down, so no click
    // follows.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick (e);
        return;
    }
    juce::Button::mouseDown (e);
}

void TakeButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    using namespace Palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto base = colourOf (mode == 1 ? red : mode == 2 ? teal : chip);
    if (down)
        base = base.darker (0.2f);
    else if (over)
        base = base.brighter (0.12f);

    // Half a pixel in on each side, so that the 1 pixel outline covers whole pixels.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setColour (base);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (mode == 0 ? colourOf (slate) : base);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    const juce::String text (mode == 2 ? "TAKE" : "REC");
    auto font = makeFont (11.0f, true);
    font.setExtraKerningFactor (0.08f);
    const auto tw = std::ceil (font.getStringWidthFloat (text));
    const auto cx = (w - 1.0f) * 0.5f + 0.5f, cy = (h - 1.0f) * 0.5f + 0.5f;
    // Icon, gap and text (9 + 6 + tw) are centred as one group: with w 80 and tw 25, cx is 40,
    // left is 20 and the text starts at 35.
    const auto left = cx - (tw + 15.0f) * 0.5f;

    if (mode == 2)
    {
        juce::Path triangle;
        triangle.addTriangle (left + 1.0f, cy - 5.0f, left + 1.0f, cy + 5.0f, left + 9.0f, cy);
        g.setColour (colourOf (paper));
        g.fillPath (triangle);
    }
    else
    {
        if (mode == 1)
            g.setColour (blinkOn ? colourOf (paper) : withAlphaByte (paper, 0x59));
        else
            g.setColour (juce::Colour (0xff8f877au));
        g.fillEllipse (left, cy - 4.5f, 9.0f, 9.0f);
    }

    g.setColour (colourOf (paper));
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (left + 15.0f, 0.5f, tw + 2.0f, juce::jmax (h - 1.0f, 0.0f)),
                juce::Justification::centredLeft, false);
}
} // namespace ks
