/*
 * Turns each label into a button that reports its index through onResult, and draws the message
 * between the header and the button row. The last label gets the accent style and, as resized
 * works from the right edge leftwards, the rightmost place. The areas are derived from the current
 * size, so they follow each resize.
 */
#include "ui/look/MessageDialog.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
MessageDialog::MessageDialog (juce::String titleText, juce::String messageText, const juce::StringArray& labels)
    : DialogPanel (std::move (titleText)), message (std::move (messageText))
{
    for (int i = 0; i < labels.size(); ++i)
    {
        auto* b = buttons.add (new juce::TextButton (labels[i]));
        if (i == labels.size() - 1)
            setStyle (*b, "accent", Palette::olive, 12.0f, true);
        else
            setStyle (*b, "chip", 0, 12.0f, true);
        // The index is captured by value, and onResult is looked up at the click, so it may be set
        // after construction.
        b->onClick = [this, i] {
            if (onResult)
                onResult (i);
        };
        addAndMakeVisible (b);
    }
}

juce::Font MessageDialog::messageFont() { return makeFont (13.0f, false); }

juce::Rectangle<int> MessageDialog::getMessageArea() const { return { 22, 56, getWidth() - 44, getHeight() - 120 }; }

void MessageDialog::paint (juce::Graphics& g)
{
    DialogPanel::paint (g);
    const auto area = getMessageArea();
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    g.setColour (colourOf (Palette::ink));
    g.setFont (messageFont());
    // Never squeezed sideways: a message too long for its eight lines is cut instead.
    g.drawFittedText (message, area, juce::Justification::topLeft, 8, 1.0f);
}

void MessageDialog::resized()
{
    const auto font = makeFont (12.0f, true);
    auto x = getWidth() - 22;
    for (int i = buttons.size(); --i >= 0;)
    {
        auto* b = buttons[i];
        // Text 50.2 wide gives 51 + 30 = 81, raised to 90; 70.5 wide gives 101.
        const auto width = juce::jmax ((int) std::ceil (font.getStringWidthFloat (b->getButtonText())) + 30, 90);
        b->setBounds (x - width, getHeight() - 48, width, 30);
        x -= width + 8;
    }
}
} // namespace ks
