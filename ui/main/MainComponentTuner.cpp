/*
 * Opens the tuner over the main screen, or closes it if it is open. Opening stops playback, shows
 * the panel with the stored choices and then turns on the engine's tuner. Changes made in the
 * panel are stored at once, so the next opening starts from them.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "ui/panels/TunerPanel.h"

namespace ks
{
void MainComponent::toggleTuner()
{
    if (tunerOpen)
    {
        closeOverlay();
        return;
    }

    if (engine.player.playIntent.load())
        engine.player.stop();

    Log::write ("Tuner opened");

    const auto tuning = findTuning (settings->getValue ("tunerTuning").toStdString());
    auto panel = std::make_unique<TunerPanel> (engine, tunerA4, tunerMute, tuning);
    panel->onReferenceChanged = [this] (double hz) {
        tunerA4 = hz;
        settings->setValue ("tunerA4", hz);
    };
    panel->onMuteChanged = [this] (bool mute) {
        tunerMute = mute;
        settings->setValue ("tunerMute", mute);
    };
    panel->onTuningChanged = [this] (const juce::String& id) {
        settings->setValue ("tunerTuning", id);
        Log::write ("Tuner: tuning " + id);
    };
    // Posted, because the call comes from the panel that closing takes away.
    panel->onClose = [this] { postCloseOverlay(); };
    showInOverlay (std::move (panel), { 240, 128, 440, 296 }, false, true);

    // Only now, with the panel's ring emptied, does the audio thread start writing into it.
    tunerOpen = true;
    engine.setTunerOn (true);
    tunerButton.setToggleState (true, juce::dontSendNotification);
    // Shows the stopped playback at once, without waiting for the next tick.
    refreshDisplays();
}
} // namespace ks
