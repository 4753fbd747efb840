#include "ui/main/MainComponent.h"

#include "audio/TakeFile.h"

#include <algorithm>
#include <cmath>

namespace ks
{
void MainComponent::onAudioDeviceChanged()
{
    device->deviceChanged();
    followDeviceRate();
    slotRack->refreshCards();
}

void MainComponent::onCatalogChanged()
{
    device->updatePluginListStatus();
    slotRack->catalogChanged();
}

void MainComponent::followDeviceRate()
{
    // A load under way decodes at the rate it started with: the check runs again once it is installed.
    if (songs.isLoading())
    {
        rateCheckPending = true;
        return;
    }
    rateCheckPending = false;

    const auto song = engine.player.getSong();
    const auto rate = engine.sampleRate.load();
    if (song == nullptr || std::abs (song->sampleRate - rate) <= 0.5)
        return;

    // The reload clears the take: it is kept here and comes back, at the new rate, with the reloaded song.
    auto snapshot = engine.take.makeSnapshot();
    releaseHeldTake();
    if (! snapshot.ranges.empty())
    {
        heldTake = HeldTake { std::move (snapshot), song->sampleRate, 0 };
        // Until it is back, the session's take file is neither replaced nor deleted.
        takes.holdSessionTake();
    }

    // The player counts the old song's samples at the new rate by now: its position is put back in seconds
    // of that song.
    auto settings = songs.getPlaybackSettings();
    settings.position *= rate / song->sampleRate;
    const auto before = songs.getGeneration();
    songs.load (song->file, settings);
    sets->carrySongLoad (before, songs.getGeneration());
    if (heldTake.has_value())
        heldTake->generation = songs.getGeneration();
}

void MainComponent::releaseHeldTake()
{
    if (! heldTake.has_value())
        return;
    heldTake.reset();
    takes.releaseSessionTake();
}

void MainComponent::songInstalledAfterDeviceChange (int generation)
{
    if (heldTake.has_value())
    {
        auto held = std::move (*heldTake);
        releaseHeldTake();
        const auto song = engine.player.getSong();
        if (held.generation == generation && song != nullptr)
            if (auto converted = convertTakeRate (held.snapshot, held.rate, song->sampleRate, song->audio.getNumSamples()))
                if (engine.take.restore (*converted))
                    refreshTakeState();
    }

    if (rateCheckPending)
        followDeviceRate();
}
} // namespace ks
