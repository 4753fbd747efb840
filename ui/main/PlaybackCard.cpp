/*
 * Lays out one song's row, waveform and transport row, and draws the readout between the transport
 * controls. The text is pulled through a callback, once by refreshReadout() to see whether it
 * changed and again when painting. The show and follow methods are built for repeated calls: they
 * remember what was last shown and act on a difference, and forgetTakeState() clears part of that
 * memory to force the next update through.
 */
#include "ui/main/PlaybackCard.h"

#include "audio/Take.h"
#include "ui/look/Look.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
namespace
{
constexpr std::uint32_t darkText = 0xff2b2621;
constexpr std::uint32_t separator = 0xff8b8172;

} // namespace

PlaybackCard::PlaybackCard()
{
    // Clicks beside the controls go to the set's controls below and to the screen.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (speedKeyChip);
    setStyle (songButton, "pick", 0, 12.0f, false);
    songButton.setButtonText ("No file");
    addAndMakeVisible (songButton);
    addAndMakeVisible (waveform);
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &returnButton })
        addAndMakeVisible (b);
    addAndMakeVisible (takeButton);
    // Added hidden; showTakeControls() decides when it appears.
    addChildComponent (clearTakeButton);
    setStyle (tempoChip, "chip", 0, 11.5f, true);
    tempoChip.setButtonText ("TEMPO");
    addAndMakeVisible (tempoChip);
    addAndMakeVisible (countInButton);
    addAndMakeVisible (clickButton);
    addAndMakeVisible (countInSettingsButton);
}

void PlaybackCard::layOut (int songRowX)
{
    const auto right = getWidth() - 14;
    const auto songWidth = juce::jlimit (150, 360, textWidth (songButton.getButtonText(), makeFont (12.0f, false)) + 30);
    songButton.setBounds (right - songWidth, 5, songWidth, 22);
    speedKeyChip.setBounds (songRowX, 5, speedKeyChip.getIdealWidth(), 22);
    // On a narrow card the right-aligned button would run into the chip. It then starts 10 px
    // after the chip and keeps its right edge, even if that makes it narrower than 150 px.
    if (songButton.getX() < speedKeyChip.getRight() + 10)
        songButton.setBounds (speedKeyChip.getRight() + 10, 5, right - (speedKeyChip.getRight() + 10), 22);
    waveform.setBounds (14, 40, getWidth() - 28, 70);

    int x = 14;
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &returnButton })
    {
        b->setBounds (x, transportY, 34, 28);
        x += 40;
    }
    takeButton.setBounds (214, transportY, 64, 28);
    clearTakeButton.setBounds (282, transportY, 28, 28);
    // From here the row is built leftwards from the right edge, each control placed by the one
    // before, so the order matters. In a card 800 px wide the x values are 752, 714, 676 and 558.
    countInSettingsButton.setBounds (getWidth() - 48, transportY, 34, 28);
    clickButton.setBounds (countInSettingsButton.getX() - 38, transportY, 34, 28);
    countInButton.setBounds (clickButton.getX() - 38, transportY, 34, 28);
    tempoChip.setBounds (countInButton.getX() - 118, transportY, 112, 28);
}

juce::Rectangle<int> PlaybackCard::readoutArea() const
{
    // The rightmost visible control sets the left edge, so the readout moves when the take
    // controls come or go.
    const auto& left = clearTakeButton.isVisible() ? static_cast<const juce::Component&> (clearTakeButton)
                     : takeButton.isVisible()      ? static_cast<const juce::Component&> (takeButton)
                                                   : static_cast<const juce::Component&> (returnButton);
    const int x0 = left.getRight();
    return { x0 + 8, transportY, tempoChip.getX() - x0 - 8, 28 };
}

void PlaybackCard::refreshReadout()
{
    const auto readout = readoutText != nullptr ? readoutText() : juce::String();
    if (readout != lastReadoutText)
    {
        // Kept for the comparison alone; painting asks the callback again.
        lastReadoutText = readout;
        repaint (readoutArea());
    }
}

void PlaybackCard::paint (juce::Graphics& g)
{
    // The text starts 4 px inside the readout area and ends 8 px before the tempo chip.
    const int x0 = readoutArea().getX() + 4;
    drawReadout (g, { x0, transportY, tempoChip.getX() - x0 - 8, 28 });
}

void PlaybackCard::drawReadout (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto tokens = juce::StringArray::fromTokens (readoutText != nullptr ? readoutText() : juce::String(), "|", "");
    if (tokens.isEmpty())
        return;

    const auto barFont = makeFont (14.0f, true), textFont = makeFont (13.0f, false);
    const auto y = (float) area.getY(), h = (float) area.getHeight();
    auto x = (float) area.getX();
    g.setColour (juce::Colour (darkText));

    if (tokens.size() == 3)
    {
        // With exactly three tokens the first gets a column as wide as "888.8", so the dot and the
        // times after it stay put while its digits change.
        const auto W = measureTabularText ("888.8", barFont);
        drawTabularText (g, tokens[0], barFont, x + W, y, h);
        g.setColour (juce::Colour (separator));
        g.setFont (textFont);
        g.drawText (juce::CharPointer_UTF8 ("\xc2\xb7"), juce::Rectangle<float> (x + W, y, 18.0f, h), juce::Justification::centred, true);
        x += W + 18.0f;
        g.setColour (juce::Colour (darkText));
    }

    const auto length = tokens[tokens.size() - 1];
    juce::String shape;
    // Digits become 0, so "3:45" is measured as "0:00". The running time gets a column of that
    // width, which keeps the " / " from moving as the time advances.
    for (auto c : length)
        shape += juce::CharacterFunctions::isDigit (c) ? juce::String ("0") : juce::String::charToString (c);
    const auto B = measureTabularText (shape, textFont);
    drawTabularText (g, tokens[tokens.size() - 2], textFont, x + B, y, h);
    const auto rest = " / " + length;
    g.setFont (textFont);
    g.drawText (rest, juce::Rectangle<float> (x + B, y, textFont.getStringWidthFloat (rest) + 4.0f, h),
                juce::Justification::centredLeft, false);
}

void PlaybackCard::showTakeMode (int mode, bool blinkOn)
{
    if (mode != takeButton.mode)
    {
        takeButton.mode = mode;
        takeButton.repaint();
    }
    // The mode is already stored at this point, so a blink that arrives together with record mode
    // is judged by the new mode. In other modes it is stored without a repaint.
    if (blinkOn != takeButton.blinkOn)
    {
        takeButton.blinkOn = blinkOn;
        if (takeButton.mode == Take::modeRecord)
            takeButton.repaint();
    }
}

void PlaybackCard::showTakeRanges (juce::int64 changeCount, const std::function<std::vector<std::pair<double, double>>()>& ranges)
{
    // ranges() is not called for an unchanged count, which saves building the list.
    if (changeCount == lastTakeCount)
        return;
    lastTakeCount = changeCount;
    waveform.setTakeRanges (ranges());
}

bool PlaybackCard::showTakeControls (bool showClear, int mode, bool songTab)
{
    // songTab is not compared, so a change of tab alone takes effect after forgetTakeState().
    if (showClear == lastClearShown && mode == lastTakeMode)
        return false;
    lastClearShown = showClear;
    lastTakeMode = mode;
    takeButton.setVisible (songTab);
    clearTakeButton.setVisible (showClear);
    repaint (juce::Rectangle<int> (returnButton.getRight(), transportY, tempoChip.getX() - returnButton.getRight(), 28));
    return true;
}

void PlaybackCard::forgetTakeState()
{
    // Neither a change count nor a mode may use -1, or the next call would take it for unchanged.
    lastTakeCount = -1;
    lastTakeMode = -1;
}

void PlaybackCard::followWhenPlayingStarts (bool playing)
{
    // Acts on the step from stopped to playing, so following that was switched off during playback
    // stays off until the next start.
    if (playing && ! wasPlaying)
        waveform.setFollowPlayhead (true);
    wasPlaying = playing;
}
} // namespace ks
