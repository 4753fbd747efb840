/*
 * Drives the main screen: each timer tick reads the engine and player and pushes the values into
 * the cards, then gives the sets, songs and session their turn. The player's values are loaded one
 * after another while audio may be running, so they can come from slightly different moments. The
 * song and grid are fetched once and tested for null before use.
 */
#include "ui/main/MainComponent.h"


namespace ks
{
void MainComponent::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Seconds since the last tick, for the meters. After a stall of 3 s they still move by only
    // 0.2 s.
    const auto dt = (float) juce::jlimit (0.0, 0.2, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    refreshTakeState();

    inputCard.inputMeter.setLevel (engine.takeInputPeak(), dt);
    mixCard.outputMeterLeft.setLevel (engine.takeOutputPeakLeft(), dt);
    mixCard.outputMeterRight.setLevel (engine.takeOutputPeakRight(), dt);

    slotRack->tick();

    auto& player = engine.player;
    const bool playing = player.playIntent.load();
    auto& waveform = playbackCard.waveform;
    playbackCard.followWhenPlayingStarts (playing);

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

    // -1 stands for no marker. It is passed on as well, so a marker from an earlier tick goes when
    // playback starts.
    double markerTime = -1.0;
    juce::String markerLabel;
    if (! playing && haveGrid && song != nullptr)
    {
        const auto loop = player.getLoop();
        // No marker within 20 ms of the loop start or up to 50 ms after the song start. Paused at
        // 12.01 s with a loop from 12.00 s, none is shown; at 12.05 s one can be.
        const bool atLoopStart = loop.on && std::abs (t - loop.start) < 0.02;
        if (t > songStart + 0.05 && ! atLoopStart)
        {
            // The marker stands at the plan's start, but its label names the bar of the plan's
            // downbeat, which can be another place.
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

    playbackCard.refreshReadout();
    mixCard.tick (now);

    device->updateDropoutText (now);

    if (now - lastSecondTickMs > 1000.0)
    {
        // Set to now and not moved on by 1000, so seconds lost in a stall are not made up by a
        // burst of updates.
        lastSecondTickMs = now;
        device->updateLatencyText();
    }

    sets->tick (now);

    songs.tick (now);

    slotRack->resetBlownSlots();
    slotRack->reportFailures();

    session.tick (now);
}
} // namespace ks
