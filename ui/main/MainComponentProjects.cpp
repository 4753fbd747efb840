/*
 * Ties project handling to this component through two bundles of lambdas, sessionCallbacks and
 * projectHost. Applying a project refills the four rack slots through applySlots, while
 * captureProject goes the other way and gathers slots, input channels, mix and playback into a
 * Project. The lambdas capture this, so they may be called only while the component exists.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"

namespace ks
{
SessionFlow::Callbacks MainComponent::sessionCallbacks()
{
    SessionFlow::Callbacks c;
    c.capture = [this] (bool withPlayback) { return captureProject (withPlayback); };
    c.sessionTake = [this] { return takes.takeForSession(); };
    c.apply = [this] (const Project& project, const juce::String& name) { session.applyProject (project, name, true); };
    c.audioEnabled = [this] { return options.audioEnabled; };
    c.unreadStates = [this] { return slotRack->getUnreadStates(); };
    c.showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); };
    return c;
}

SessionFlow::ProjectHost MainComponent::projectHost()
{
    // Designated initialisers have to follow the order in which ProjectHost declares its members.
    // settings is dereferenced here, so it must exist before this is called.
    return {
        .engine = engine,
        .settings = *settings,
        .applySlots = [this] (const Project& project, const juce::StringArray& holdBack) {
            // The rack is emptied first, so a slot for which the project stores no plugin stays
            // empty when the loop skips it.
            slotRack->clear();
            const auto& last = Log::lastRun();
            for (int i = 0; i < 4; ++i)
            {
                const auto& stored = project.slots[(size_t) i];
                if (! stored.hasPlugin)
                    continue;

                std::optional<juce::PluginDescription> found;
                // Without a catalog nothing is found, and each stored plugin takes the
                // not-installed path below.
                if (catalog != nullptr)
                    found = catalog->findMatching (stored.description);

                // The hold-back list is compared with the identifier of the plugin found on this
                // machine, not with the stored description.
                if (found.has_value() && holdBack.contains (found->createIdentifierString()))
                {
                    // A held-back plugin that is not the one recorded as crashed is reported as
                    // the one the last run ended in while loading.
                    const bool crashed = found->createIdentifierString() == last.crashedInId;
                    Log::write ("Slot " + juce::String (i + 1) + ": not loading " + found->name
                                + (crashed ? " (last run crashed in it)" : " (last run ended while loading it)"));
                    // The slot still receives the description, state and bypass, together with the
                    // reason why the plugin was not loaded.
                    slotRack->holdBack (i, *found, stored.state, stored.bypass,
                                        crashed ? kNotLoadedAfterCrash : kNotLoadedAfterHang);
                    reports->noteNotLoaded (found->name);
                }
                else if (found.has_value())
                {
                    slotRack->load (i, *found, stored.state, stored.bypass);
                }
                else
                {
                    // There is no match to pass on here, so the stored description goes in, with
                    // its state and bypass, instead of the slot being left empty.
                    slotRack->keepNotInstalled (i, stored.description, stored.state, stored.bypass);
                }
            }
        },
        .loadSong = [this] (const juce::File& file, const PlaybackSettings& playback) { songs.load (file, playback); },
        .chooseAudioFile = [this] (std::function<void (const juce::File&)> chosen) { chooseAudioFile (std::move (chosen)); },
        .showTitle = [this] (const juce::String& title, bool anyProjects) {
            statusStrip.projectButton.setButtonText (title);
            statusStrip.previousProjectButton.setEnabled (anyProjects);
            statusStrip.nextProjectButton.setEnabled (anyProjects);
        },
        .showMix = [this] (float blend, float out) {
            // A knob that already shows the value is left alone.
            if (mixCard.blendKnob.getValue() != blend)
                mixCard.blendKnob.setValue (blend, false);
            if (mixCard.outputKnob.getValue() != out)
                mixCard.outputKnob.setValue (out, false);
        },
        .applied = [this] {
            // Input label, slot cards and displays are read again here, once the project is in
            // place.
            device->refreshInputLabel();
            slotRack->refreshCards();
            refreshDisplays();
        },
        .showDialog = [this] (std::unique_ptr<juce::Component> dialog, juce::Rectangle<int> bounds) {
            showInOverlay (std::move (dialog), bounds, true, false);
        },
        .closeDialog = [this] { closeOverlay(); },
        .postCloseDialog = [this] { postCloseOverlay(); },
        .showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); },
        .shownDialog = [this] { return overlay != nullptr ? overlay->getContent() : nullptr; },
        .mayWriteTake = [this] { return ! sets->isSetTabShown(); },
        .writeTake = [this] (const juce::File& temp, const juce::File& takeFile) { return takes.writeForProject (temp, takeFile); },
        .exportTake = [this] (int kind, bool wholeSong) { takes.chooseExportFile (kind, wholeSong); },
        .saveSettings = [this] { saveSettings(); } };
}

Project MainComponent::captureProject (bool withPlayback)
{
    Project project;
    slotRack->capture (project);
    // With no device open there are no channels to read, so the input fields keep their defaults
    // instead of recording a made-up choice.
    if (engine.isDeviceOpen())
    {
        const auto input = engine.getInputChannels();
        project.hasInputFirst = true;
        project.inputFirst = input.first;
        project.inputStereo = input.stereo;
    }
    project.blend = engine.blend.load();
    project.out = engine.volume.load();
    // Playback is left out when the caller does not want it, as for a saved sound, and also when
    // no song is loaded.
    if (withPlayback && engine.player.getSong() != nullptr)
    {
        project.hasPlayback = true;
        project.playback = songs.getPlaybackSettings();
        // The take does not travel with the captured settings; the session asks for it separately
        // through sessionTake.
        project.playback.take.reset();
        // A speed or key still waiting for its render is what the player chose: that is what comes back.
        project.playback.speed = songs.getRequestedSpeed();
        project.playback.pitch = songs.getRequestedPitch();
    }
    return project;
}
} // namespace ks
