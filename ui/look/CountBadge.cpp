/*
 * Paints a dark disc, a smaller orange one over it and the text on top.
 */
#include "ui/look/CountBadge.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

namespace ks
{
CountBadge::CountBadge() { setInterceptsMouseClicks (false, false); }

void CountBadge::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (colourOf (Palette::inkDeep));
    g.fillEllipse (0.0f, 0.0f, w, h);
    g.setColour (colourOf (Palette::orange));
    // The 2 px inset leaves the dark disc visible as a rim; below 4 px the size stops at 0.
    g.fillEllipse (2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f));
    g.setColour (colourOf (Palette::paper));
    g.setFont (makeFont (9.0f, true));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
} // namespace ks
