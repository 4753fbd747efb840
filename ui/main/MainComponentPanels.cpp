#include "ui/main/MainComponent.h"
#include "ui/panels/CountInPanel.h"
#include "ui/panels/TempoPanel.h"

namespace ks
{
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
        saveClickSettings();
    };
    const auto grid = engine.player.getBeatGrid();
    showInOverlay (std::move (panel), countInPanelBounds (countInSettingsButton.getRight(), grid != nullptr && grid->beats.size() >= 2),
                   false, true);
}

void MainComponent::showTempoPanel()
{
    auto panel = std::make_unique<TempoPanel> (engine.player);
    panel->onGridChanged = [this] {
        waveform.setBeatGrid (engine.player.getBeatGrid());
        refreshDisplays();
        session.markChanged();
    };
    panel->onReanalyse = [this] {
        if (const auto song = engine.player.getSong())
        {
            engine.player.songStart.exchange (song->songStart);
            songs.setBeatGrid (nullptr);
            songs.startAnalysis();
            session.markChanged();
        }
    };
    panel->isAnalysing = [this] { return songs.isAnalysing(); };
    showInOverlay (std::move (panel), { countInSettingsButton.getRight() - 420, 214, 420, 238 }, false, true);
}

void MainComponent::showAudioSettings (int tab)
{
    auto dialog = std::make_unique<SettingsDialog> (engine.deviceManager, keyMap, globalKeys, tab);
    auto* shown = dialog.get();
    dialog->onClose = [this] {
        saveSettings();
        postCloseOverlay();
    };
    dialog->onKeysChanged = [this] {
        saveSettings();
        refreshTooltips();
    };
    dialog->onGlobalKeysChanged = [this] (bool on) { setGlobalKeys (on); };
    dialog->getStatusText = [this] { return latencyText(); };
    showInOverlay (std::move (dialog), { 170, 26, 580, 500 }, true, false);
    settingsDialog = shown;
    if (overlay != nullptr)
        overlay->onDismiss = [this] {
            saveSettings();
            postCloseOverlay();
        };
}

juce::String MainComponent::latencyText (double rate, int buffer, int inputLatency, int outputLatency)
{
    if (! (rate > 0.0))
        return "No audio device";
    const auto in = (buffer + inputLatency) * 1000.0 / rate;
    const auto out = (buffer + outputLatency) * 1000.0 / rate;
    if (! (in + out > 0.0))
        return "No audio device";
    return "Latency: " + juce::String (in, 1) + " ms in + " + juce::String (out, 1) + " ms out = "
         + juce::String (in + out, 1) + " ms. Smaller buffer = less delay, more CPU.";
}

juce::String MainComponent::latencyText() const
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return "No audio device";
    return latencyText (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                        device->getInputLatencyInSamples(), device->getOutputLatencyInSamples());
}
} // namespace ks
