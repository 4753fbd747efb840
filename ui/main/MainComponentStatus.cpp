/*
 * Keeps the status line and the log up to date on dropouts, scanning, load, latency, the audio
 * device and the plug-in list. Texts that are polled are compared with the last ones, so repeated
 * calls neither fill the log nor redraw without need.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "ui/main/StatusTexts.h"

#include <cmath>

namespace ks
{
void MainComponent::updateDropoutText (double now)
{
    // Comes first, so that the load is taken from the engine only when a report is due.
    if (! loadMonitor.isDue (now))
        return;

    const auto report = loadMonitor.run (now, engine.takeLoad(), engine.getDropoutCount(), engine.getDeviceStartCount());
    if (report > 0)
        Log::write ("Dropouts: " + juce::String (report) + " (buffer " + juce::String (engine.blockSize.load())
                    + " samples at " + juce::String (juce::roundToInt (engine.sampleRate.load())) + " Hz, peak load "
                    + juce::String (juce::roundToInt (loadMonitor.getPeak() * 100.0f)) + " %)");

    const auto scanText = catalog != nullptr ? catalog->getScanStatusText() : juce::String();
    if (scanText != scanStatusLabel.getText())
        scanStatusLabel.setText (scanText, juce::dontSendNotification);

    const auto level = loadMonitor.getLevel();
    if (level != loadLamp.level)
    {
        // Stored before updateLatencyText runs, because that builds the lamp's tooltip from it.
        loadLamp.level = level;
        loadLamp.repaint();
        updateLatencyText();
    }
}

void MainComponent::updateLatencyText()
{
    auto figures = deviceLatency (engine.deviceManager.getCurrentAudioDevice());
    addPluginLatency (figures, engine.chain, engine.sampleRate.load());

    latencyLabel.setText (latencyLabelText (figures, shortVersionText()), juce::dontSendNotification);
    latencyLabel.setTooltip (latencyTooltip (figures));
    loadLamp.setTooltip (loadLampTooltip (loadLamp.level));

    // The lamp sits just left of the right-aligned text; the scan status ends 14 px left of the lamp.
    const auto label = latencyLabel.getBounds();
    const auto w = loadLamp.getIdealWidth();
    const auto textWidth = (int) std::ceil (latencyLabel.getFont().getStringWidthFloat (latencyLabel.getText()));
    // With the label ending at 900, a border of 5, a lamp of 40 and a text of 200, the lamp starts
    // at 655.
    const auto lampX = label.getRight() - latencyLabel.getBorderSize().getRight() - w - textWidth;
    loadLamp.setBounds (lampX, label.getY(), w, label.getHeight());
    const auto left = saveButton.getRight() + 16;
    // In a narrow window the width stops at 0 instead of going negative.
    scanStatusLabel.setBounds (left, label.getY(), juce::jmax (0, lampX - left - 30), label.getHeight());
}

void MainComponent::updateDeviceText()
{
    const auto line = deviceLine (engine.deviceManager.getCurrentAudioDevice());
    if (line == deviceText)
        return;
    deviceText = line;
    Log::write (line);
}

void MainComponent::updatePluginListStatus()
{
    if (catalog == nullptr)
        return;
    const auto listing = makePluginListing (catalog->visible, catalog->isThreadRunning());
    // An equal hash means that this listing is already in the log.
    if (listing.hash == pluginListState)
        return;
    pluginListState = listing.hash;
    Log::write (listing.text);
}
} // namespace ks
