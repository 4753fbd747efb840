/*
 * Paints a small status lamp, its caption and a separating dot in one row. paint reads level
 * afresh each time, and level is a plain field, so changing it needs a repaint from the owner.
 * getIdealWidth uses the same fonts and the same 16-pixel offset as paint, and the two have to
 * change together.
 */
#include "ui/look/LoadLamp.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
namespace
{
juce::Font captionFont()
{
    auto f = makeFont (10.0f, true);
    f.setExtraKerningFactor (0.12f);
    return f;
}

// The dot is spelt as UTF-8 bytes, so it has to be read through CharPointer_UTF8.
const juce::String dotText() { return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")); }
} // namespace

int LoadLamp::getIdealWidth() const
{
    return (int) std::ceil (captionFont().getStringWidthFloat ("LOAD"))
         + (int) std::ceil (makeFont (12.0f, false).getStringWidthFloat (dotText())) + 16;
}

void LoadLamp::paint (juce::Graphics& g)
{
    using namespace Palette;
    const auto h = (float) getHeight();
    const auto y0 = h / 2.0f - 4.0f;

    juce::Colour lamp;
    if (level == 2)
    {
        // A translucent halo 2 pixels wider all round, drawn first so the lamp covers its middle.
        g.setColour (withAlphaByte (red, 0x59));
        g.fillEllipse (0.0f, y0 - 2.0f, 12.0f, 12.0f);
        lamp = colourOf (red);
    }
    else if (level == 1)
        lamp = colourOf (amber);
    else
        lamp = colourOf (teal).brighter (0.35f);
    g.setColour (lamp);
    g.fillEllipse (2.0f, y0, 8.0f, 8.0f);

    const auto font = captionFont();
    const auto c = std::ceil (font.getStringWidthFloat ("LOAD"));
    g.setColour (colourOf (dust));
    g.setFont (font);
    g.drawText ("LOAD", juce::Rectangle<float> (16.0f, 0.0f, c + 2.0f, h), juce::Justification::centredLeft, false);
    g.setFont (makeFont (12.0f, false));
    g.drawText (dotText(), juce::Rectangle<float> (c + 16.0f, 0.0f, (float) getWidth(), h),
                juce::Justification::centredLeft, false);
}
} // namespace ks
