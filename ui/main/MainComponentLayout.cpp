#include "ui/main/MainComponent.h"

#include "ui/look/Card.h"
#include "ui/look/Icons.h"

#include <cmath>

namespace ks
{
namespace
{
const juce::Rectangle<int> playbackCard (20, 64, 880, 150);
const juce::Rectangle<int> inputCard (20, 228, 676, 262);
const juce::Rectangle<int> mixCard (710, 228, 190, 262);

constexpr std::uint32_t lightText = 0xfff3ecdb;
constexpr std::uint32_t dimText = 0xffa59c8c;
constexpr std::uint32_t darkText = 0xff2b2621;
constexpr std::uint32_t separator = 0xff8b8172;
constexpr std::uint32_t cardLabel = 0xff6b6156;
constexpr std::uint32_t warningRed = 0xffc0412a;

int textWidth (const juce::String& text, const juce::Font& f)
{
    return (int) std::ceil (f.getStringWidthFloat (text));
}

void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
              juce::Justification justification = juce::Justification::centred)
{
    g.setColour (juce::Colour (cardLabel));
    g.setFont (makeFont (10.5f, true, 0.12f));
    g.drawText (text, area, justification, true);
}

// A pill left of the tuner button: "INPUT MUTED" or "PLAYING YOUR TAKE".
void drawStateBadge (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> tuner, bool muted)
{
    const auto f = makeFont (10.5f, true, 0.1f);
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

void MainComponent::resized()
{
    if (slotRack == nullptr)
        return;  // still being built
    const auto P = playbackCard, I = inputCard, M = mixCard;

    // Header.
    settingsButton.setBounds (864, 12, 34, 28);
    updateBadge.setBounds (settingsButton.getRight() - 11, settingsButton.getY() - 5, 15, 15);
    helpButton.setBounds (settingsButton.getX() - 40, 12, 34, 28);
    tipsButton.setBounds (helpButton.getX() - 40, 12, 34, 28);

    // Playback card.
    const auto songWidth = juce::jlimit (150, 360, textWidth (songButton.getButtonText(), makeFont (12.0f, false)) + 30);
    songButton.setBounds (P.getRight() - 14 - songWidth, P.getY() + 5, songWidth, 22);
    auto& tabs = sets->getTabs();
    auto& setBackButton = sets->getBackButton();
    auto& setMenuButton = sets->getMenuButton();
    tabs.setBounds (P.getX() + 28 + textWidth ("PLAYBACK", makeFont (13.0f, true, 0.14f)), P.getY() + 5, tabs.getIdealWidth(), 22);
    if (setBackButton.isVisible())
    {
        const auto w = juce::jmin (220, textWidth (setBackButton.getButtonText(), makeFont (11.5f, false)) + 26);
        setBackButton.setBounds (tabs.getRight() + 10, P.getY() + 5, w, 22);
    }
    const auto chipX = setBackButton.isVisible() ? setBackButton.getRight() + 8 : tabs.getRight() + 10;
    speedKeyChip.setBounds (chipX, P.getY() + 5, speedKeyChip.getIdealWidth(), 22);
    if (songButton.getX() < speedKeyChip.getRight() + 10)
        songButton.setBounds (speedKeyChip.getRight() + 10, P.getY() + 5, P.getRight() - 14 - (speedKeyChip.getRight() + 10), 22);
    const auto setMenuWidth = juce::jlimit (150, 300, textWidth (setMenuButton.getButtonText(), makeFont (12.0f, false)) + 30);
    setMenuButton.setBounds (P.getRight() - 14 - setMenuWidth, P.getY() + 5, setMenuWidth, 22);
    sets->getView().setBounds (P.getX(), P.getY() + 32, P.getWidth(), P.getHeight() - 32);
    waveform.setBounds (P.getX() + 14, P.getY() + 40, P.getWidth() - 28, 70);

    int x = 34;
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &returnButton })
    {
        b->setBounds (x, 180, 34, 28);
        x += 40;
    }
    takeButton.setBounds (234, 180, 64, 28);
    clearTakeButton.setBounds (302, 180, 28, 28);
    countInSettingsButton.setBounds (P.getRight() - 48, 180, 34, 28);
    clickButton.setBounds (countInSettingsButton.getX() - 38, 180, 34, 28);
    countInButton.setBounds (clickButton.getX() - 38, 180, 34, 28);
    tempoChip.setBounds (countInButton.getX() - 118, 180, 112, 28);

    // Input card.
    const auto inputWidth = juce::jlimit (110, 220, textWidth (inputButton.getButtonText(), makeFont (12.0f, false)) + 30);
    inputButton.setBounds (I.getRight() - 14 - inputWidth, I.getY() + 5, inputWidth, 22);
    tunerButton.setBounds (inputButton.getX() - 84, I.getY() + 5, 76, 22);
    inputMeter.setBounds (I.getX() + 20, I.getY() + 58, 10, 170);
    muteButton.setBounds (inputMeter.getX() + inputMeter.getWidth() / 2 - 10, inputMeter.getBottom() + 7, 20, 18);
    for (int i = 0; i < PluginChain::numSlots; ++i)
        slotRack->getCard (i).setBounds (74 + 152 * i, 276, 132, 186);

    // Mix card.
    const auto outputWidth = juce::jlimit (70, 120, textWidth (outputButton.getButtonText(), makeFont (12.0f, false)) + 26);
    outputButton.setBounds (M.getRight() - 12 - outputWidth, M.getY() + 5, outputWidth, 22);
    blendKnob.setBounds (M.getX() + 30, M.getY() + 53, 130, 130);
    outputKnob.setBounds (M.getX() + 30, M.getY() + 208, 44, 44);
    outputMeterLeft.setBounds (M.getX() + 132, M.getY() + 206, 10, 48);
    outputMeterRight.setBounds (M.getX() + 146, M.getY() + 206, 10, 48);

    // Bottom bar.
    previousProjectButton.setBounds (84, 514, 30, 30);
    nextProjectButton.setBounds (116, 514, 30, 30);
    projectButton.setBounds (152, 514, 220, 30);
    saveButton.setBounds (378, 514, 64, 30);
    latencyLabel.setBounds (598, 506, 300, 46);

    if (overlay != nullptr)
        overlay->setBounds (getLocalBounds());
}

juce::Rectangle<int> MainComponent::readoutArea() const
{
    const auto& left = clearTakeButton.isVisible() ? static_cast<const juce::Component&> (clearTakeButton)
                     : takeButton.isVisible()      ? static_cast<const juce::Component&> (takeButton)
                                                   : static_cast<const juce::Component&> (returnButton);
    const int x0 = left.getRight();
    return { x0 + 8, 180, tempoChip.getX() - x0 - 8, 28 };
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2824));

    // Header.
    g.setColour (juce::Colour (0xff26231f));
    g.fillRect (0, 0, 920, 52);
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, 51, 920, 1);
    g.setColour (juce::Colour (lightText));
    g.setFont (makeFont (22.0f, true, 0.22f));
    g.drawText ("KESTROLIN", juce::Rectangle<int> (22, 0, 220, 52), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (dimText));
    g.setFont (makeFont (11.0f, false, 0.14f));
    g.drawText ("VELKARON PRACTICE RIG", juce::Rectangle<int> (236, 0, 300, 52), juce::Justification::centredLeft, true);

    // Cards.
    for (const auto& [area, colour, title] : { std::tuple { playbackCard, 0xff2f6e6au, "PLAYBACK" },
                                               std::tuple { inputCard, 0xffb5652au, "INPUT" },
                                               std::tuple { mixCard, 0xff8a7a3au, "MIX" } })
    {
        auto card = area.toFloat();
        drawCard (g, card, colour, title);
    }

    // Readout, or the set summary.
    const auto& set = sets->getSet();
    if (! sets->isSetTabShown())
    {
        const auto area = readoutArea();
        const int x0 = area.getX() + 4;
        drawReadout (g, { x0, 180, tempoChip.getX() - x0 - 8, 28 });
    }
    else if (! set.songs.empty())
    {
        const auto n = (int) set.songs.size();
        const auto seconds = (long long) std::llround (set.durationOfFirst (n));
        const auto text = juce::String (n) + (n == 1 ? " SONG" : " SONGS") + kDotSeparator + juce::String (seconds / 60)
                        + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
        g.setColour (juce::Colour (lightText).withAlpha (0.8f));
        g.setFont (makeFont (11.0f, true, 0.06f));
        g.drawText (text, juce::Rectangle<int> (sets->getMenuButton().getX() - 230, playbackCard.getY(), 220, 32),
                    juce::Justification::centredRight, true);
    }

    // State badge beside the tuner button.
    if (engine.muted.load())
        drawStateBadge (g, "INPUT MUTED", tunerButton.getBounds(), true);
    else if (playingYourTake)
        drawStateBadge (g, "PLAYING YOUR TAKE", tunerButton.getBounds(), false);

    // Input card: caption and the arrows between the slots.
    caption (g, "IN", { inputCard.getX() + 8, inputCard.getY() + 38, 34, 16 });
    juce::Path arrow;
    arrow.startNewSubPath (0.0f, 0.5f);
    arrow.lineTo (1.0f, 0.5f);
    arrow.startNewSubPath (0.62f, 0.15f);
    arrow.lineTo (1.0f, 0.5f);
    arrow.lineTo (0.62f, 0.85f);
    for (int slotX : { 74, 226, 378, 530 })
        drawIcon (g, arrow, { (float) slotX - 14.0f, 365.0f, 10.0f, 8.0f }, separator, 1.3f);

    // Mix card captions.
    const auto M = mixCard;
    caption (g, "BLEND", { M.getX(), M.getY() + 40, M.getWidth(), 14 });
    caption (g, "INPUT", { M.getX() + 8, M.getY() + 172, 84, 14 });
    caption (g, "PLAYBACK", { M.getX() + 98, M.getY() + 172, 84, 14 });
    caption (g, "OUT", { M.getX() + 82, M.getY() + 222, 50, 16 }, juce::Justification::centredLeft);

    // Blend values while dragging and fading out after.
    int alpha = 255;
    if (! blendDragging)
    {
        const auto f = juce::jlimit (0.0, 1.0, (blendValueShownUntilMs - juce::Time::getMillisecondCounterHiRes()) / 400.0);
        alpha = f <= 0.0 ? 0 : (f >= 1.0 ? 255 : (int) std::lround (255.0 * f));
    }
    if (alpha > 0)
    {
        const auto blend = engine.blend.load();
        g.setColour (juce::Colour (darkText).withAlpha ((juce::uint8) alpha));
        g.setFont (makeFont (11.0f, false));
        g.drawText (formatGainDb (blendInstrumentGain (blend)), juce::Rectangle<int> (M.getX() + 8, M.getY() + 186, 84, 14),
                    juce::Justification::centred, true);
        g.drawText (formatGainDb (blendSongGain (blend)), juce::Rectangle<int> (M.getX() + 98, M.getY() + 186, 84, 14),
                    juce::Justification::centred, true);
    }

    // Bottom bar.
    g.setColour (juce::Colour (0xff26231f));
    g.fillRect (0, 506, 920, 46);
    g.setColour (juce::Colour (dimText));
    g.setFont (makeFont (12.0f, false));
    g.drawText ("PROJECT", juce::Rectangle<int> (22, 506, 60, 46), juce::Justification::centredLeft, true);
}

void MainComponent::drawReadout (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto tokens = juce::StringArray::fromTokens (getReadoutText(), "|", "");
    if (tokens.isEmpty())
        return;

    const auto barFont = makeFont (14.0f, true), textFont = makeFont (13.0f, false);
    const auto y = (float) area.getY(), h = (float) area.getHeight();
    auto x = (float) area.getX();
    g.setColour (juce::Colour (darkText));

    if (tokens.size() == 3)
    {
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
    for (auto c : length)
        shape += juce::CharacterFunctions::isDigit (c) ? juce::String ("0") : juce::String::charToString (c);
    const auto B = measureTabularText (shape, textFont);
    drawTabularText (g, tokens[tokens.size() - 2], textFont, x + B, y, h);
    const auto rest = " / " + length;
    g.setFont (textFont);
    g.drawText (rest, juce::Rectangle<float> (x + B, y, textFont.getStringWidthFloat (rest) + 4.0f, h),
                juce::Justification::centredLeft, false);
}

void MainComponent::showBlendValues()
{
    blendValueShownUntilMs = juce::Time::getMillisecondCounterHiRes() + 1200.0;
    repaint (mixCard);
}

void MainComponent::showLatency (const juce::String& text, const juce::String& tooltip, const juce::String& lampTooltip)
{
    latencyLabel.setText (text, juce::dontSendNotification);
    latencyLabel.setTooltip (tooltip);
    loadLamp.setTooltip (lampTooltip);

    // The lamp sits just left of the right-aligned text; the scan status ends 14 px left of the lamp.
    const auto label = latencyLabel.getBounds();
    const auto w = loadLamp.getIdealWidth();
    const auto textPixels = (int) std::ceil (latencyLabel.getFont().getStringWidthFloat (latencyLabel.getText()));
    const auto lampX = label.getRight() - latencyLabel.getBorderSize().getRight() - w - textPixels;
    loadLamp.setBounds (lampX, label.getY(), w, label.getHeight());
    const auto left = saveButton.getRight() + 16;
    scanStatusLabel.setBounds (left, label.getY(), juce::jmax (0, lampX - left - 30), label.getHeight());
}
} // namespace ks
