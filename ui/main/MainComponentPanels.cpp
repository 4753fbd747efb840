#include "ui/main/MainComponent.h"

namespace ks
{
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
