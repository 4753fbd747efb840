#include "ui/main/MainComponent.h"

namespace ks
{
namespace
{
double songLength (const Song& song) { return song.sampleRate > 0 ? song.audio.getNumSamples() / song.sampleRate : 0.0; }
} // namespace

void MainComponent::refreshDisplays()
{
    auto& player = engine.player;
    const auto song = player.getSong();
    const auto grid = player.getBeatGrid();
    const bool haveSong = song != nullptr;
    const bool haveGrid = grid != nullptr && grid->isUsable();
    const bool playing = player.playIntent.load();

    if (playing != playButton.getToggleState())
    {
        playButton.setIcon (playing ? makePauseIcon() : makePlayIcon());
        playButton.setToggleState (playing, juce::dontSendNotification);
    }
    loopButton.setToggleState (player.getLoop().on, juce::dontSendNotification);
    returnButton.setToggleState (player.returnOnStop.load(), juce::dontSendNotification);
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &returnButton })
        b->setEnabled (haveSong);
    const auto loop = player.getLoop();
    waveform.setLoop (loop.on, loop.start, loop.end);

    const auto tempo = makeTempoText (songs.isAnalysing(), grid.get(), player.getDisplayPosition(), haveSong);
    if (tempo != tempoChip.getButtonText())
    {
        tempoChip.setButtonText (tempo);
        tempoChip.repaint();
    }

    countInButton.setToggleState (player.countInOn.load(), juce::dontSendNotification);
    clickButton.setToggleState (player.clickOn.load(), juce::dontSendNotification);
    clickButton.setEnabled (haveGrid);
    tempoChip.setEnabled (haveSong);

    speedKeyChip.setEnabled (haveSong && ! songs.isLoading());
    speedKeyChip.setState (songs.getRequestedSpeed(), songs.getRequestedPitch(), songs.isRenderPending() || songs.isRendering(),
                           songs.isRenderPending() ? -1.0f : songs.getRenderProgress());
    // The values asked for may need another width than those playing.
    if (speedKeyChip.getWidth() > 0 && speedKeyChip.getIdealWidth() != speedKeyChip.getWidth())
        resized();
}

juce::String MainComponent::getReadoutText() const
{
    const auto& player = engine.player;
    const auto song = player.getSong();
    if (song == nullptr)
        return {};
    const auto grid = player.getBeatGrid();
    return makeReadoutText (player.getDisplayPosition(), songLength (*song), grid.get(), player.songStart.load());
}
} // namespace ks
