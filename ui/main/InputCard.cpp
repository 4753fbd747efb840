/*
 * Lays out and paints the input card's controls, captions and state badge. The layout runs from
 * the right: the input button's text sets its width, the tuner button sits beside it, and the
 * badge is painted left of the tuner button. The mute flag is read only while painting, so a
 * change of it shows after repaintBadge; the take state asks for that repaint itself.
 */
#include "ui/main/InputCard.h"

#include "ui/look/Look.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
namespace
{
constexpr std::uint32_t lightText = 0xfff3ecdb;
constexpr std::uint32_t separator = 0xff8b8172;
constexpr std::uint32_t cardLabel = 0xff6b6156;
constexpr std::uint32_t warningRed = 0xffc0412a;
// The slots' left edges in the card, which the screen lays out.
constexpr int slotXs[] { 54, 206, 358, 510 };

// A pill left of the tuner button: "INPUT MUTED" or "PLAYING YOUR TAKE".
void drawStateBadge (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> tuner, bool muted)
{
    const auto f = makeFont (10.5f, true, 0.1f);
    // The 34 is 24 before the text, for the dot or triangle, and 10 after it: a 76 pixel text
    // makes a 110 pixel pill.
    const int w = textWidth (text, f) + 34;
    const auto x = (float) (tuner.getX() - 12 - w), y = (float) tuner.getY();
    const juce::Rectangle<float> pill (x, y, (float) w, 22.0f);

    if (muted)
    {
        g.setColour (juce::Colour (lightText));
        g.fillRoundedRectangle (pill, 11.0f);
        g.setColour (juce::Colour (warningRed));
        g.fillEllipse (x + 11.0f, y + 7.5f, 7.0f, 7.0f);
    }
    else
    {
        const juce::Colour accent (0xffb5652a);
        // The accent darkened to four fifths, with fractions cut off: red 181 becomes 144, green
        // 101 becomes 80 and blue 42 becomes 33.
        g.setColour (juce::Colour::fromRGBA ((juce::uint8) (accent.getRed() * 0.8), (juce::uint8) (accent.getGreen() * 0.8),
                                             (juce::uint8) (accent.getBlue() * 0.8), accent.getAlpha()));
        g.fillRoundedRectangle (pill, 11.0f);
        juce::Path triangle;
        triangle.addTriangle (x + 11.0f, y + 7.0f, x + 11.0f, y + 15.0f, x + 18.0f, y + 11.0f);
        g.setColour (juce::Colour (lightText));
        g.fillPath (triangle);
    }
    g.setFont (f);
    g.drawText (text, juce::Rectangle<float> (x + 24.0f, y, (float) juce::jmax (0, w - 24), 22.0f),
                juce::Justification::centredLeft, true);
}
} // namespace

InputCard::InputCard (const std::atomic<bool>& mutedToShow)
    : muted (mutedToShow)
{
    // Clicks beside the controls go to the screen.
    setInterceptsMouseClicks (false, true);
    setStyle (inputButton, "pick", 0, 12.0f, false);
    addAndMakeVisible (inputButton);
    tunerButton.flat = true;
    addAndMakeVisible (tunerButton);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (muteButton);
}

void InputCard::resized()
{
    // Measured from the current text, so the layout has to run again after the text changes. The
    // font size and weight match those given to setStyle.
    const auto inputWidth = juce::jlimit (110, 220, textWidth (inputButton.getButtonText(), makeFont (12.0f, false)) + 30);
    inputButton.setBounds (getWidth() - 14 - inputWidth, 5, inputWidth, 22);
    tunerButton.setBounds (inputButton.getX() - 84, 5, 76, 22);
    inputMeter.setBounds (20, 58, 10, 170);
    // Centred under the meter: its middle is at 25, so the 20 pixel button starts at 15.
    muteButton.setBounds (inputMeter.getX() + inputMeter.getWidth() / 2 - 10, inputMeter.getBottom() + 7, 20, 18);
}

void InputCard::paint (juce::Graphics& g)
{
    // A muted input wins over a playing take, so only one badge is drawn at a time.
    if (muted.load())
        drawStateBadge (g, "INPUT MUTED", tunerButton.getBounds(), true);
    else if (playingYourTake)
        drawStateBadge (g, "PLAYING YOUR TAKE", tunerButton.getBounds(), false);

    g.setColour (juce::Colour (cardLabel));
    g.setFont (makeFont (10.5f, true, 0.12f));
    g.drawText ("IN", juce::Rectangle<int> (8, 38, 34, 16), juce::Justification::centred, true);

    juce::Path arrow;
    arrow.startNewSubPath (0.0f, 0.5f);
    arrow.lineTo (1.0f, 0.5f);
    // The head is a sub-path of its own, so no line joins it to the shaft.
    arrow.startNewSubPath (0.62f, 0.15f);
    arrow.lineTo (1.0f, 0.5f);
    arrow.lineTo (0.62f, 0.85f);
    // Each arrow ends 4 pixels before its slot: the first covers 40 to 50, with the slot at 54.
    for (int slotX : slotXs)
        drawIcon (g, arrow, { (float) slotX - 14.0f, 137.0f, 10.0f, 8.0f }, separator, 1.3f);
}

void InputCard::showPlayingYourTake (bool playing)
{
    if (playing == playingYourTake)
        return;
    playingYourTake = playing;
    repaintBadge();
}

void InputCard::repaintBadge()
{
    // The badge covers rows 5 to 27, so the top 32 rows hold all of it, whatever its width.
    repaint (0, 0, getWidth(), 32);
}
} // namespace ks
