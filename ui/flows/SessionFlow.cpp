/*
 * Saves and restores the running session and opens, steps through and writes named projects. Both
 * read project files into a Project; the session is handed out through the callbacks, while a
 * named project goes through applyProject(), which sets slots, input, mix and song in turn.
 * Changes mark the session as changed, and tick() writes it after a pause. Project files and their
 * takes are replaced as a pair by writeProject(). attachProjects() has to run before the project
 * methods, which use projectHost unchecked, and answers that arrive later test the alive flag
 * first.
 */
#include "ui/flows/SessionFlow.h"

#include <utility>

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "documents/ProjectText.h"
#include "platform/OpenExternally.h"
#include "platform/SafeFile.h"
#include "platform/TemporaryFiles.h"
#include "ui/flows/ProjectTexts.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/SaveDialog.h"
#include "ui/look/TimeText.h"

namespace ks
{
SessionFlow::SessionFlow (juce::File folder, Callbacks c)
    : dataFolder (std::move (folder)), callbacks (std::move (c))
{
}

//==================================================================================================
void SessionFlow::restore (const juce::String& name, const juce::Array<juce::File>& documentFolders)
{
    // A write killed half-way leaves its temporary, as large as the document it was replacing.
    auto folders = documentFolders;
    // The session's own folder is swept together with the document folders, and before anything is
    // read.
    folders.insert (0, dataFolder);
    for (const auto& folder : folders)
        if (const int removed = Platform::removeLeftoverTemporaries (folder); removed > 0)
            Log::write ("Removed " + juce::String (removed) + " unfinished file" + (removed == 1 ? "" : "s") + " in "
                        + folder.getFullPathName());

    const auto file = getSessionFile();
    // Taking the read-ahead out leaves it empty, so it serves one restore at most, and its memory
    // is released even when the session file has vanished.
    auto ahead = std::exchange (readAhead, std::nullopt);
    if (! Platform::isRegularFile (file))
        return;
    // The project parsed by playbackToRestore() is reused only while the file's time and size are
    // unchanged; otherwise the file is read again.
    auto project = ahead.has_value() && ahead->modified == file.getLastModificationTime() && ahead->size == file.getSize()
                       ? std::optional<Project> (std::move (ahead->project))
                       : readProjectFile (file);
    if (project.has_value())
    {
        Log::write ("Restoring last session");
        callbacks.apply (*project, name);
    }
}

std::optional<PlaybackSettings> SessionFlow::playbackToRestore()
{
    // Meant to run ahead of restore(): it parses the session early to learn which song will be
    // needed, and keeps the result so the file needn't be parsed twice. An older result is dropped
    // first, so an early return leaves nothing stale.
    readAhead.reset();
    const auto file = getSessionFile();
    if (! Platform::isRegularFile (file))
        return {};
    // Taken before reading. If the file is replaced during the read, these older values no longer
    // match and restore() reads it afresh.
    const auto modified = file.getLastModificationTime();
    const auto size = file.getSize();
    auto project = readProjectFile (file);
    if (! project.has_value())
        return {};
    std::optional<PlaybackSettings> playback;
    if (project->hasPlayback && Platform::isRegularFile (project->playback.file))
        playback = project->playback;
    // Kept even when there is no song to return, since restore() still needs the rest of the
    // project. The playback was copied out above, before the project is moved from.
    readAhead = ReadAhead { std::move (*project), modified, size };
    return playback;
}

bool SessionFlow::save (bool tellUser)
{
    auto project = callbacks.capture (true);
    // A take reference exists only as part of the playback settings, so without a song there is
    // nowhere to put one. When sessionTake() gives nothing, the captured value stays.
    if (project.hasPlayback)
        if (auto take = callbacks.sessionTake())
            project.playback.take = take;

    const auto file = getSessionFile();
    // Set before the write, so a failed save also waits out the pause in tick() instead of being
    // retried on every tick.
    lastSaveMs = juce::Time::getMillisecondCounterHiRes();
    if (! project.writeToFile (file))
    {
        // Stays changed, so the timer tries again; logged and told once until a save succeeds. The file
        // on disk is the last session written.
        if (! writeFailed)
            Log::write ("Session: can't write " + file.getFullPathName());
        writeFailed = true;
        if (tellUser && ! writeFailureTold && callbacks.showMessage != nullptr)
        {
            writeFailureTold = true;
            callbacks.showMessage ("CAN'T SAVE THE SESSION",
                                   "Kestrolin couldn't write " + file.getFullPathName()
                                       + ". The session saved before stays as it was; Kestrolin tries again with your next change.");
        }
        return false;
    }

    // Clearing both flags lets a later failure be logged and told again.
    writeFailed = writeFailureTold = false;
    changed = false;
    const auto unread = callbacks.unreadStates != nullptr ? callbacks.unreadStates() : juce::StringArray();
    // Logged only when the list differs from the one at the last save, so repeated saves don't
    // fill the log. Storing an empty list too means the same names are logged again if they come
    // back.
    if (unread != unreadLogged && ! unread.isEmpty())
        Log::write ("Session saved: " + unreadStatesNote (unread));
    unreadLogged = unread;
    return true;
}

bool SessionFlow::saveBefore (const juce::String& reason)
{
    // While a project is being applied the state is only partly in place, and writing it would
    // replace a complete session with a partial one.
    if (! callbacks.audioEnabled() || applying > 0)
        return false;
    if (! save())
        return false;
    Log::write ("Session saved before " + reason);
    return true;
}

void SessionFlow::tick (double nowMs)
{
    // nowMs has to come from the same millisecond counter that save() reads. After a save at
    // 100000, a tick at 115000 still waits and one at 115001 writes.
    if (changed && nowMs - lastSaveMs > 15000.0)
        save();
}

//==================================================================================================
juce::String SessionFlow::unreadStatesNote (const juce::StringArray& names)
{
    // Expects at least one name; the callers in this class test for an empty list first. Three
    // names A, B and C become "A, B and C", and a single name switches the wording to "its" and
    // "it".
    auto list = names[names.size() - 1];
    if (names.size() > 1)
    {
        juce::StringArray first (names);
        first.remove (names.size() - 1);
        list = first.joinIntoString (", ") + " and " + list;
    }
    const bool one = names.size() == 1;
    return list + " couldn't give " + (one ? "its" : "their") + " current settings after " + (one ? "it" : "they")
         + " failed: the last settings Kestrolin read from " + (one ? "it" : "them") + " are kept.";
}

std::optional<juce::File> SessionFlow::stepTarget (const juce::Array<juce::File>& files, int direction) const
{
    const int count = files.size();
    if (count == 0)
        return std::nullopt;
    // Stays -1 when the current project is unnamed or no longer in the list. If several files
    // share the name, the last one counts.
    int position = -1;
    for (int i = 0; i < count; ++i)
        if (files[i].getFileNameWithoutExtension() == projectName)
            position = i;
    int target;
    // Adding count keeps the sum from going negative, so stepping wraps both ways: with 3 files,
    // going back from 0 gives (0 + 3 - 1) % 3 = 2, and going on from 2 gives 0. With no current
    // position, forward starts at the first file and backward at the last.
    if (position >= 0)
        target = (position + count + (direction < 0 ? -1 : 1)) % count;
    else
        target = direction < 0 ? count - 1 : 0;
    return files[target];
}

SessionFlow::Written SessionFlow::writeProject (
    const juce::File& target, Project project,
    const std::function<std::optional<TakeRef> (const juce::File& temp, const juce::File& takeFile)>& takeWriter)
{
    // An empty takeWriter means a save without a take. The project is this function's own copy, so
    // the take reference can be set on it without changing the caller's.
    const auto folder = target.getParentDirectory();
    const auto takeFile = takeFileFor (target);
    const bool saveTake = takeWriter != nullptr;

    // Take and document are both written to temporaries first and only then renamed into place, so a
    // failure anywhere leaves the old pair as it was.
    if (! folder.isDirectory())
        folder.createDirectory();
    juce::File takeTemp;
    if (saveTake)
    {
        std::optional<TakeRef> ref;
        // Created beside its final place, so the later rename stays within one folder and doesn't
        // have to cross file systems.
        takeTemp = Platform::createTemporaryBeside (takeFile);
        if (takeTemp != juce::File())
            ref = takeWriter (takeTemp, takeFile);
        if (! ref.has_value())
        {
            if (takeTemp != juce::File())
                takeTemp.deleteFile();
            return Written::takeFailed;
        }
        // Must be set before the document text is made below, or the written project wouldn't
        // refer to its take.
        project.playback.take = ref;
    }

    // Used for every failure after the take is written. It removes the take's temporary if one is
    // still waiting; the document's temporary is the business of each caller.
    const auto cantSave = [&] {
        if (takeTemp != juce::File())
            takeTemp.deleteFile();
        return Written::failed;
    };

    const auto text = projectDocumentText (project);
    const auto projectTemp = Platform::createTemporaryBeside (target);
    if (projectTemp == juce::File())
        return cantSave();
    if (! Platform::writeWholeFile (projectTemp, text.getData(), text.getSize()))
    {
        projectTemp.deleteFile();
        return cantSave();
    }

    // The old take steps aside until the new document is in place, so that it can come back.
    juce::File oldTake;
    if (saveTake)
    {
        if (Platform::isRegularFile (takeFile))
        {
            // The temporary only reserves a free name; the old take is then renamed over it.
            oldTake = Platform::createTemporaryBeside (takeFile);
            if (oldTake == juce::File() || ! Platform::renameOver (takeFile, oldTake))
            {
                if (oldTake != juce::File())
                    oldTake.deleteFile();
                projectTemp.deleteFile();
                return cantSave();
            }
        }
        // If the new take can't move in, the old one goes back to its name, and the old document,
        // not yet touched, still fits it.
        if (! Platform::renameOver (takeTemp, takeFile))
        {
            if (oldTake != juce::File())
                Platform::renameOver (oldTake, takeFile);
            projectTemp.deleteFile();
            return cantSave();
        }
        // The take now stands under its final name. Forgetting the temporary keeps cantSave() from
        // deleting a path that is no longer in use.
        takeTemp = juce::File();
    }
    if (! Platform::renameOver (projectTemp, target))
    {
        projectTemp.deleteFile();
        // The old document is still in place, so its take has to return as well. If there was no
        // old take, the new one is removed, as no document refers to it.
        if (saveTake)
        {
            if (oldTake != juce::File())
                Platform::renameOver (oldTake, takeFile);
            else
                takeFile.deleteFile();
        }
        return cantSave();
    }
    // Only now, with both new files in place, is the old take no longer needed for going back.
    if (oldTake != juce::File())
        oldTake.deleteFile();

    // No older take stays beside a project saved without one.
    if (! saveTake && takeFile.existsAsFile())
        takeFile.deleteFile();

    Log::write ("Project saved: " + target.getFileName() + (saveTake ? " with take" : ""));
    // Changed only after success, so a failed save leaves the title and the stepping order on the
    // project that was open before.
    projectName = target.getFileNameWithoutExtension();
    return Written::ok;
}
//==================================================================================================
// Projects.
void SessionFlow::attachProjects (ProjectHost host)
{
    projectHost.emplace (std::move (host));
}

void SessionFlow::refreshTitle()
{
    projectHost->showTitle (projectName.isEmpty() ? juce::String ("Untitled") : projectName, ! listProjects().isEmpty());
}

void SessionFlow::showProjectMenu (juce::Component& target)
{
    const auto files = listProjects();
    juce::PopupMenu menu;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto name = files[i].getFileNameWithoutExtension();
        // File numbers start at 100 to stay clear of the fixed entries 1 to 3.
        menu.addItem (100 + i, name, true, name == projectName);
    }
    if (files.isEmpty())
        menu.addItem (-1, "No saved projects yet", false);
    menu.addSeparator();
    menu.addItem (1, "Save as" + kEllipsis);
    menu.addItem (2, "New project (empty)");
    menu.addItem (3, "Show projects folder");
    // The list as shown travels with the answer: item 100 + i is always the i-th file shown.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [this, weak = std::weak_ptr<bool> (alive), files] (int result) {
                            if (weak.lock() != nullptr)
                                handleProjectMenuResult (result, files);
                        });
}

void SessionFlow::handleProjectMenuResult (int id, const juce::Array<juce::File>& shownFiles)
{
    // The upper bound is checked against the list that was shown. A dismissed menu gives 0 and
    // falls through every branch.
    if (id >= 100 && id - 100 < shownFiles.size())
        openProject (shownFiles[id - 100]);
    else if (id == 1)
        showSaveDialog (false);
    else if (id == 2)
    {
        // A new project clears the slots but keeps the blend and volume in use now, so the mix
        // doesn't jump. The empty name makes refreshTitle() show "Untitled".
        Project empty;
        empty.blend = projectHost->engine.blend.load();
        empty.out = projectHost->engine.volume.load();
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

void SessionFlow::stepProject (int direction)
{
    if (const auto target = stepTarget (listProjects(), direction))
        openProject (*target);
}

void SessionFlow::openProject (const juce::File& file)
{
    // A FIFO or a device named like a project would block the reader: only a regular file counts.
    std::optional<Project> project;
    if (Platform::isRegularFile (file))
        project = readProjectFile (file);
    // Covers both a path that isn't a regular file and a file that couldn't be read as a project.
    // Nothing has been applied yet, so the open project stays as it is.
    if (! project.has_value())
    {
        projectHost->showMessage ("CAN'T OPEN THE PROJECT", file.getFileName() + " isn't a Kestrolin project.");
        return;
    }
    applyProject (*project, file.getFileNameWithoutExtension(), false);
    projectHost->saveSettings();
}

// An empty name stands for an unnamed project. With quiet set, a missing song is passed over
// instead of asking the player to find it.
void SessionFlow::applyProject (const Project& project, const juce::String& name, bool quiet)
{
    Log::write ("Applying project " + (name.isEmpty() ? juce::String ("(unnamed)") : name));

    auto& host = *projectHost;
    host.closeDialog();
    {
        // No half-applied session is written while the plug-ins start loading; loads still in flight are
        // dropped when they arrive.
        const Applying applying (*this);
        host.applySlots (project, holdBack);
    }

    auto& engine = host.engine;
    if (project.hasInputFirst)
    {
        // A closed device counts as having no inputs, so the current choice is then left alone.
        const int available = engine.isDeviceOpen() ? engine.getInputChannelNames().size() : 0;
        // Channels count from 0: a stereo pair starting at 2 uses 2 and 3 and needs 2 + 1 + 1 = 4
        // inputs.
        const int needed = project.inputFirst + 1 + (project.inputStereo ? 1 : 0);
        const auto current = engine.getInputChannels();
        // Applied only when the device has enough inputs and the choice really differs, so an
        // unchanged input isn't set again.
        if (project.inputFirst >= 0 && available >= needed
            && (current.first != project.inputFirst || current.stereo != project.inputStereo))
            engine.setInputChannels ({ project.inputFirst, project.inputStereo });
    }

    engine.setBlend (project.blend);
    engine.setVolume (project.out);
    // The values shown are limited to the ranges of the controls, -1 to 1 for the blend and 0 to 1
    // for the volume, whatever the file holds.
    host.showMix (juce::jlimit (-1.0f, 1.0f, project.blend), juce::jlimit (0.0f, 1.0f, project.out));

    if (project.hasPlayback)
    {
        const auto& playback = project.playback;
        if (Platform::isRegularFile (playback.file))
            host.loadSong (playback.file, playback);
        else if (! quiet)
        {
            auto dialog = std::make_unique<MessageDialog> (
                "WHERE IS THE AUDIO FILE?", missingSongText (playback.file),
                juce::StringArray { "SKIP", "LOCATE" + kEllipsis });
            // The playback settings are copied into the callback, because the project passed in
            // may be gone by the time the player answers.
            dialog->onResult = [this, playback] (int choice) { postMissingSongChoice (choice, playback); };
            host.showDialog (std::move (dialog), { 230, 150, 460, 200 });
        }
    }

    projectName = name;
    refreshTitle();
    host.applied();
    // The applied project differs from the session on disk, so the change is marked for tick() to
    // write later.
    markChanged();
}

void SessionFlow::postMissingSongChoice (int choice, const PlaybackSettings& settings)
{
    // Posted so that the dialog is closed after its own callback has returned. SKIP gives 0 and
    // only closes it; LOCATE gives 1 and goes on to the file chooser.
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), choice, settings] {
        if (weak.lock() == nullptr)
            return;
        projectHost->closeDialog();
        if (choice == 1)
            projectHost->chooseAudioFile ([this, settings] (const juce::File& file) { loadRelocatedSong (file, settings); });
    });
}

void SessionFlow::loadRelocatedSong (const juce::File& file, PlaybackSettings settings)
{
    // Only the path is replaced; the other playback settings of the project are loaded with the
    // file the player found.
    settings.file = file;
    projectHost->loadSong (file, settings);
}

void SessionFlow::showSaveDialog (bool takeTab)
{
    auto& host = *projectHost;
    const auto& player = host.engine.player;
    const auto& take = host.engine.take;
    const auto song = player.getSong();
    // A recorded take is offered only while a song is loaded, since its lengths below are worked
    // out from that song's sample rate.
    const bool haveTake = song != nullptr && take.hasTake.load();

    juce::String description;
    if (song != nullptr)
    {
        const auto loop = player.getLoop();
        const auto grid = player.getBeatGrid();
        description = describePlayback (song->file.getFileName(), loop.on, loop.start, loop.end, grid.get(),
                                        player.songStart.load(), player.countInOn.load(), player.countInBars.load());
    }

    SaveDialog::TakeInfo takeInfo;
    if (haveTake)
    {
        const auto ranges = take.getRecordedRangesSeconds (song->sampleRate);
        // Measured from the start of the first range to the end of the last, gaps included: ranges
        // of 5 to 10 s and 20 to 30 s give 25 s.
        takeInfo.takeLength = ranges.empty() ? 0.0 : ranges.back().second - ranges.front().first;
        takeInfo.songLength = song->sampleRate > 0 ? song->audio.getNumSamples() / song->sampleRate : 0.0;
        // The stored number is limited to the three kinds 0 to 2, so an odd value in the settings
        // can't select a kind outside them.
        takeInfo.exportKind = juce::jlimit (0, 2, host.settings.getIntValue ("takeExport", 0));
        takeInfo.wholeSong = host.settings.getBoolValue ("takeExportWhole", false);
        takeInfo.includeTake = includeTake;
    }

    // The take tab is opened only when there is a take, even if the caller asked for it. The last
    // function lets the dialog work out the target file for a name as it is typed, with the same
    // rule saveProject() uses.
    auto dialog = std::make_unique<SaveDialog> (projectName.isEmpty() ? juce::String ("New project") : projectName,
                                                includePlayback, description, takeInfo, takeTab && haveTake,
                                                [] (const juce::String& name) { return projectFileFor (name); });
    dialog->onSave = [this] (const juce::String& name, bool withPlayback, bool withTake) {
        includePlayback = withPlayback;
        // Without a take the answer says nothing about the player's wish, so the earlier choice is
        // kept for the next take.
        if (projectHost->engine.take.hasTake.load())
            includeTake = withTake;
        // A save that has something to say has already put its message in the overlay in place of the dialog.
        saveProject (name, includePlayback, includeTake);
        if (dynamic_cast<SaveDialog*> (projectHost->shownDialog()) != nullptr)
            projectHost->postCloseDialog();
    };
    dialog->onCancel = [this] { projectHost->postCloseDialog(); };
    // The dialog stays open while the file is chosen.
    dialog->onExport = [this] (int kind, bool wholeSong) { projectHost->exportTake (kind, wholeSong); };
    host.showDialog (std::move (dialog), { 190, 120, 540, haveTake ? SaveDialog::heightWithTake : SaveDialog::height });
}

bool SessionFlow::saveProject (const juce::String& name, bool withPlayback, bool withTake)
{
    auto& host = *projectHost;
    const auto target = projectFileFor (name);
    const auto project = callbacks.capture (withPlayback);
    const auto song = host.engine.player.getSong();
    // A take is written only along with playback settings, when the player asked for it, a song
    // and a take are present, and the host allows it now.
    const bool saveTake = project.hasPlayback && withTake && song != nullptr && host.engine.take.hasTake.load()
                       && host.mayWriteTake();

    // Left empty when no take is to be saved; writeProject() then also removes an older take
    // beside the target.
    std::function<std::optional<TakeRef> (const juce::File&, const juce::File&)> writer;
    if (saveTake)
        writer = host.writeTake;
    // Both failures return early, so the title and the settings are refreshed only after a
    // completed save.
    switch (writeProject (target, project, writer))
    {
        case Written::takeFailed:
            host.showMessage ("CAN'T SAVE THE TAKE", "Kestrolin couldn't write " + takeFileFor (target).getFullPathName() + ".");
            return false;
        case Written::failed:
            host.showMessage ("CAN'T SAVE", "Kestrolin couldn't write " + target.getFullPathName());
            return false;
        case Written::ok:
            break;
    }
    refreshTitle();
    host.saveSettings();
    // The project is saved at this point, so this only informs the player that some plug-in
    // settings are older ones, and the result is still true.
    if (const auto unread = callbacks.unreadStates(); ! unread.isEmpty())
        host.showMessage ("PROJECT SAVED", "Kestrolin saved " + target.getFileName() + ". " + unreadStatesNote (unread));
    return true;
}
} // namespace ks
