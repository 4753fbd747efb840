#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "audio/SpeedKeyRender.h"
#include "ui/panels/SpeedKeyPanel.h"

namespace ks
{
namespace
{
constexpr double debounceMs = 350.0;

bool sameSetting (double speedA, double pitchA, double speedB, double pitchB)
{
    return std::abs (speedA - speedB) < 1e-6 && std::abs (pitchA - pitchB) < 1e-6;
}
} // namespace

void MainComponent::showSpeedKeyPanel()
{
    if (engine.player.getSong() == nullptr)
        return;

    // The song's own tempo: the grid plays at the current speed.
    const auto grid = engine.player.getBeatGrid();
    const auto songStart = engine.player.songStart.load();
    const double sourceBpm = grid != nullptr && grid->beats.size() >= 2 ? grid->getBpmAt (songStart + 1.0) / currentSpeed : 0.0;

    auto panel = std::make_unique<SpeedKeyPanel> (requestedSpeed, requestedPitch, sourceBpm);
    panel->onChange = [this] (double speed, double pitch) { requestSpeedAndKey (speed, pitch); };
    showInOverlay (std::move (panel), { juce::jlimit (8, 582, speedKeyChip.getX()), speedKeyChip.getBottom() + 6, 330, 300 },
                   false, true);
}

void MainComponent::requestSpeedAndKey (double speed, double pitch)
{
    requestedSpeed = juce::jlimit (0.5, 1.5, speed);
    requestedPitch = juce::jlimit (-12.5, 12.5, pitch);
    renderPending = true;
    renderDueMs = juce::Time::getMillisecondCounterHiRes() + debounceMs;
    refreshDisplays();
}

void MainComponent::renderSpeedAndKey()
{
    renderPending = false;

    // While a render runs, its result is not yet the current setting: a request that returns to the
    // current one must still supersede it (the newer job serves the source song unrendered).
    const bool nothingToDo = originalSong == nullptr || engine.player.getSong() == nullptr || songLoading
                          || (! rendering && sameSetting (requestedSpeed, requestedPitch, currentSpeed, currentPitch));
    if (nothingToDo)
    {
        refreshDisplays();
        return;
    }

    const auto generation = ++renderGeneration;
    rendering = true;
    waveform.setBusyText ("PREPARING" + kEllipsis);
    refreshDisplays();

    Log::write ("Speed & key: " + juce::String (juce::roundToInt (requestedSpeed * 100.0)) + " %, "
                + juce::String (requestedPitch, 2) + " semitones");

    speedKeyPool.addJob ([this, weak = std::weak_ptr<bool> (alive), source = originalSong, speed = requestedSpeed,
                          pitch = requestedPitch, generation, cancel = renderCancel] {
        SpeedKeyResult result { source, nullptr, speed, pitch, generation };
        if (std::abs (speed - 1.0) < 1e-4 && std::abs (pitch) < 1e-4)
            result.rendered = source;
        else
            result.rendered = renderSpeedKey (*source, speed, pitch, cancel.get());

        juce::MessageManager::callAsync ([this, weak, result] {
            if (weak.lock() != nullptr)
                applySpeedAndKey (result);
        });
    });
}

void MainComponent::applySpeedAndKey (const SpeedKeyResult& result)
{
    if (result.generation != renderGeneration)
        return;  // a newer request supersedes it

    rendering = false;
    waveform.setBusyText ({});

    if (result.rendered == nullptr)
    {
        // Nothing plays at the values asked for: the chip goes back to what does.
        if (! renderCancel->load())
        {
            Log::write ("Speed & key failed");
            requestedSpeed = currentSpeed;
            requestedPitch = currentPitch;
        }
        refreshDisplays();
        return;
    }

    if (songLoading || engine.player.getSong() == nullptr || result.source != originalSong)
    {
        refreshDisplays();
        return;
    }

    const bool playing = engine.player.playIntent.load();
    auto playback = getPlaybackSettings();
    playback.speed = result.speed;
    playback.pitch = result.pitch;
    // A request made after this render started, still waiting for its turn, stays asked for.
    const auto askedSpeed = requestedSpeed, askedPitch = requestedPitch;
    const auto generation = ++loadGeneration;
    carrySetSongLoad (generation - 1, generation);
    songLoaded (result.rendered, {}, playback, generation, result.source);
    if (renderPending)
    {
        requestedSpeed = askedSpeed;
        requestedPitch = askedPitch;
    }

    if (playing)
        engine.player.play();
    refreshDisplays();
}
} // namespace ks
