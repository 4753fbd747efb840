/*
 * Lays out, paints and handles the mouse for a row of labelled tabs. Sizing, hit testing and
 * painting share one chain: the label font gives a label's width, that gives the tab's width, and
 * the widths before a tab give its left edge. Nothing is cached, so a changed label or mark counts
 * from the next call. A press moves the selection and then tells the owner; hover only affects
 * painting.
 */
#include "ui/look/TabSwitch.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
TabSwitch::TabSwitch (juce::StringArray tabLabels) : labels (std::move (tabLabels))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Font TabSwitch::labelFont()
{
    auto f = makeFont (10.5f, true);
    f.setExtraKerningFactor (0.12f);
    return f;
}

int TabSwitch::labelWidth (const juce::String& text) { return (int) std::ceil (labelFont().getStringWidthFloat (text)); }

// The 35 is the usual 22 of padding plus 13 for the dot and its gap: a 40 pixel label takes 62
// pixels, or 75 when marked.
int TabSwitch::getTabWidth (int index) const
{
    return labelWidth (labels[index]) + (index == markedTab ? 35 : 22);
}

int TabSwitch::getIdealWidth() const
{
    auto w = 4;
    for (int i = 0; i < labels.size(); ++i)
        w += getTabWidth (i);
    return w;
}

juce::Rectangle<int> TabSwitch::getTabBounds (int index) const
{
    auto x = 2;
    for (int i = 0; i < index; ++i)
        x += getTabWidth (i);
    // The 2 pixels taken off the right leave a gap between tabs, where tabAt finds none and gives
    // -1.
    return { x, 2, getTabWidth (index) - 2, getHeight() - 4 };
}

int TabSwitch::tabAt (juce::Point<int> p, bool last) const
{
    auto found = -1;
    for (int i = 0; i < labels.size(); ++i)
        if (getTabBounds (i).contains (p))
        {
            found = i;
            if (! last)
                break;
        }
    return found;
}

void TabSwitch::paint (juce::Graphics& g)
{
    using namespace Palette;
    g.setColour (withAlphaByte (black, 0x2e));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    g.setFont (labelFont());
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto r = getTabBounds (i);
        if (i == selected)
        {
            g.setColour (colourOf (paper));
            g.fillRoundedRectangle (r.toFloat(), 4.0f);
        }
        else if (i == hover)
        {
            g.setColour (withAlphaByte (white, 0x1a));
            g.fillRoundedRectangle (r.toFloat(), 4.0f);
        }

        auto labelArea = r.toFloat();
        if (i == markedTab)
        {
            // Dot and text are centred as one group of c + 13 pixels; the dot takes 7 of the 13
            // and leaves 6 before the text.
            const auto c = (float) labelWidth (labels[i]);
            const auto rf = r.toFloat();
            g.setColour (juce::Colour (markColour));
            g.fillEllipse (rf.getX() + rf.getWidth() / 2.0f - (c + 13.0f) / 2.0f, rf.getY() + rf.getHeight() / 2.0f - 3.5f,
                           7.0f, 7.0f);
            labelArea = { labelArea.getX() + 13.0f, labelArea.getY(), juce::jmax (labelArea.getWidth() - 13.0f, 0.0f),
                          labelArea.getHeight() };
        }
        g.setColour (i == selected ? colourOf (teal) : withAlphaByte (paper, 0xbf));
        g.drawText (labels[i], labelArea, juce::Justification::centred, true);
    }
}

void TabSwitch::mouseMove (const juce::MouseEvent& e)
{
    const auto now = tabAt (e.getPosition(), true);
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void TabSwitch::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void TabSwitch::mouseDown (const juce::MouseEvent& e)
{
    const auto tab = tabAt (e.getPosition(), false);
    if (tab < 0 || tab == selected)
        return;
    // Set before the callback, so that onChange already finds the new index in selected.
    selected = tab;
    repaint();
    if (onChange)
        onChange (tab);
}
} // namespace ks
