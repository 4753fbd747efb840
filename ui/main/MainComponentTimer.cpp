#include "ui/main/MainComponent.h"

#include "app/Log.h"

namespace ks
{
void MainComponent::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto dt = (float) juce::jlimit (0.0, 0.2, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    refreshTakeState();

    inputMeter.setLevel (engine.takeInputPeak(), dt);
    outputMeterLeft.setLevel (engine.takeOutputPeakLeft(), dt);
    outputMeterRight.setLevel (engine.takeOutputPeakRight(), dt);

    if (++presetPollTick >= 8)
    {
        presetPollTick = 0;
        pollSlotPresets();
    }

    auto& player = engine.player;
    const bool playing = player.playIntent.load();
    wasPlaying = playing;

    refreshDisplays();

    const auto readout = getReadoutText();
    if (readout != lastReadoutText)
    {
        lastReadoutText = readout;
        repaint (readoutArea());
    }

    if (! blendDragging && blendValueShownUntilMs > now - 500.0)
        repaint (710, 228, 190, 262);

    updateDropoutText (now);

    if (now - lastSecondTickMs > 1000.0)
    {
        lastSecondTickMs = now;
        updateLatencyText();
    }

    setTick();

    if (renderPending && now >= renderDueMs)
        renderSpeedAndKey();

    resetBlownSlots();
    reportFailedSlots();

    if (sessionDirty && now - lastSessionSaveMs > 15000.0)
        saveSession();
}

void MainComponent::resetBlownSlots()
{
    // Guarded and under a scoped lock: a plug-in that throws from its reset is bypassed like any other.
    if (engine.chain.resetBlownSlots())
        juce::Logger::writeToLog ("Kestrolin: plugin returned invalid audio (NaN/Inf) and was reset");
}

void MainComponent::reportFailedSlots()
{
    const auto failed = engine.chain.takeNewFailures();
    for (const auto i : failed)
    {
        const auto& slot = engine.chain.getSlot (i);
        Log::write ("Plugin error in slot " + juce::String (i + 1) + ": " + slot.description.name
                    + " threw an exception while " + slot.failureText + " - bypassed");
    }
    if (! failed.empty())
        refreshSlotCards();
}
} // namespace ks
