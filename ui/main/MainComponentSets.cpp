/*
 * Runs the set side of the main window: a set is an ordered list of songs with their own playback
 * settings, held in one member and saved to one file. Edits change that list and then write it,
 * raise a change counter and push a fresh status to the view. Settings changed on the loaded song
 * flow back into the list when the tab switches, when another set replaces it and about once a
 * second from the tick. Songs without a beat grid are analysed on a pool, and the results are
 * applied on the message thread. Current and pending songs are kept as indexes, so moving or
 * removing songs must adjust them.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "platform/OpenExternally.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"

namespace ks
{
namespace
{
constexpr int openSetBaseId = 1000;  // far from the pause ids 200 + s, however many sets there are
constexpr int pauseBaseId = 200;

// A single beat gives no interval to take a tempo from, so a grid with fewer than two beats counts
// as none and the song is still analysed.
bool hasGrid (const PlaybackSettings& s) { return s.grid != nullptr && s.grid->beats.size() >= 2; }

// The empty path is ruled out first, so a song without a file never reaches the platform check.
bool fileExists (const juce::File& f) { return f.getFullPathName().isNotEmpty() && Platform::isRegularFile (f); }

// The set files directly in the folder; sorted when the menu lists them, as the folder gives them else.
juce::Array<juce::File> setFilesIn (const juce::File& folder, bool sorted)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*" + setFileExtension());
    if (sorted)
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return fileBaseNameLess (a, b); });
    return files;
}

// Length of the audio as held in memory. For a song loaded at another speed this is the changed
// length, so callers multiply by the speed to get original seconds. A missing sample rate gives
// 0.0 instead of a division by zero.
double songSeconds (const Song& song) { return song.sampleRate > 0 ? song.audio.getNumSamples() / song.sampleRate : 0.0; }

juce::String upperBaseName (const juce::File& file) { return file.getFileNameWithoutExtension().toUpperCase(); }
} // namespace

juce::File MainComponent::getSetsFolder() const { return ks::getSetsFolder(); }
juce::File MainComponent::getProjectsFolder() const { return ks::getProjectsFolder(); }

//======================================================================================================
void MainComponent::wireSetView()
{
    // Tab 1 is the set and any other index is the single song, matching the index refreshSetView()
    // works out.
    tabs.onChange = [this] (int index) { setSetTab (index == 1); };
    setMenuButton.onClick = [this] { showSetMenu(); };
    setBackButton.onClick = [this] { setSetTab (true); };

    auto& strip = setView.strip;
    strip.onCardMenu = [this] (int song, juce::Rectangle<int>) { openSetSongPanel (song); };
    strip.onMove = [this] (int from, int to) { moveSetSong (from, to); };
    strip.onAdd = [this] { chooseSongsForSet(); };

    // The stored mode is applied before the handler is attached, so restoring it can't write the
    // setting back.
    setView.bar.setTimeMode (settings->getIntValue ("setTimeMode", 0));
    setView.bar.onTimeModeChanged = [this] (int mode) { settings->setValue ("setTimeMode", mode); };
    setView.stopButton.onClick = [this] { stopSet(); };
    // Chip and switch share this one handler, so the member, the stored setting and both controls
    // change together whichever is clicked.
    const auto flipAutoNext = [this] {
        setAutoNext = ! setAutoNext;
        settings->setValue ("setAutoNext", setAutoNext);
        setView.setAutoNext (setAutoNext);
    };
    setView.autoNextChip.onClick = flipAutoNext;
    setView.autoNextSwitch.onClick = flipAutoNext;
    setView.setAutoNext (setAutoNext);
    wireSetPlay();
}

// Brings back the set of the last session. The path is checked first, so a file that has since
// gone leaves the empty set without an error message.
void MainComponent::restoreSet()
{
    const auto path = settings->getValue ("setFile");
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && Platform::isRegularFile (juce::File (path)))
        openSet (juce::File (path));
    if (! set.songs.empty())
    {
        // Must come after openSet(), which resets setCurrent to -1. The stored index is limited to
        // the songs present: with 5 songs, 7 becomes 4 and -3 becomes -1, meaning no current song.
        const auto stored = settings->getIntValue ("setCur", -1);
        setCurrent = stored < -1 ? -1 : juce::jmin (stored, (int) set.songs.size() - 1);
    }
}

//======================================================================================================
// The set menu.
void MainComponent::showSetMenu()
{
    const auto files = setFilesIn (getSetsFolder(), true);
    juce::PopupMenu open;
    for (int i = 0; i < files.size(); ++i)
        open.addItem (openSetBaseId + i, files[i].getFileNameWithoutExtension(), true, files[i].getFullPathName() == setFile);
    juce::PopupMenu pauses;
    // A pause outside these four choices ticks none of them, but the submenu title still shows its
    // real value.
    for (int v : { 0, 2, 5, 10 })
        pauses.addItem (pauseBaseId + v, juce::String (v) + " s", true, v == set.pause);

    juce::PopupMenu menu;
    menu.addItem (1, "New set" + kEllipsis);
    menu.addSubMenu ("Open set", open, ! files.isEmpty());
    menu.addItem (2, "Rename" + kEllipsis, set.name.isNotEmpty());
    // A set whose file isn't on disk can't be deleted from here, for instance one whose first
    // write failed.
    menu.addItem (3, "Delete set" + kEllipsis, setFile.isNotEmpty() && juce::File (setFile).existsAsFile());
    menu.addSeparator();
    menu.addItem (4, "Add songs" + kEllipsis);
    menu.addSubMenu ("Pause between songs: " + juce::String (set.pause) + " s", pauses);
    menu.addSeparator();
    menu.addItem (5, "Show sets folder");
    // The file list is captured by value, so the chosen id still points into the list that was
    // shown even if the folder changes while the menu is open. The weak pointer guards against the
    // component being gone by then.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&setMenuButton),
                        [this, weak = std::weak_ptr<bool> (alive), files] (int result) {
                            if (weak.lock() != nullptr)
                                handleSetMenuResult (result, files);
                        });
}

// Turns a menu id into an action. A dismissed menu gives 0, which matches no branch. The ranges
// are tested from the top down: 1003 is also above pauseBaseId, so the test for openSetBaseId has
// to come first. 1003 opens files[3], and 205 sets a pause of 5 seconds.
void MainComponent::handleSetMenuResult (int result, const juce::Array<juce::File>& files)
{
    if (result == 1)
        showSetNameDialog ("NEW SET", uniqueSetName ("New set"), [this] (const juce::String& name) { newSet (name); });
    else if (result == 2)
        showSetNameDialog ("RENAME SET", set.name, [this] (const juce::String& name) { renameSet (name); });
    else if (result == 3)
        confirmDeleteSet();
    else if (result == 4)
        chooseSongsForSet();
    else if (result == 5)
    {
        // The folder may not exist before the first set is written, so it is created before it is
        // shown.
        const auto folder = getSetsFolder();
        folder.createDirectory();
        Platform::openFile (folder);
    }
    else if (result >= openSetBaseId)
    {
        if (result - openSetBaseId < files.size())
            openSet (files[result - openSetBaseId]);
    }
    else if (result >= pauseBaseId)
    {
        set.pause = juce::jlimit (0, 60, result - pauseBaseId);
        setChanged();
    }
}

// Shared by new and rename, which differ in title, proposed name and the action run with the
// result. Both callbacks are posted to the message loop, so the overlay isn't closed while the
// dialog inside it is still running its own callback.
void MainComponent::showSetNameDialog (const juce::String& title, const juce::String& proposal,
                                       std::function<void (const juce::String&)> onName)
{
    auto dialog = std::make_unique<NameDialog> (title, proposal, "Sets are saved automatically with every change.", "OK", nullptr);
    const auto weak = std::weak_ptr<bool> (alive);
    dialog->onCancel = [this, weak] {
        juce::MessageManager::callAsync ([this, weak] {
            if (weak.lock() != nullptr)
                closeOverlay();
        });
    };
    dialog->onResult = [this, weak, onName] (const juce::String& name) {
        juce::MessageManager::callAsync ([this, weak, onName, name] {
            if (weak.lock() == nullptr)
                return;
            // Closed before onName runs, because renameSet() may show a message of its own that
            // must not be closed again here.
            closeOverlay();
            onName (name);
        });
    };
    showInOverlay (std::move (dialog), { 230, 140, 460, 196 }, true, false);
}

void MainComponent::confirmDeleteSet()
{
    auto dialog = std::make_unique<MessageDialog> ("DELETE SET", "Delete the set " + set.name + "? The audio files and projects stay.",
                                                   juce::StringArray { "CANCEL", "DELETE" });
    // Passes on either button: 0 is CANCEL and 1 is DELETE. deleteCurrentSet() closes the dialog
    // in both cases and goes on only for 1.
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive)] (int button) {
        juce::MessageManager::callAsync ([this, weak, button] {
            if (weak.lock() != nullptr)
                deleteCurrentSet (button);
        });
    };
    showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

//======================================================================================================
// New, open, rename, delete.
juce::String MainComponent::uniqueSetName (const juce::String& name) const
{
    // Names are compared by the file they would get, not by their text, so two names that lead to
    // the same file count as the same.
    const auto fileOf = [this] (const juce::String& n) { return getSetsFolder().getChildFile (setFileFor (n).getFileName()); };
    if (! fileOf (name).exists())
        return name;
    // Counting starts at 2: with "New set" and "New set 2" taken, the result is "New set 3".
    for (int i = 2; i <= 999; ++i)
        if (! fileOf (name + " " + juce::String (i)).exists())
            return name + " " + juce::String (i);
    return name;
}

// Replaces the current set with an empty one and writes it at once, so it has a file from the
// start.
void MainComponent::newSet (const juce::String& name)
{
    // Has to run before the set is replaced, since it copies the loaded song's latest settings
    // into the outgoing set and saves them to that set's file.
    storeCurrentSetSong();
    if (setUnwritten)
        writeSet();  // the outgoing set's last change, when it can be written now
    set = Set();
    set.name = uniqueSetName (name.isNotEmpty() ? name : juce::String ("New set"));
    // An empty path makes writeSet() pick a new file from the name. With the old path left in
    // place, the empty set would overwrite the previous one.
    setFile = {};
    setUnwritten = false;
    setCurrent = setPending = -1;
    setSongLoad = -1;
    setPlaying = false;
    writeSet();
    ++setChangeCount;
    refreshSetView();
}

// Reads the file before touching anything, so an unreadable one leaves the current set as it was
// and only shows a message.
void MainComponent::openSet (const juce::File& file)
{
    auto read = Platform::isRegularFile (file) ? readSetFile (file) : std::nullopt;
    if (! read.has_value())
    {
        showMessage ("CAN'T OPEN THE SET", file.getFileName() + " isn't a Kestrolin set.");
        return;
    }

    storeCurrentSetSong();
    if (setUnwritten)
        writeSet();

    set = std::move (*read);
    setFile = file.getFullPathName();
    setUnwritten = false;
    // The indexes belong to the old list and would point at unrelated songs in the new one.
    // Clearing setSongLoad also stops a song loaded for the old set from counting as one of this
    // set.
    setCurrent = setPending = -1;
    setSongLoad = -1;
    setPlaying = false;
    settings->setValue ("setFile", setFile);
    Log::write ("Set opened: " + set.name + " (" + juce::String ((int) set.songs.size()) + " songs)");

    // Fills in missing beat grids in the background. Songs whose file is absent are passed over
    // and stay in the set.
    for (const auto& song : set.songs)
        if (! hasGrid (song.settings) && fileExists (song.settings.file))
            analyseSetSong (song.settings.file.getFullPathName());

    ++setChangeCount;
    refreshSetView();
}

void MainComponent::renameSet (const juce::String& name)
{
    const auto target = getSetsFolder().getChildFile (setFileFor (name).getFileName());
    // The set's own file counts as free, so a new name that leads to the same file is accepted.
    const bool free = target.getFullPathName() == setFile || target.getFullPathName().isEmpty() || ! target.exists();
    if (! free)
    {
        showMessage ("NAME IN USE", "There is already a set called " + name + ".");
        return;
    }
    // A set that isn't on disk yet has nothing to move. setChanged() below then writes it under
    // the new path.
    if (setFile.isNotEmpty() && juce::File (setFile).existsAsFile() && juce::File (setFile) != target)
        juce::File (setFile).moveFileTo (target);
    setFile = target.getFullPathName();
    set.name = name;
    setChanged();
    refreshSetView();
}

// Runs for either button of the confirmation. After a deletion another set from the folder takes
// over, or a new one when none is left.
void MainComponent::deleteCurrentSet (int buttonIndex)
{
    closeOverlay();
    if (buttonIndex != 1)
        return;

    // Playback stops while the indexes still describe the set that is about to go.
    stopSet();
    if (setFile.isNotEmpty())
        juce::File (setFile).deleteFile();
    Log::write ("Set deleted: " + set.name);
    // The deleted set is gone: nothing of it may be stored or written again.
    setCurrent = setPending = -1;
    setSongLoad = -1;
    // openSet() and newSet() both begin by storing the current song and retrying a failed write.
    // With no current song and this flag cleared both steps do nothing, so the deleted file isn't
    // created again.
    setUnwritten = false;
    setFile = {};

    const auto files = setFilesIn (getSetsFolder(), false);
    if (! files.isEmpty())
        openSet (files[0]);
    else
        newSet ("New set");
}

//======================================================================================================
// Songs in, and the file.
void MainComponent::chooseSongsForSet()
{
    // Starts in the folder of the first entry in the recent list, or in the music folder when that
    // list is empty.
    juce::File start;
    if (! songs.getRecentFiles().isEmpty())
        start = juce::File (songs.getRecentFiles()[0]).getParentDirectory();
    else
        start = Platform::musicFolder();

    fileChooser = std::make_unique<juce::FileChooser> ("Add songs to the set", start,
                                                       "*.wav;*.aif;*.aiff;*.mp3;*.m4a;*.aac;*.flac;*.ogg;*.caf", false);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [this, weak = std::weak_ptr<bool> (alive)] (const juce::FileChooser& chooser) {
                                  if (weak.lock() == nullptr)
                                      return;
                                  const auto files = chooser.getResults();
                                  if (! files.isEmpty())
                                      addSongsToSet (files);
                              });
}

// Appends the files that exist and have a readable audio extension, and skips the others without a
// message. A file already in the set is added again as its own entry.
void MainComponent::addSongsToSet (const juce::Array<juce::File>& files)
{
    int added = 0;
    // Holds the loaded song for the whole loop, so its file and length stay valid while files are
    // compared.
    const auto held = engine.player.getSong();
    for (const auto& file : files)
    {
        const auto ext = droppedFileExtension (file.getFullPathName());
        if (! Platform::isRegularFile (file) || ext.isEmpty() || audioFormatManager.findFormatForFileExtension (ext) == nullptr)
            continue;

        SetSong song;
        song.settings.file = file;
        // The song already loaded brings its current settings along, such as its beat grid. While
        // a load is running this is skipped, as the settings might not belong to the song held
        // here.
        if (held != nullptr && held->file == file && ! songs.isLoading())
        {
            song.settings = songs.getPlaybackSettings();
            // Position and loop belong to the practice session, so an entry in the set starts
            // without them. storeCurrentSetSong() clears the same two.
            song.settings.position = 0.0;
            song.settings.loop = false;
            // Back to original seconds: 250 s of audio loaded at speed 0.8 is a song of 200 s.
            song.length = songSeconds (*held) * songs.getSpeed();
        }
        else if (std::unique_ptr<juce::AudioFormatReader> reader { audioFormatManager.createReaderFor (file) };
                 reader != nullptr && reader->sampleRate > 0.0)
            song.length = (double) reader->lengthInSamples / reader->sampleRate;

        set.songs.push_back (song);
        ++added;
        if (! hasGrid (song.settings))
            analyseSetSong (file.getFullPathName());
    }
    if (added == 0)
        return;

    // The name must be there before writeSet(), which derives the file name from it when the set
    // has no file yet.
    if (set.name.isEmpty())
        set.name = uniqueSetName ("New set");
    Log::write ("Set: added " + juce::String (added) + " songs");
    ++setChangeCount;
    writeSet();
    updateSetStatus (true);
    if (setTab)
        repaint (20, 64, 880, 32);
    setView.strip.scrollToCard ((int) set.songs.size());
    refreshSetView();
}

// Saves the whole set. The path is chosen at the first write and then kept, so later writes go to
// the same file. A failure only raises setUnwritten, and setTick() tries again about once a
// second.
void MainComponent::writeSet()
{
    if (setFile.isEmpty())
        setFile = getSetsFolder().getChildFile (setFileFor (uniqueSetName (set.name.isNotEmpty() ? set.name : juce::String ("New set"))).getFileName())
                      .getFullPathName();
    const juce::File file (setFile);
    file.getParentDirectory().createDirectory();
    if (set.writeToFile (file))
        setUnwritten = false;
    else
    {
        // Logged once until a write succeeds; the periodic store and the shutdown try again.
        if (! setUnwritten)
            Log::write ("Set: can't write " + setFile);
        setUnwritten = true;
    }
    settings->setValue ("setFile", setFile);
}

// The common end of an edit: call it after changing the set, so the file, the counter and the view
// agree. It doesn't lay out the controls again, so edits that change the name, the number or the
// order of songs call refreshSetView() as well.
void MainComponent::setChanged()
{
    ++setChangeCount;
    writeSet();
    updateSetStatus (true);
    if (setTab)
        repaint (20, 64, 880, 32);
}

//======================================================================================================
// The view.
void MainComponent::setSetTab (bool showSet)
{
    // Changes made on the song tab are taken into the set before the set view shows it.
    if (showSet)
        storeCurrentSetSong();
    setTab = showSet;
    settings->setValue ("setTab", setTab);
    closeOverlay();
    refreshSetView();
}

// Brings every control in line with the chosen tab and the set. It can be called at any time,
// since it works from the current state and not from what changed.
void MainComponent::refreshSetView()
{
    const bool song = ! setTab;
    for (auto* c : std::initializer_list<juce::Component*> { &waveform, &toStartButton, &playButton, &stopButton, &loopButton,
                                                              &returnButton, &songButton, &speedKeyChip, &tempoChip,
                                                              &countInButton, &clickButton, &countInSettingsButton, &takeButton })
        c->setVisible (song);
    if (! song)
        clearTakeButton.setVisible (false);
    setView.setVisible (setTab);
    setMenuButton.setVisible (setTab);

    // The take controls are worked out again from scratch.
    lastTakeCount = -1;
    lastTakeButtonState = -1;
    if (song)
        refreshTakeState();

    const auto index = setTab ? 1 : 0;
    // The selection is assigned directly, which also covers a tab change that didn't come from a
    // click on the tabs.
    if (tabs.selected != index)
    {
        tabs.selected = index;
        tabs.repaint();
    }

    // The way back to the set is offered only while the loaded song is the set's current one. For
    // the second of seven songs the button shows 2/7.
    const bool back = ! setTab && isSetSongLoaded (setCurrent);
    setBackButton.setVisible (back);
    if (back)
        setBackButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80  SET")) + kDotSeparator + juce::String (setCurrent + 1)
                                     + "/" + juce::String ((int) set.songs.size()) + "  " + set.name);
    setMenuButton.setButtonText (set.name.isNotEmpty() ? set.name : juce::String ("New set"));

    resized();
    updateSetStatus (true);
    repaint (20, 64, 880, 150);
}

// True when the player holds this entry's file and it came from the load the set started. A load
// still running gives false, and so does an index out of range, so callers may pass -1.
bool MainComponent::isSetSongLoaded (int index) const
{
    if (index < 0 || index >= (int) set.songs.size() || songs.isLoading())
        return false;
    const auto song = engine.player.getSong();
    // Only the load the set started counts: the same file opened from the recent list is not the set's.
    return song != nullptr && setSongLoad == songs.getGeneration()
        && song->file.getFullPathName() == set.songs[(size_t) index].settings.file.getFullPathName();
}

// Collects what the set view shows from the set, the player and the pending start. It changes
// nothing, so the tick can call it freely.
SetStatus MainComponent::buildSetStatus() const
{
    SetStatus s;
    // Points at the member itself. Other sets are assigned into that same object, so the pointer
    // kept in lastSetStatus stays valid.
    s.set = &set;
    const auto c = setCurrent;
    s.currentSong = c;
    const auto n = (int) set.songs.size();
    const bool valid = c >= 0 && c < n;
    const bool loaded = isSetSongLoaded (c);
    const auto& player = engine.player;
    // Player positions count seconds of the loaded audio. Multiplying by the speed gives original
    // seconds, and dividing goes the other way. A speed of 0 is read as 1 to keep the divisions
    // defined.
    const auto speed = songs.getSpeed() > 0.0 ? songs.getSpeed() : 1.0;
    const auto t = player.getDisplayPosition();  // seconds of the loaded audio

    if (loaded)
    {
        const auto& song = set.songs[(size_t) c];
        const auto start = std::max (song.settings.songStart, 0.0);
        const auto playable = song.length - start;
        // With a song start of 10 s, a length of 210 s and speed 0.5, position 120 is original
        // second 60, so 50 of 200 playable seconds give 0.25. The lower limit of 0.001 avoids
        // dividing by zero.
        s.progress = juce::jlimit (0.0, 1.0, (t * speed - start) / std::max (playable, 0.001));
    }
    // A song waiting to start counts as playing, so the set doesn't look stopped during the pause
    // between songs.
    s.playing = setPending >= 0 || (loaded && player.playIntent.load());

    if (valid)
    {
        const auto& song = set.songs[(size_t) c];
        // Elapsed time is measured over the whole set: the songs before the current one, then the
        // progress within it.
        const auto base = set.durationOfFirst (c);
        // While waiting, the time runs up to the song's start: with a base of 300 s and 4 s to go
        // it shows 296.
        if (setPending == c)
            s.elapsed = std::max (base - std::max ((setStartAtMs - juce::Time::getMillisecondCounterHiRes()) / 1000.0, 0.0), 0.0);
        else if (loaded && player.inCountIn.load())
        {
            // Beats count from 1, so the first adds nothing. At 120 bpm a beat lasts 0.5 s and
            // beat 3 adds 1.0 s. Without a tempo 0.5 s is assumed.
            const auto bpm = song.playbackTempoAtStart();
            const auto beat = bpm > 0.0 ? 60.0 / bpm : 0.5;
            s.elapsed = base + std::max (player.publishedCountInBeat.load() - 1, 0) * beat;
        }
        else if (loaded)
        {
            // The count-in is added once the song itself runs or has been stopped part way. A
            // stopped player within 0.05 s of the start still shows the base, so resting there
            // doesn't add a count-in that wasn't played.
            const auto startAudio = std::max (song.settings.songStart, 0.0) / speed;
            s.elapsed = (player.playIntent.load() || t > startAudio + 0.05) ? base + song.countInSeconds() + std::max (t - startAudio, 0.0)
                                                                             : base;
        }
        else
            s.elapsed = base;
    }
    s.analysing = setAnalysesQueued;

    if (loaded)
    {
        s.countingIn = player.inCountIn.load();
        s.countInBeat = s.countingIn ? player.publishedCountInBeat.load() : 0;
        s.pickUpPlaying = s.countingIn && player.songInCountIn.load();
        const auto grid = player.getBeatGrid();
        s.beatsPerBar = grid != nullptr ? grid->beatsPerBar : 4;
        // Needs a usable grid, since the bar number is worked out from the beat the count-in leads
        // to and the song start.
        if (s.countingIn && grid != nullptr && grid->beats.size() >= 2)
            s.thenBarText = "THEN BAR " + juce::String (grid->getBarNumber (player.countInDownbeat.load(), player.songStart.load()));
    }
    if (setPending >= 0 && setPending < n)
    {
        s.gettingReady = true;
        s.getReadyText = "GET READY" + kDotSeparator + upperBaseName (set.songs[(size_t) setPending].settings.file);
    }
    // Each missing sound is listed once, however many songs use it.
    for (const auto& song : set.songs)
        if (song.sound.isNotEmpty() && ! s.missingSounds.contains (song.sound)
            && ! Platform::isRegularFile (getProjectsFolder().getChildFile (projectFileFor (song.sound).getFileName())))
            s.missingSounds.add (song.sound);
    return s;
}

// Passes a new status to the view only when something visible changed or force is set, so the tick
// can call it often without repainting each time.
void MainComponent::updateSetStatus (bool force)
{
    auto s = buildSetStatus();
    const auto& last = lastSetStatus;
    // The comparison is with the status last shown, not the last one built, so small steps add up
    // until they pass the limit. At normal speed the 0.25 s limit on elapsed time lets through
    // about four updates a second.
    if (! force && setChangeCount == setStatusCount && s.currentSong == last.currentSong && s.playing == last.playing
        && s.countingIn == last.countingIn && s.countInBeat == last.countInBeat && s.gettingReady == last.gettingReady
        && s.pickUpPlaying == last.pickUpPlaying && std::abs (s.progress - last.progress) <= 0.002
        && std::abs (s.elapsed - last.elapsed) <= 0.25 && s.analysing == last.analysing && s.thenBarText == last.thenBarText)
        return;
    lastSetStatus = std::move (s);
    setStatusCount = setChangeCount;
    setView.setStatus (lastSetStatus);
    setView.setAutoNext (setAutoNext);
    if (setTab)
        repaint (20, 64, 880, 32);
}

//======================================================================================================
// The current song's settings, playback and the tick.
void MainComponent::storeCurrentSetSong()
{
    if (! isSetSongLoaded (setCurrent))
        return;
    auto& stored = set.songs[(size_t) setCurrent];
    auto captured = songs.getPlaybackSettings();
    captured.position = 0.0;
    captured.loop = false;
    // In set mode the entry keeps its own returnOnStop, and the player's value isn't taken over.
    if (inSetMode)
        captured.returnOnStop = stored.settings.returnOnStop;

    // Two settings count as equal when they would be saved as the same XML. Without this
    // comparison the store from the tick would write the file every second.
    const auto text = [] (const PlaybackSettings& p) {
        juce::XmlElement e ("P");
        p.writeToXml (e);
        return e.toString();
    };
    bool changed = false;
    if (text (stored.settings) != text (captured))
    {
        stored.settings = captured;
        changed = true;
    }
    if (const auto song = engine.player.getSong())
    {
        // The loaded length is turned back into original seconds, so a change of speed alone
        // doesn't alter it beyond rounding. The 0.01 s tolerance absorbs that rounding.
        const auto length = songSeconds (*song) * songs.getSpeed();
        if (std::abs (length - stored.length) > 0.01)
        {
            stored.length = length;
            changed = true;
        }
    }
    if (changed)
        setChanged();
}

void MainComponent::storeSetSongIfChanged()
{
    storeCurrentSetSong();
    if (setUnwritten)
        writeSet();
}

// Clears the pending song as well as stopping the player, so a song waiting out its pause is no
// longer due to start.
void MainComponent::stopSet()
{
    engine.player.stopAndReturn();
    setPending = -1;
    setPlaying = false;
    updateSetStatus (true);
}

void MainComponent::setTick()
{
    setPlayTick();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Storing compares settings as text and may write a file, so it runs about once a second and
    // not on every tick.
    if (now - lastSetStoreMs > 1000.0)
    {
        lastSetStoreMs = now;
        storeCurrentSetSong();
        if (setUnwritten)
            writeSet();
        // Notices when the loaded song starts or stops being the set's current one while the song
        // tab is open, and shows or hides the way back.
        if (! setTab && setBackButton.isVisible() != isSetSongLoaded (setCurrent))
            refreshSetView();
    }
    if (setTab)
        updateSetStatus (false);
}

//======================================================================================================
// Tempo analysis of set songs, on the set pool at 48000 Hz.
void MainComponent::analyseSetSong (const juce::String& file)
{
    // The list does two jobs: it keeps a file from being queued twice, and it feeds the analysing
    // display. applySetAnalysis() takes the entry out again, also when loading failed.
    if (setAnalysesQueued.contains (file))
        return;
    setAnalysesQueued.add (file);
    // The job works on its captured copies and leaves the component alone. Members are touched
    // only in the posted call, on the message thread and after the weak pointer shows the
    // component still exists. The cancel flag is checked after each long step so that shutting
    // down needn't wait for the rest.
    setPool.addJob ([this, file, cancel = setCancel, weak = std::weak_ptr<bool> (alive), formats = &audioFormatManager] {
        if (cancel->load())
            return;
        juce::String error;
        std::shared_ptr<const Song> song = ks::loadSong (juce::File (file), *formats, 48000.0, error, cancel.get());
        if (cancel->load())
            return;
        std::shared_ptr<const BeatAnalysis> analysis;
        if (song != nullptr)
        {
            analysis = std::make_shared<const BeatAnalysis> (analyseBeats (song->audio, song->sampleRate, cancel.get()));
            if (cancel->load())
                return;
        }
        const auto length = song != nullptr ? song->audio.getNumSamples() / 48000.0 : 0.0;
        const auto start = song != nullptr ? song->songStart : 0.0;
        // Posted even when the song couldn't be loaded, with no analysis and a length of 0, so the
        // file doesn't stay listed as being analysed.
        juce::MessageManager::callAsync ([this, weak, file, analysis, length, start] {
            if (weak.lock() != nullptr)
                applySetAnalysis (file, analysis, length, start);
        });
    });
}

// Finds the songs by path and not by index, since the set may have been reordered or replaced
// while the job ran. Every entry with this file gets the result.
void MainComponent::applySetAnalysis (const juce::String& file, std::shared_ptr<const BeatAnalysis> analysis, double length,
                                      double songStart)
{
    setAnalysesQueued.removeString (file);
    bool matched = false;
    for (int i = 0; i < (int) set.songs.size(); ++i)
    {
        auto& song = set.songs[(size_t) i];
        if (song.settings.file.getFullPathName() != file)
            continue;
        matched = true;
        // A failed load reports 0, and the length known so far is then kept.
        if (length > 0.0)
            song.length = length;
        // A grid that arrived in the meantime wins over the analysis, so the user's own
        // corrections aren't overwritten.
        if (! hasGrid (song.settings) && analysis != nullptr && analysis->grid.beats.size() >= 2)
        {
            song.settings.grid = std::make_shared<const BeatGrid> (analysis->grid);
            // A negative song start means none was set. A start that is already there is kept.
            if (song.settings.songStart < 0.0)
                song.settings.songStart = songStart;
            const auto playerGrid = engine.player.getBeatGrid();
            // The loaded song gets the new grid too if the player has none of its own. It is
            // scaled first, because the set stores original times and the player holds audio at
            // the current speed.
            if (isSetSongLoaded (i) && (playerGrid == nullptr || playerGrid->beats.size() < 2))
            {
                songs.setBeatGrid (songs.scaledGrid (song.settings.grid));
                songs.analysisSuperseded();
            }
        }
    }
    if (matched)
        setChanged();
    else
        updateSetStatus (true);
}

//======================================================================================================
// Editing songs.
void MainComponent::openSetSongPanel (int index)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    const auto& song = set.songs[(size_t) index];
    const bool soundMissing = song.sound.isNotEmpty()
                           && ! Platform::isRegularFile (getProjectsFolder().getChildFile (projectFileFor (song.sound).getFileName()));
    auto panel = std::make_unique<SetSongPanel> (set, index, soundMissing);
    panel->onCountIn = [this, index] (int bars) { setSongCountIn (index, bars); };
    panel->onStopAfter = [this, index] (bool stop) { setSongStopAfter (index, stop); };
    panel->onPause = [this, index] (int seconds) { setSongPause (index, seconds); };
    panel->onShiftBarOne = [this, index] (int delta) { shiftSetSongBarOne (index, delta); };
    panel->onTempoScale = [this, index] (int direction) { scaleSetSongTempo (index, direction); };
    panel->onBeatsPerBar = [this, index] (int beats) { setSetSongBeatsPerBar (index, beats); };
    // Posted, because removeSetSong() closes the overlay that holds this panel, and the panel's
    // callback should have returned by then.
    panel->onRemove = [this, index, weak = std::weak_ptr<bool> (alive)] {
        juce::MessageManager::callAsync ([this, index, weak] {
            if (weak.lock() != nullptr)
                removeSetSong (index);
        });
    };
    wireSetSongPanelPlay (*panel, index);

    const auto& strip = setView.strip;
    // Lines the panel up with its card, after scrolling. The limits keep its 300 pixels between x
    // 24 and 896.
    const auto x = juce::jlimit (24, 596, index * SongStrip::cardStep - juce::roundToInt (strip.getScroll()) + strip.getX() + setView.getX());
    const auto y = setView.getY() + strip.getY() + 76;
    showInOverlay (std::move (panel), { x, y, 300, 366 }, false, true);
}

// 0 bars switches the count-in off but leaves the number of bars alone, so the last choice isn't
// lost. A loaded song is changed in the player too, so that player and set agree.
void MainComponent::setSongCountIn (int index, int bars)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    auto& s = set.songs[(size_t) index].settings;
    s.countInOn = bars > 0;
    if (bars > 0)
        s.countInBars = bars;
    if (isSetSongLoaded (index))
    {
        engine.player.countInOn = s.countInOn;
        engine.player.countInBars = s.countInBars;
        refreshDisplays();
    }
    setChanged();
}

void MainComponent::setSongStopAfter (int index, bool stop)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    set.songs[(size_t) index].stopAfter = stop;
    setChanged();
}

void MainComponent::setSongPause (int index, int seconds)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    // Any negative value is stored as -1, and 90 becomes 60.
    set.songs[(size_t) index].pauseAfter = seconds < 0 ? -1 : juce::jmin (seconds, 60);
    setChanged();
}

void MainComponent::shiftSetSongBarOne (int index, int delta)
{
    setSongGridChanged (index, [delta] (const BeatGrid& g) { return g.shifted (delta); });
}

void MainComponent::scaleSetSongTempo (int index, int direction)
{
    setSongGridChanged (index, [direction] (const BeatGrid& g) { return direction < 0 ? g.halfTempo() : g.doubleTempo(); });
}

// Grids are shared as const, so the change is made on a copy, which is updated before it is handed
// back.
void MainComponent::setSetSongBeatsPerBar (int index, int beatsPerBar)
{
    setSongGridChanged (index, [beatsPerBar] (const BeatGrid& g) {
        auto copy = g;
        copy.beatsPerBar = beatsPerBar;
        copy.update();
        return copy;
    });
}

// Common path for the bar, tempo and beat edits. The transform yields a new grid that replaces the
// stored one, so anyone still holding the old grid keeps an unchanged object. Songs without a
// usable grid are left alone.
void MainComponent::setSongGridChanged (int index, const std::function<BeatGrid (const BeatGrid&)>& transform)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    auto& song = set.songs[(size_t) index];
    if (! hasGrid (song.settings))
        return;
    song.settings.grid = std::make_shared<const BeatGrid> (transform (*song.settings.grid));
    if (isSetSongLoaded (index))
        songs.setBeatGrid (songs.scaledGrid (song.settings.grid));
    // The overlay may hold some other dialog, hence the cast. An open song panel shows the new
    // tempo without being rebuilt.
    if (overlay != nullptr)
        if (auto* panel = dynamic_cast<SetSongPanel*> (overlay->getContent()))
            panel->refreshTempo (song);
    setChanged();
}

void MainComponent::removeSetSong (int index)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    closeOverlay();
    if (setPending == index)
        setPending = -1;
    // Playback is stopped before the index is cleared. After that no song is current, even if
    // another one moves into the gap.
    if (setCurrent == index)
    {
        if (setPlaying)
            stopSet();
        setCurrent = -1;
        setSongLoad = -1;
    }
    // Songs after the gap move down by one: with song 3 current, removing song 1 makes it 2. An
    // index of -1 is never above the removed one and stays as it is.
    if (index < setCurrent)
        --setCurrent;
    if (index < setPending)
        --setPending;
    set.songs.erase (set.songs.begin() + index);
    setChanged();
    refreshSetView();
}

// Here to is the index the song has after the move. Moves to the same place or outside the list
// are ignored.
void MainComponent::moveSetSong (int from, int to)
{
    const auto n = (int) set.songs.size();
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    set.moveSong (from, to);
    // Makes an index follow its song. Moving 1 to 3 sends 1 to 3, 2 to 1 and 3 to 2, while 0 and 4
    // stay. Moving 3 to 1 shifts 1 and 2 up instead. Negative values mean no song and pass
    // through.
    const auto remap = [from, to] (int x) {
        if (x < 0)
            return x;
        if (x == from)
            return to;
        if (from < to && x > from && x <= to)
            return x - 1;
        if (to < from && x >= to && x < from)
            return x + 1;
        return x;
    };
    setCurrent = remap (setCurrent);
    setPending = remap (setPending);
    settings->setValue ("setCur", setCurrent);
    setChanged();
    refreshSetView();
}
} // namespace ks
