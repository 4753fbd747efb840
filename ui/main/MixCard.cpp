/*
 * Places the card's controls at fixed offsets and draws its captions and two gain texts from an
 * atomic blend that is read at paint time and not copied. How visible the gain texts are depends
 * on a drag flag and a deadline in milliseconds: setBlendDragging() and showBlendValues() set
 * them, paint() turns the time left into an opacity, and tick() keeps repaints coming until the
 * fade is over.
 */
#include "ui/main/MixCard.h"

#include "audio/AudioEngine.h"
#include "ui/look/Look.h"
#include "ui/look/Style.h"
#include "ui/main/MainTexts.h"

#include <cmath>

namespace ks
{
namespace
{
constexpr std::uint32_t darkText = 0xff2b2621;
constexpr std::uint32_t cardLabel = 0xff6b6156;

void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
              juce::Justification justification = juce::Justification::centred)
{
    g.setColour (juce::Colour (cardLabel));
    g.setFont (makeFont (10.5f, true, 0.12f));
    g.drawText (text, area, justification, true);
}
} // namespace

MixCard::MixCard (const std::atomic<float>& blendToShow)
    : blend (blendToShow)
{
    // Clicks beside the controls go to the screen.
    setInterceptsMouseClicks (false, true);
    blendKnob.defaultValue = 0.0f;
    outputKnob.defaultValue = 0.75f;
    outputKnob.setValue (0.75f, false);
    setStyle (outputButton, "pick", 0, 12.0f, false);
    addAndMakeVisible (outputButton);
    addAndMakeVisible (blendKnob);
    addAndMakeVisible (outputKnob);
    addAndMakeVisible (outputMeterLeft);
    addAndMakeVisible (outputMeterRight);
}

void MixCard::resized()
{
    const auto M = getLocalBounds();
    // The width follows the button's text at the time of this call, so a new text needs another
    // resized().
    const auto outputWidth = juce::jlimit (70, 120, textWidth (outputButton.getButtonText(), makeFont (12.0f, false)) + 26);
    outputButton.setBounds (M.getRight() - 12 - outputWidth, M.getY() + 5, outputWidth, 22);
    blendKnob.setBounds (M.getX() + 30, M.getY() + 53, 130, 130);
    outputKnob.setBounds (M.getX() + 30, M.getY() + 208, 44, 44);
    outputMeterLeft.setBounds (M.getX() + 132, M.getY() + 206, 10, 48);
    outputMeterRight.setBounds (M.getX() + 146, M.getY() + 206, 10, 48);
}

void MixCard::paint (juce::Graphics& g)
{
    const auto M = getLocalBounds();
    caption (g, "BLEND", { M.getX(), M.getY() + 40, M.getWidth(), 14 });
    caption (g, "INPUT", { M.getX() + 8, M.getY() + 172, 84, 14 });
    caption (g, "PLAYBACK", { M.getX() + 98, M.getY() + 172, 84, 14 });
    caption (g, "OUT", { M.getX() + 82, M.getY() + 222, 50, 16 }, juce::Justification::centredLeft);

    // The levels while dragging and fading out after.
    int alpha = 255;
    if (! blendDragging)
    {
        // Opacity falls over the last 400 ms before the deadline: with 200 ms left f is 0.5 and
        // alpha 128.
        const auto f = juce::jlimit (0.0, 1.0, (blendValueShownUntilMs - juce::Time::getMillisecondCounterHiRes()) / 400.0);
        alpha = f <= 0.0 ? 0 : (f >= 1.0 ? 255 : (int) std::lround (255.0 * f));
    }
    if (alpha > 0)
    {
        // One load serves both texts, so they belong to the same blend even if it changes
        // meanwhile.
        const auto value = blend.load();
        g.setColour (juce::Colour (darkText).withAlpha ((juce::uint8) alpha));
        g.setFont (makeFont (11.0f, false));
        g.drawText (formatGainDb (blendInstrumentGain (value)), juce::Rectangle<int> (M.getX() + 8, M.getY() + 186, 84, 14),
                    juce::Justification::centred, true);
        g.drawText (formatGainDb (blendSongGain (value)), juce::Rectangle<int> (M.getX() + 98, M.getY() + 186, 84, 14),
                    juce::Justification::centred, true);
    }
}

void MixCard::showBlendValues()
{
    // Each call restarts the period: 800 ms at full opacity, then the 400 ms fade.
    blendValueShownUntilMs = juce::Time::getMillisecondCounterHiRes() + 1200.0;
    repaint();
}

void MixCard::setBlendDragging (bool dragging)
{
    blendDragging = dragging;
    showBlendValues();
}

void MixCard::tick (double nowMs)
{
    // Repaints go on 500 ms past the deadline, so a last paint at alpha 0 wipes the texts. nowMs
    // must come from the same clock as the deadline.
    if (! blendDragging && blendValueShownUntilMs > nowMs - 500.0)
        repaint();
}
} // namespace ks
