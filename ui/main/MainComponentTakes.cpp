#include "ui/main/MainComponent.h"

#include <cmath>

namespace ks
{
TakeFlow::Callbacks MainComponent::takeCallbacks()
{
    TakeFlow::Callbacks c;
    c.takeChanged = [this] { refreshTakeState(); };
    c.showBusy = [this] (const juce::String& text) { waveform.setBusyText (text); };
    c.showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); };
    c.currentLoad = [this] { return songs.getGeneration(); };
    c.changed = session.changeSignal();
    c.saveSession = [this] { session.save(); };
    return c;
}

void MainComponent::refreshTakeState()
{
    auto& take = engine.take;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    takes.update (now);

    const auto mode = take.getMode();
    if (mode != takeButton.mode)
    {
        takeButton.mode = mode;
        takeButton.repaint();
    }

    // 600 ms on, 400 ms off while recording.
    const bool on = std::fmod (now, 1000.0) < 600.0;
    if (on != takeButton.blinkOn)
    {
        takeButton.blinkOn = on;
        if (takeButton.mode == Take::modeRecord)
            takeButton.repaint();
    }

    const auto song = engine.player.getSong();
    takeButton.setEnabled (song != nullptr);

    const auto count = (juce::int64) take.changeCount.load();
    if (count != lastTakeCount)
    {
        lastTakeCount = count;
        waveform.setTakeRanges (song != nullptr ? take.getRecordedRangesSeconds (song->sampleRate)
                                                : std::vector<std::pair<double, double>>());
    }

    const bool showClear = take.hasTake.load() && ! sets->isSetTabShown();
    if (showClear != lastTakeDisplay || mode != lastTakeButtonState)
    {
        lastTakeDisplay = showClear;
        lastTakeButtonState = mode;
        takeButton.setVisible (! sets->isSetTabShown());
        clearTakeButton.setVisible (showClear);
        refreshTooltips();
        repaint (juce::Rectangle<int> (returnButton.getRight(), 180, tempoChip.getX() - returnButton.getRight(), 28));
    }

    const bool playingTake = mode == Take::modePlay && engine.player.playIntent.load() && ! tuner->isOpen();
    if (playingTake != playingYourTake)
    {
        playingYourTake = playingTake;
        repaint (20, 228, 676, 32);
    }
}
} // namespace ks
