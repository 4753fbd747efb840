/*
 * Brings the playback card in line with the player and the song loader. It runs on each timer tick
 * and once more when the tuner opens, so it reads everything afresh and may be called at any time
 * on the message thread. Toggles are set without notification, so showing a state does not act
 * like a click.
 */
#include "ui/main/MainComponent.h"

namespace ks
{
void MainComponent::refreshDisplays()
{
    auto& player = engine.player;
    const auto song = player.getSong();
    const auto grid = player.getBeatGrid();
    const bool haveSong = song != nullptr;
    const bool haveGrid = grid != nullptr && grid->isUsable();
    const bool playing = player.playIntent.load();
    auto& p = playbackCard;

    // The button's toggle state doubles as the record of which icon is shown. Code that changes
    // one without the other leaves the wrong icon until playback next changes.
    if (playing != p.playButton.getToggleState())
    {
        p.playButton.setIcon (playing ? makePauseIcon() : makePlayIcon());
        p.playButton.setToggleState (playing, juce::dontSendNotification);
    }
    p.loopButton.setToggleState (player.getLoop().on, juce::dontSendNotification);
    p.returnButton.setToggleState (player.returnOnStop.load(), juce::dontSendNotification);
    for (auto* b : { &p.toStartButton, &p.playButton, &p.stopButton, &p.loopButton, &p.returnButton })
        b->setEnabled (haveSong);
    const auto loop = player.getLoop();
    p.waveform.setLoop (loop.on, loop.start, loop.end);

    // Uses the tempo at the display position, so the text can change during a song. It is compared
    // first to avoid a repaint on each tick.
    const auto tempo = makeTempoText (songs.isAnalysing(), grid.get(), player.getDisplayPosition(), haveSong);
    if (tempo != p.tempoChip.getButtonText())
    {
        p.tempoChip.setButtonText (tempo);
        p.tempoChip.repaint();
    }

    p.countInButton.setToggleState (player.countInOn.load(), juce::dontSendNotification);
    p.clickButton.setToggleState (player.clickOn.load(), juce::dontSendNotification);
    p.clickButton.setEnabled (haveGrid);
    p.tempoChip.setEnabled (haveSong);

    p.speedKeyChip.setEnabled (haveSong && ! songs.isLoading());
    // A pending render counts as busy but passes -1 in place of a progress value.
    p.speedKeyChip.setState (songs.getRequestedSpeed(), songs.getRequestedPitch(), songs.isRenderPending() || songs.isRendering(),
                           songs.isRenderPending() ? -1.0f : songs.getRenderProgress());
    // The values asked for may need another width than those playing.
    if (p.speedKeyChip.getWidth() > 0 && p.speedKeyChip.getIdealWidth() != p.speedKeyChip.getWidth())
        resized();
}
} // namespace ks
