#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "documents/ProjectText.h"
#include "platform/OpenExternally.h"
#include "platform/SafeFile.h"
#include "platform/TemporaryFiles.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/SaveDialog.h"
#include "ui/main/ProjectTexts.h"

namespace ks
{
//==================================================================================================
// The header's project row.
void MainComponent::wireProjectControls()
{
    projectButton.onClick = [this] { showProjectMenu(); };
    previousProjectButton.onClick = [this] { stepProject (-1); };
    nextProjectButton.onClick = [this] { stepProject (1); };
    saveButton.onClick = [this] { showSaveDialog (false); };
}

void MainComponent::updateProjectTitle()
{
    projectButton.setButtonText (session.getProjectName().isEmpty() ? juce::String ("Untitled") : session.getProjectName());
    const bool any = ! listProjects().isEmpty();
    previousProjectButton.setEnabled (any);
    nextProjectButton.setEnabled (any);
}

void MainComponent::showProjectMenu()
{
    const auto files = listProjects();
    juce::PopupMenu menu;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto name = files[i].getFileNameWithoutExtension();
        menu.addItem (100 + i, name, true, name == session.getProjectName());
    }
    if (files.isEmpty())
        menu.addItem (-1, "No saved projects yet", false);
    menu.addSeparator();
    menu.addItem (1, "Save as" + kEllipsis);
    menu.addItem (2, "New project (empty)");
    menu.addItem (3, "Show projects folder");
    // The list as shown travels with the answer: item 100 + i is always the i-th file shown.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&projectButton),
                        [this, weak = std::weak_ptr<bool> (alive), files] (int result) {
                            if (weak.lock() != nullptr)
                                handleProjectMenuResult (result, files);
                        });
}

void MainComponent::handleProjectMenuResult (int id, const juce::Array<juce::File>& shownFiles)
{
    if (id >= 100 && id - 100 < shownFiles.size())
        openProject (shownFiles[id - 100]);
    else if (id == 1)
        showSaveDialog (false);
    else if (id == 2)
    {
        Project empty;
        empty.blend = engine.blend.load();
        empty.out = engine.volume.load();
        applyProject (empty, {}, true);
    }
    else if (id == 3)
    {
        const auto folder = getProjectsFolder();
        folder.createDirectory();
        // The folder itself is opened: the desktop's opener cannot select an entry in its parent.
        Platform::revealInFileManager (folder);
    }
}

void MainComponent::stepProject (int direction)
{
    if (const auto target = session.stepTarget (listProjects(), direction))
        openProject (*target);
}

//==================================================================================================
// Opening and applying.
void MainComponent::openProject (const juce::File& file)
{
    // A FIFO or a device named like a project would block the reader: only a regular file counts.
    std::optional<Project> project;
    if (Platform::isRegularFile (file))
        project = readProjectFile (file);
    if (! project.has_value())
    {
        showMessage ("CAN'T OPEN THE PROJECT", file.getFileName() + " isn't a Kestrolin project.");
        return;
    }
    applyProject (*project, file.getFileNameWithoutExtension(), false);
    saveSettings();
}

void MainComponent::applyProject (const Project& project, const juce::String& name, bool quiet)
{
    Log::write ("Applying project " + (name.isEmpty() ? juce::String ("(unnamed)") : name));

    closeOverlay();
    // Loads still in flight are dropped when they arrive.
    slotRack->clear();

    {
        // No half-applied session is written while the plug-ins below start loading.
        const SessionFlow::Applying applying (session);
        const auto& last = Log::lastRun();

        for (int i = 0; i < 4; ++i)
        {
            const auto& stored = project.slots[(size_t) i];
            if (! stored.hasPlugin)
                continue;

            std::optional<juce::PluginDescription> found;
            if (catalog != nullptr)
                found = catalog->findMatching (stored.description);

            if (found.has_value() && lastRunSkip.contains (found->createIdentifierString()))
            {
                const bool crashed = found->createIdentifierString() == last.crashedInId;
                Log::write ("Slot " + juce::String (i + 1) + ": not loading " + found->name
                            + (crashed ? " (last run crashed in it)" : " (last run ended while loading it)"));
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
                slotRack->keepNotInstalled (i, stored.description, stored.state, stored.bypass);
            }
        }
    }

    if (project.hasInputFirst)
    {
        const int available = engine.isDeviceOpen() ? engine.getInputChannelNames().size() : 0;
        const int needed = project.inputFirst + 1 + (project.inputStereo ? 1 : 0);
        const auto current = engine.getInputChannels();
        if (project.inputFirst >= 0 && available >= needed
            && (current.first != project.inputFirst || current.stereo != project.inputStereo))
            engine.setInputChannels ({ project.inputFirst, project.inputStereo });
    }

    engine.setBlend (project.blend);
    engine.setVolume (project.out);
    const auto blend = juce::jlimit (-1.0f, 1.0f, project.blend);
    const auto out = juce::jlimit (0.0f, 1.0f, project.out);
    if (blendKnob.getValue() != blend)
        blendKnob.setValue (blend, false);
    if (outputKnob.getValue() != out)
        outputKnob.setValue (out, false);

    if (project.hasPlayback)
    {
        const auto& playback = project.playback;
        if (Platform::isRegularFile (playback.file))
            songs.load (playback.file, playback);
        else if (! quiet)
        {
            auto dialog = std::make_unique<MessageDialog> (
                "WHERE IS THE AUDIO FILE?", missingSongText (playback.file),
                juce::StringArray { "SKIP", "LOCATE" + kEllipsis });
            dialog->onResult = [this, playback] (int choice) { postMissingSongChoice (choice, playback); };
            showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
        }
    }

    session.setProjectName (name);
    updateProjectTitle();
    device->refreshInputLabel();
    slotRack->refreshCards();
    refreshDisplays();
    session.markChanged();
}

void MainComponent::postMissingSongChoice (int choice, const PlaybackSettings& settings)
{
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), choice, settings] {
        if (weak.lock() == nullptr)
            return;
        closeOverlay();
        if (choice == 1)
            chooseAudioFile ([this, settings] (const juce::File& file) { loadRelocatedSong (file, settings); });
    });
}

void MainComponent::loadRelocatedSong (const juce::File& file, PlaybackSettings settings)
{
    settings.file = file;
    songs.load (file, settings);
}

//==================================================================================================
// Capturing and saving.
Project MainComponent::captureProject (bool withPlayback)
{
    Project project;
    slotRack->capture (project);
    if (engine.isDeviceOpen())
    {
        const auto input = engine.getInputChannels();
        project.hasInputFirst = true;
        project.inputFirst = input.first;
        project.inputStereo = input.stereo;
    }
    project.blend = engine.blend.load();
    project.out = engine.volume.load();
    if (withPlayback && engine.player.getSong() != nullptr)
    {
        project.hasPlayback = true;
        project.playback = songs.getPlaybackSettings();
        project.playback.take.reset();
        // A speed or key still waiting for its render is what the player chose: that is what comes back.
        project.playback.speed = songs.getRequestedSpeed();
        project.playback.pitch = songs.getRequestedPitch();
    }
    return project;
}

void MainComponent::showSaveDialog (bool takeTab)
{
    const auto song = engine.player.getSong();
    const bool haveTake = song != nullptr && engine.take.hasTake.load();

    juce::String description;
    if (song != nullptr)
    {
        const auto& player = engine.player;
        const auto loop = player.getLoop();
        const auto grid = player.getBeatGrid();
        description = describePlayback (song->file.getFileName(), loop.on, loop.start, loop.end, grid.get(),
                                        player.songStart.load(), player.countInOn.load(), player.countInBars.load());
    }

    SaveDialog::TakeInfo take;
    if (haveTake)
    {
        const auto ranges = engine.take.getRecordedRangesSeconds (song->sampleRate);
        take.takeLength = ranges.empty() ? 0.0 : ranges.back().second - ranges.front().first;
        take.songLength = song->sampleRate > 0 ? song->audio.getNumSamples() / song->sampleRate : 0.0;
        take.exportKind = juce::jlimit (0, 2, settings->getIntValue ("takeExport", 0));
        take.wholeSong = settings->getBoolValue ("takeExportWhole", false);
        take.includeTake = session.getIncludeTake();
    }

    auto dialog = std::make_unique<SaveDialog> (session.getProjectName().isEmpty() ? juce::String ("New project") : session.getProjectName(),
                                                session.getIncludePlayback(), description, take, takeTab && haveTake,
                                                [] (const juce::String& name) { return projectFileFor (name); });
    dialog->onSave = [this] (const juce::String& name, bool withPlayback, bool withTake) {
        session.setIncludePlayback (withPlayback);
        if (engine.take.hasTake.load())
            session.setIncludeTake (withTake);
        // A save that has something to say has already put its message in the overlay in place of the dialog.
        saveProject (name, session.getIncludePlayback(), session.getIncludeTake());
        if (overlay != nullptr && dynamic_cast<SaveDialog*> (overlay->getContent()) != nullptr)
            postCloseOverlay();
    };
    dialog->onCancel = [this] { postCloseOverlay(); };
    // The dialog stays open while the file is chosen.
    dialog->onExport = [this] (int kind, bool wholeSong) { chooseTakeExportFile (kind, wholeSong); };
    showInOverlay (std::move (dialog), { 190, 120, 540, haveTake ? SaveDialog::heightWithTake : SaveDialog::height },
                   true, false);
}

bool MainComponent::saveProject (const juce::String& name, bool withPlayback, bool withTake)
{
    const auto target = projectFileFor (name);
    const auto project = captureProject (withPlayback);
    const auto song = engine.player.getSong();
    const bool saveTake = project.hasPlayback && withTake && song != nullptr && engine.take.hasTake.load() && ! sets->isSetTabShown();

    std::function<std::optional<TakeRef> (const juce::File&, const juce::File&)> writer;
    if (saveTake)
        writer = [this] (const juce::File& temp, const juce::File& takeFile) { return takes.writeForProject (temp, takeFile); };
    switch (session.writeProject (target, project, writer))
    {
        case SessionFlow::Written::takeFailed:
            showMessage ("CAN'T SAVE THE TAKE", "Kestrolin couldn't write " + takeFileFor (target).getFullPathName() + ".");
            return false;
        case SessionFlow::Written::failed:
            showMessage ("CAN'T SAVE", "Kestrolin couldn't write " + target.getFullPathName());
            return false;
        case SessionFlow::Written::ok:
            break;
    }
    updateProjectTitle();
    saveSettings();
    if (const auto unread = slotRack->getUnreadStates(); ! unread.isEmpty())
        showMessage ("PROJECT SAVED", "Kestrolin saved " + target.getFileName() + ". " + SessionFlow::unreadStatesNote (unread));
    return true;
}
} // namespace ks
