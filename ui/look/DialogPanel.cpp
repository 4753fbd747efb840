/*
 * Gives dialogs their shared look: paint draws the body, lays the header over its top and writes
 * the title, while styleLabel sets up labels. Nothing is reserved for the header, so children
 * placed in the top 40 px would cover it.
 */
#include "ui/look/DialogPanel.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

namespace ks
{
DialogPanel::DialogPanel (juce::String titleText) : title (std::move (titleText)) {}

juce::Font DialogPanel::titleFont()
{
    auto font = makeFont (13.0f, true);
    font.setExtraKerningFactor (0.14f);
    return font;
}

void DialogPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (colourOf (Palette::cream));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);

    const auto hh = juce::jmin (h, 40.0f);
    juce::Path header;
    // Only the top corners are rounded, so the header ends in a straight edge across the body.
    header.addRoundedRectangle (0.0f, 0.0f, w, hh, juce::jmin (10.0f, w / 2.0f), juce::jmin (10.0f, hh / 2.0f), true,
                                true, false, false);
    g.setColour (colourOf (Palette::inkDeep));
    g.fillPath (header);

    g.setColour (colourOf (Palette::paper));
    g.setFont (titleFont());
    // A title too long for the width is cut with an ellipsis.
    g.drawText (title, juce::Rectangle<float> (18.0f, 0.0f, juce::jmax (w - 36.0f, 0.0f), hh),
                juce::Justification::centredLeft, true);
}

void styleLabel (juce::Label& label, float size, std::uint32_t argb, bool bold, float extraKerning)
{
    auto font = makeFont (size, bold);
    font.setExtraKerningFactor (extraKerning);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, juce::Colour (argb));
    label.setJustificationType (juce::Justification::centredLeft);
    // Without this the label's default border would indent the text from its bounds.
    label.setBorderSize (juce::BorderSize<int> (0));
}
} // namespace ks
