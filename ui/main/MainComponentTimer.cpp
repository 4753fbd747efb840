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
    if (playing && ! wasPlaying)
        waveform.setFollowPlayhead (true);
    wasPlaying = playing;

    const auto song = player.getSong();
    const auto grid = player.getBeatGrid();
    const bool haveGrid = grid != nullptr && grid->isUsable();
    const auto t = player.getDisplayPosition();
    const auto songStart = player.songStart.load();
    waveform.setPlayhead (t);

    const bool countingIn = player.inCountIn.load();
    waveform.setCountIn (player.publishedCountInBeat.load(), haveGrid ? grid->beatsPerBar : 4, countingIn,
                         player.songInCountIn.load(),
                         haveGrid && countingIn
                             ? "THEN BAR " + juce::String (grid->getBarNumber (player.countInDownbeat.load(), songStart))
                             : juce::String());

    double markerTime = -1.0;
    juce::String markerLabel;
    if (! playing && haveGrid && song != nullptr)
    {
        const auto loop = player.getLoop();
        const bool atLoopStart = loop.on && std::abs (t - loop.start) < 0.02;
        if (t > songStart + 0.05 && ! atLoopStart)
        {
            const auto plan = player.planAt (t);
            if (plan.hasCountIn)
            {
                markerTime = plan.start;
                markerLabel = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6 BAR "))
                            + juce::String (grid->getBarNumber (plan.downbeat, songStart));
            }
        }
    }
    waveform.setMarker (markerTime, markerLabel);
    waveform.setSongStart (songStart);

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

    songs.tick (now);

    resetBlownSlots();
    reportFailedSlots();

    session.tick (now);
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
