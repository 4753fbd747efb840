/*
 * Places the header's buttons at fixed positions and paints the bar and its two lines of text
 * behind them.
 */
#include "ui/main/HeaderBar.h"

#include "ui/look/Look.h"
#include "ui/look/Style.h"

namespace ks
{
HeaderBar::HeaderBar()
{
    // Clicks between the buttons go to the screen.
    setInterceptsMouseClicks (false, true);
    // Added hidden and before the buttons, so it starts out beneath them; whoever shows it also
    // has to bring it to the front.
    addChildComponent (updateBadge);
    helpButton.setButtonText ("?");
    setStyle (helpButton, "chip", 0, 14.0f, true);
    addAndMakeVisible (tipsButton);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (settingsButton);
}

void HeaderBar::resized()
{
    settingsButton.setBounds (864, 12, 34, 28);
    // The other bounds are worked out from the settings button's, so that one is placed first. The
    // badge overlaps its top right corner, and the step of 40 is a button's 34 plus a gap of 6.
    updateBadge.setBounds (settingsButton.getRight() - 11, settingsButton.getY() - 5, 15, 15);
    helpButton.setBounds (settingsButton.getX() - 40, 12, 34, 28);
    tipsButton.setBounds (helpButton.getX() - 40, 12, 34, 28);
}

void HeaderBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff26231f));
    g.fillRect (0, 0, getWidth(), height);
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, height - 1, getWidth(), 1);
    g.setColour (juce::Colour (0xfff3ecdb));
    g.setFont (makeFont (22.0f, true, 0.22f));
    g.drawText ("KESTROLIN", juce::Rectangle<int> (22, 0, 220, height), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xffa59c8c));
    g.setFont (makeFont (11.0f, false, 0.14f));
    g.drawText ("VELKARON PRACTICE RIG", juce::Rectangle<int> (236, 0, 300, height), juce::Justification::centredLeft, true);
}
} // namespace ks
