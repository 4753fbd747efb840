#include "ui/main/MainComponent.h"

#include "app/Log.h"

namespace ks
{
// Opening and applying projects come with the project flow.
void MainComponent::refreshProjectTitle() {}
void MainComponent::restoreSession() {}

Project MainComponent::captureProject (bool withPlayback)
{
    Project project;
    for (int i = 0; i < 4; ++i)
    {
        auto& s = engine.chain.getSlot (i);
        if (s.instance == nullptr && ! s.notLoaded && ! s.pending && s.loadError.isEmpty())
            continue;
        auto& out = project.slots[(size_t) i];
        out.hasPlugin = true;
        out.description = s.description;
        out.state = engine.chain.getSlotState (i);
        out.bypass = s.bypassed.load();
    }
    const auto input = engine.getInputChannels();
    project.hasInputFirst = true;
    project.inputFirst = input.first;
    project.inputStereo = input.stereo;
    project.blend = engine.blend.load();
    project.out = engine.volume.load();
    if (withPlayback && engine.player.getSong() != nullptr)
    {
        project.hasPlayback = true;
        project.playback = getPlaybackSettings();
        project.playback.take = sessionTake;
    }
    return project;
}

void MainComponent::saveSession()
{
    // The session take is written by its own worker; the document keeps its last record.
    const auto project = captureProject (true);
    if (! project.writeToFile (options.dataFolder.getChildFile ("session.kestrolin")))
        Log::write ("Session: could not write session.kestrolin");
    sessionDirty = false;
    lastSessionSaveMs = juce::Time::getMillisecondCounterHiRes();
}

void MainComponent::saveSessionBefore (const juce::String& reason)
{
    if (! options.audioEnabled || applyingProject > 0)
        return;
    saveSession();
    Log::write ("Session saved before " + reason);
}

void MainComponent::saveSessionTakeNow() {}
} // namespace ks
