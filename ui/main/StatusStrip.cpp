/*
 * Draws a bar with fixed button positions on the left and a right-aligned status group whose
 * layout depends on text width. resized() places the buttons and the latency label; showLatency()
 * then places the lamp and the scan status from those bounds, so it has to run after resized() and
 * again for a new latency text.
 */
#include "ui/main/StatusStrip.h"

#include "ui/look/Look.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
namespace
{
constexpr std::uint32_t dimText = 0xffa59c8c;

void styleStatusLabel (juce::Label& label)
{
    label.setFont (makeFont (12.0f, false));
    label.setColour (juce::Label::textColourId, juce::Colour (dimText));
    label.setJustificationType (juce::Justification::centredRight);
}
} // namespace

StatusStrip::StatusStrip()
{
    // Clicks beside the controls go to the screen.
    setInterceptsMouseClicks (false, true);
    styleStatusLabel (latencyLabel);
    addAndMakeVisible (latencyLabel);
    addAndMakeVisible (loadLamp);
    styleStatusLabel (scanStatusLabel);
    // A scale of 1 forbids squeezing the letters, so a text that is too long is cut short instead.
    scanStatusLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (scanStatusLabel);
    previousProjectButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x97\x80"));
    nextProjectButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x96\xb6"));
    saveButton.setButtonText ("Save");
    for (auto* b : { &previousProjectButton, &nextProjectButton, &projectButton, &saveButton })
    {
        setStyle (*b, "chip", 0, 13.0f, false);
        addAndMakeVisible (b);
    }
}

void StatusStrip::resized()
{
    previousProjectButton.setBounds (84, 8, 30, 30);
    nextProjectButton.setBounds (116, 8, 30, 30);
    projectButton.setBounds (152, 8, 220, 30);
    saveButton.setBounds (378, 8, 64, 30);
    latencyLabel.setBounds (598, 0, 300, height);
}

void StatusStrip::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff26231f));
    g.fillRect (0, 0, getWidth(), height);
    g.setColour (juce::Colour (dimText));
    g.setFont (makeFont (12.0f, false));
    g.drawText ("PROJECT", juce::Rectangle<int> (22, 0, 60, height), juce::Justification::centredLeft, true);
}

void StatusStrip::showLatency (const juce::String& text, const juce::String& tooltip, const juce::String& lampTooltip)
{
    latencyLabel.setText (text, juce::dontSendNotification);
    latencyLabel.setTooltip (tooltip);
    loadLamp.setTooltip (lampTooltip);

    // The lamp sits just left of the right-aligned text; the scan status ends 30 px left of the lamp.
    const auto label = latencyLabel.getBounds();
    const auto w = loadLamp.getIdealWidth();
    // Rounded up so the lamp stays clear of a fractional last pixel. With text 200 px wide, a lamp
    // of 50 and a right border of 5, lampX is 898 - 5 - 50 - 200 = 643.
    const auto textPixels = (int) std::ceil (latencyLabel.getFont().getStringWidthFloat (latencyLabel.getText()));
    const auto lampX = label.getRight() - latencyLabel.getBorderSize().getRight() - w - textPixels;
    loadLamp.setBounds (lampX, label.getY(), w, label.getHeight());
    const auto left = saveButton.getRight() + 16;
    // In that example the scan status runs from 458 with a width of 155. The floor of 0 covers a
    // latency text that leaves no room.
    scanStatusLabel.setBounds (left, label.getY(), juce::jmax (0, lampX - left - 30), label.getHeight());
}
} // namespace ks
