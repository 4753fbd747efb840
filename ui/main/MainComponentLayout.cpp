/*
 * Places the screen's parts in the fixed design space and paints the background, the three card
 * faces and the set summary. Layout and painting share the card rectangles, so a face and its
 * controls stay together. The playback card's top row is laid out from left to right: the tabs
 * place the back button, and whichever of them ends the row decides where the song row starts.
 */
#include "ui/main/MainComponent.h"

#include "ui/look/Style.h"
#include "ui/look/Card.h"

#include <cmath>

namespace ks
{
namespace
{
const juce::Rectangle<int> playbackCardArea (20, 64, 880, 150);
const juce::Rectangle<int> inputCardArea (20, 228, 676, 262);
const juce::Rectangle<int> mixCardArea (710, 228, 190, 262);

constexpr std::uint32_t lightText = 0xfff3ecdb;

} // namespace

void MainComponent::resized()
{
    if (slotRack == nullptr)
        return;  // still being built
    const auto P = playbackCardArea;

    headerBar.setBounds (0, 0, designWidth, HeaderBar::height);

    // Playback card: the set's controls, then the song row after them.
    auto& tabs = sets->getTabs();
    auto& setBackButton = sets->getBackButton();
    auto& setMenuButton = sets->getMenuButton();
    tabs.setBounds (P.getX() + 28 + textWidth ("PLAYBACK", makeFont (13.0f, true, 0.14f)), P.getY() + 5, tabs.getIdealWidth(), 22);
    if (setBackButton.isVisible())
    {
        // The text width plus 26, at most 220: a text 150 wide gives 176, one 250 wide gives 220.
        const auto w = juce::jmin (220, textWidth (setBackButton.getButtonText(), makeFont (11.5f, false)) + 26);
        setBackButton.setBounds (tabs.getRight() + 10, P.getY() + 5, w, 22);
    }
    const auto chipX = setBackButton.isVisible() ? setBackButton.getRight() + 8 : tabs.getRight() + 10;
    playbackCard.setBounds (P);
    // chipX counts from the screen's left edge, but the card takes it from its own, 20 further in:
    // 300 becomes 280.
    playbackCard.layOut (chipX - P.getX());
    const auto setMenuWidth = juce::jlimit (150, 300, textWidth (setMenuButton.getButtonText(), makeFont (12.0f, false)) + 30);
    setMenuButton.setBounds (P.getRight() - 14 - setMenuWidth, P.getY() + 5, setMenuWidth, 22);
    sets->getView().setBounds (P.getX(), P.getY() + 32, P.getWidth(), P.getHeight() - 32);

    // Input card: its controls, and the slots over it.
    inputCard.setBounds (inputCardArea);
    // setBounds calls resized only when the size changes; this call lays the controls out even
    // when it stays the same.
    inputCard.resized();
    // A step of 152 with cards 132 wide leaves gaps of 20: slot 0 starts at 74, slot 1 at 226.
    for (int i = 0; i < PluginChain::numSlots; ++i)
        slotRack->getCard (i).setBounds (74 + 152 * i, 276, 132, 186);

    mixCard.setBounds (mixCardArea);
    mixCard.resized();
    statusStrip.setBounds (0, designHeight - StatusStrip::height, designWidth, StatusStrip::height);

    overlay.layOut();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2824));

    // The cards' faces; their controls draw their own captions.
    for (const auto& [area, colour, title] : { std::tuple { playbackCardArea, 0xff2f6e6au, "PLAYBACK" },
                                               std::tuple { inputCardArea, 0xffb5652au, "INPUT" },
                                               std::tuple { mixCardArea, 0xff8a7a3au, "MIX" } })
    {
        auto card = area.toFloat();
        drawCard (g, card, colour, title);
    }

    // The set summary on the SET tab.
    const auto& set = sets->getSet();
    if (sets->isSetTabShown() && ! set.songs.empty())
    {
        const auto n = (int) set.songs.size();
        // Rounded to whole seconds before the split, so the seconds part stays below 60: 3599.6
        // becomes 3600 and shows as 60:00.
        const auto seconds = (long long) std::llround (set.durationOfFirst (n));
        const auto text = juce::String (n) + (n == 1 ? " SONG" : " SONGS") + kDotSeparator + juce::String (seconds / 60)
                        + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
        g.setColour (juce::Colour (lightText).withAlpha (0.8f));
        g.setFont (makeFont (11.0f, true, 0.06f));
        // The text is right-aligned and ends 10 before the menu button.
        g.drawText (text, juce::Rectangle<int> (sets->getMenuButton().getX() - 230, playbackCardArea.getY(), 220, 32),
                    juce::Justification::centredRight, true);
    }
}
} // namespace ks
