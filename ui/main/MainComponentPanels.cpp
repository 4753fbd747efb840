/*
 * Builds the count-in, tempo and audio settings panels and hands each one over to showInOverlay.
 * The panels report back through callbacks set before the hand-over, which refresh the displays,
 * mark the session as changed or save the settings. The two playback panels are placed by the
 * right edge of the same gear button, converted to this component's coordinates.
 */
#include "ui/main/MainComponent.h"
#include "ui/panels/CountInPanel.h"
#include "ui/panels/TempoPanel.h"

namespace ks
{
// The panel is right-aligned with the gear: right = 900 gives x = 468 and a width of 432. A lifted
// panel ends 8 units above designHeight.
juce::Rectangle<int> MainComponent::countInPanelBounds (int right, bool hasGrid)
{
    const int height = hasGrid ? CountInPanel::heightWithGrid : CountInPanel::heightWithoutGrid;
    // Below the gear while it fits; a taller panel is lifted so that its last row stays on the screen.
    const int y = 214 + height <= designHeight ? 214 : designHeight - 8 - height;
    return { right - 432, y, 432, height };
}

void MainComponent::showCountInPanel()
{
    auto panel = std::make_unique<CountInPanel> (engine.player, 0);
    panel->onChanged = [this] {
        refreshDisplays();
        session.markChanged();
        transport->saveClickSettings();
    };
    const auto grid = engine.player.getBeatGrid();
    const auto gear = getLocalArea (&playbackCard, playbackCard.countInSettingsButton.getBounds());
    // A null grid, or one with a single beat, gets the shorter panel.
    showInOverlay (std::move (panel), countInPanelBounds (gear.getRight(), grid != nullptr && grid->beats.size() >= 2), false, true);
}

void MainComponent::showTempoPanel()
{
    auto panel = std::make_unique<TempoPanel> (engine.player);
    panel->onGridChanged = [this] {
        playbackCard.waveform.setBeatGrid (engine.player.getBeatGrid());
        refreshDisplays();
        session.markChanged();
    };
    panel->onReanalyse = [this] {
        if (const auto song = engine.player.getSong())
        {
            // The start stored with the song replaces the player's current one, and the old grid
            // is dropped before the new analysis begins.
            engine.player.songStart.exchange (song->songStart);
            songs.setBeatGrid (nullptr);
            songs.startAnalysis();
            session.markChanged();
        }
    };
    panel->isAnalysing = [this] { return songs.isAnalysing(); };
    const auto gear = getLocalArea (&playbackCard, playbackCard.countInSettingsButton.getBounds());
    showInOverlay (std::move (panel), { gear.getRight() - 420, 214, 420, 238 }, false, true);
}

void MainComponent::showAudioSettings (int tab)
{
    auto dialog = std::make_unique<SettingsDialog> (engine.deviceManager, hotkeys->getKeyMap(), hotkeys->areGlobalKeysOn(), tab);
    dialog->onClose = [this] {
        saveSettings();
        postCloseOverlay();
    };
    dialog->onKeysChanged = [this] {
        saveSettings();
        refreshTooltips();
    };
    dialog->onGlobalKeysChanged = [this] (bool on) { hotkeys->setGlobalKeys (on); };
    dialog->getStatusText = [this] { return device->latencyText(); };
    showInOverlay (std::move (dialog), { 170, 26, 580, 500 }, true, false);
    // The dismiss handler belongs to the overlay, so it can be set only after showInOverlay.
    // Leaving that way then saves the settings just as onClose does.
    if (overlay != nullptr)
        overlay->onDismiss = [this] {
            saveSettings();
            postCloseOverlay();
        };
}
} // namespace ks
