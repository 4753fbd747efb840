/*
 * Keeps a list of songs for a performance, edits and saves it, and plays it song by song. Clicks
 * enter through the callbacks that wireView connects; an edit changes the set and ends in
 * setChanged, which writes the file and redraws. Playing goes through playSetSong, which loads a
 * song and leaves a pending start that playTick carries out later. Decoding and tempo analysis run
 * on a pool and come back as messages, dropped when their cancel token is raised or the flow is
 * gone. setCurrent, setPending and setSongLoad tie the set to the player, so storeCurrentSetSong
 * has to run before any of them moves to another song.
 */
#include "ui/flows/SetFlow.h"

#include <deque>
#include <mutex>

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "platform/OpenExternally.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

namespace ks
{
namespace
{
constexpr int openSetBaseId = 1000;  // far from the pause ids 200 + s, however many sets there are
// A pause travels as this base plus its seconds, so 5 s is id 205.
constexpr int pauseBaseId = 200;

// A null grid and one with fewer than two beats both count as no grid: such a song is queued for
// analysis, and the grid edits leave it alone.
bool hasGrid (const PlaybackSettings& s) { return s.grid != nullptr && s.grid->beats.size() >= 2; }

// An empty path, as in an entry without a file, is refused before the disk is asked.
bool fileExists (const juce::File& f) { return f.getFullPathName().isNotEmpty() && Platform::isRegularFile (f); }

// The set files directly in the folder; sorted when the menu lists them, as the folder gives them else.
juce::Array<juce::File> setFilesIn (const juce::File& folder, bool sorted)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*" + setFileExtension());
    if (sorted)
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return fileBaseNameLess (a, b); });
    return files;
}

// Seconds of the audio as loaded, or 0 without a sample rate. Loaded audio is already stretched by
// the practice speed, so callers multiply by the speed to get the song's own length: 250 s loaded
// at speed 0.8 is a song of 200 s.
double songSeconds (const Song& song) { return song.sampleRate > 0 ? song.audio.getNumSamples() / song.sampleRate : 0.0; }

juce::String upperBaseName (const juce::File& file) { return file.getFileNameWithoutExtension().toUpperCase(); }

// The clock setStartAtMs is kept in; buildSetStatus reads the same counter to work out how much of
// a pause is left.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

bool raised (const std::shared_ptr<std::atomic<bool>>& token) { return token->load(); }
} // namespace

// What the set pool runs next: each pool job takes the first task, so a task put first jumps the queue.
struct SetFlow::WorkQueue
{
    // Guards tasks, which queueWork fills and the pool's jobs empty. It is held just for the push
    // or the pop, not while a task runs.
    std::mutex lock;
    std::deque<std::function<void()>> tasks;
};

// Gives the place after the song at index is taken out: a position on that song becomes -1, one
// behind it moves down by one. With current 3 and pending 4, removing 1 gives 2 and 3; removing 3
// gives -1 and 3. A position just set to -1 is not lowered again, since index is not negative.
SetPlace SetPlace::removed (int index) const
{
    auto p = *this;
    if (p.pending == index)
        p.pending = -1;
    if (p.current == index)
        p.current = -1;
    if (index < p.current)
        --p.current;
    if (index < p.pending)
        --p.pending;
    return p;
}

// Gives the place after a song has moved, so that both positions stay on the songs they were on.
// Moving 1 to 3 turns 1 into 3, 2 into 1 and 3 into 2; moving 3 to 1 turns 3 into 1, 1 into 2 and
// 2 into 3. Positions outside the range, and -1 for none, stay.
SetPlace SetPlace::moved (int from, int to) const
{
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
    return { remap (current), remap (pending) };
}

// The set's own widgets are added hidden, and refreshSetView shows them as the tab asks. The
// stored auto-next choice is read before wireView, which hands it to the view.
SetFlow::SetFlow (Host h)
    : host (std::move (h)), work (std::make_shared<WorkQueue>())
{
    auto& screen = host.screen;
    screen.addAndMakeVisible (tabs);
    setStyle (setMenuButton, "pick", 0, 12.0f, false);
    setStyle (setBackButton, "pick", 0, 11.5f, false);
    screen.addChildComponent (setMenuButton);
    screen.addChildComponent (setBackButton);
    screen.addChildComponent (setView);
    setAutoNext = host.settings.getBoolValue ("setAutoNext", true);
    wireView();
}

SetFlow::~SetFlow() { shutdown(); }

// Cancels first and waits afterwards, so that running jobs can leave at their next token check;
// the wait ends after 4 seconds at the latest.
void SetFlow::shutdown()
{
    stopJobs();
    waitForJobs (juce::Time::getMillisecondCounter() + 4000);
}

// Cancels without waiting, so a caller can do other work between this and waitForJobs.
void SetFlow::stopJobs()
{
    cancelSetWork();
    setPool.stop();
}

// Adds one task and one pool job. The job is not tied to its task: it takes whatever is in front
// when it runs. With analyses A and B waiting, a task P added with first makes the order P, A, B,
// and the job that was added for A runs P. The counts match, so A and B still get their turn.
void SetFlow::queueWork (std::function<void()> task, bool first)
{
    {
        const std::lock_guard<std::mutex> hold (work->lock);
        if (first)
            work->tasks.push_front (std::move (task));
        else
            work->tasks.push_back (std::move (task));
    }
    // The job holds the queue by shared pointer and not through this, so the queue outlives the
    // flow if a job is still waiting then.
    setPool.addJob ([queue = work] {
        std::function<void()> next;
        {
            const std::lock_guard<std::mutex> hold (queue->lock);
            if (queue->tasks.empty())
                return;
            // Moved out under the lock and run after it is released; otherwise a long decode would
            // block queueWork and the other jobs.
            next = std::move (queue->tasks.front());
            queue->tasks.pop_front();
        }
        next();
    });
}

// Makes all queued and running work worthless without touching the queue: the tasks stay in it,
// but each returns at its first look at its token. A result already posted as a message is dropped
// by the same token.
void SetFlow::cancelSetWork()
{
    for (auto& [file, token] : analysisTokens)
        token->store (true);
    analysisTokens.clear();
    setAnalysesQueued.clear();
    prepareToken->store (true);
    // A raised token stays raised, so the next preparation needs a new one. With preparing cleared
    // as well, playTick may ask for a song again.
    prepareToken = std::make_shared<std::atomic<bool>> (false);
    preparing = false;
}

// The deadline is a reading of the millisecond counter, not a duration, so several waits can share
// one.
bool SetFlow::waitForJobs (juce::uint32 deadlineMs) { return setPool.waitUntil (deadlineMs); }

void SetFlow::saveOnQuit()
{
    quitting = true;  // nothing is shown any more
    // A difference found here is written at once through setChanged. The write below is for a set
    // whose last write failed, now or earlier.
    storeCurrentSetSong();
    if (setUnwritten)
        writeSet();
}

void SetFlow::repaintStrip()
{
    if (setTab)
        host.screen.repaint (20, 64, 880, 32);
}

// The ks:: qualifier reaches the free function; without it the member would call itself without
// end.
juce::File SetFlow::getSetsFolder() const { return ks::getSetsFolder(); }
juce::File SetFlow::getProjectsFolder() const { return ks::getProjectsFolder(); }

//======================================================================================================
void SetFlow::wireView()
{
    tabs.onChange = [this] (int index) { setSetTab (index == 1); };
    setMenuButton.onClick = [this] { showSetMenu(); };
    setBackButton.onClick = [this] { setSetTab (true); };

    auto& strip = setView.strip;
    strip.onCardMenu = [this] (int song, juce::Rectangle<int>) { openSetSongPanel (song); };
    strip.onMove = [this] (int from, int to) { moveSetSong (from, to); };
    strip.onAdd = [this] { chooseSongsForSet(); };
    // A card's play button starts the song whatever the state was, while a click on the bar,
    // below, keeps playing or stopped as it is.
    strip.onPlay = [this] (int song) { playSetSong (song, true, 0.0, false); };
    strip.onSeek = [this] (int song, double fraction) { seekSetSong (song, fraction); };
    strip.onSoundMenu = [this] (int song, juce::Rectangle<int> area) {
        // The area arrives in the strip's coordinates; adding the strip's and the view's positions
        // turns it into the screen's, which showSoundMenu expects.
        showSoundMenu (song, area + setView.strip.getPosition() + setView.getPosition());
    };

    // Set before the callback is connected, so that putting the stored mode back is not taken for
    // a change by the user.
    setView.bar.setTimeMode (host.settings.getIntValue ("setTimeMode", 0));
    setView.bar.onTimeModeChanged = [this] (int mode) { host.settings.setValue ("setTimeMode", mode); };
    setView.bar.onSongClicked = [this] (int song) {
        // A song waiting for its start counts as playing, so a click during a pause starts the
        // clicked song too.
        playSetSong (song, host.engine.player.playIntent.load() || setPending >= 0, 0.0, false);
    };
    setView.bar.onSeek = [this] (int song, double fraction) { seekSetSong (song, fraction); };
    setView.previousButton.onClick = [this] { stepSetSong (-1); };
    setView.nextButton.onClick = [this] { stepSetSong (1); };
    setView.playButton.onClick = [this] { playPauseSet(); };
    setView.stopButton.onClick = [this] { stopSet(); };
    // With no current song (-1) this practises the first one; in an empty set practiseSetSong
    // refuses index 0.
    setView.practiseButton.onClick = [this] { practiseSetSong (std::max (setCurrent, 0)); };
    setView.autoNextChip.onClick = [this] { setAutoNextOn (! setAutoNext); };
    setView.autoNextSwitch.onClick = [this] { setAutoNextOn (! setAutoNext); };
    setView.setAutoNext (setAutoNext);
}

// Kept in the application's settings and not in the set, so opening another set leaves it as it
// is.
void SetFlow::setAutoNextOn (bool on)
{
    setAutoNext = on;
    host.settings.setValue ("setAutoNext", setAutoNext);
    setView.setAutoNext (setAutoNext);
}

void SetFlow::restore()
{
    // Checked here so that a set file that has gone since the last run is passed over, without the
    // message openSet would show. juce::File expects an absolute path, hence the test before one
    // is made.
    const auto path = host.settings.getValue ("setFile");
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && Platform::isRegularFile (juce::File (path)))
        openSet (juce::File (path));
    if (! set.songs.empty())
    {
        // Read after openSet, which resets the current song to -1. A stored 7 in a set of 5 songs
        // becomes 4, and anything below -1 becomes -1.
        const auto stored = host.settings.getIntValue ("setCur", -1);
        setCurrent = stored < -1 ? -1 : juce::jmin (stored, (int) set.songs.size() - 1);
        // The song the session brought back is the set's when it is the current song's file: practice goes
        // into the set and playing it reads nothing again.
        const auto restored = host.songs.getFile().getFullPathName();
        if (setCurrent >= 0 && restored.isNotEmpty() && restored == set.songs[(size_t) setCurrent].settings.file.getFullPathName())
            setSongLoad = host.songs.getGeneration();
    }
    setTab = host.settings.getBoolValue ("setTab", false);
}

//======================================================================================================
// The set menu.
void SetFlow::showSetMenu()
{
    // The list goes along with the menu's answer, so id 1000 + i still means the i-th name shown
    // if the folder changes while the menu is open.
    const auto files = setFilesIn (getSetsFolder(), true);
    juce::PopupMenu open;
    for (int i = 0; i < files.size(); ++i)
        open.addItem (openSetBaseId + i, files[i].getFileNameWithoutExtension(), true, files[i].getFullPathName() == setFile);
    juce::PopupMenu pauses;
    // A pause from the set file that is not among these simply has no tick; the submenu's title
    // still tells it.
    for (int v : { 0, 2, 5, 10 })
        pauses.addItem (pauseBaseId + v, juce::String (v) + " s", true, v == set.pause);

    juce::PopupMenu menu;
    menu.addItem (1, "New set" + kEllipsis);
    menu.addSubMenu ("Open set", open, ! files.isEmpty());
    menu.addItem (2, "Rename" + kEllipsis, set.name.isNotEmpty());
    menu.addItem (3, "Delete set" + kEllipsis, setFile.isNotEmpty() && juce::File (setFile).existsAsFile());
    menu.addSeparator();
    menu.addItem (4, "Add songs" + kEllipsis);
    menu.addSubMenu ("Pause between songs: " + juce::String (set.pause) + " s", pauses);
    menu.addSeparator();
    menu.addItem (5, "Show sets folder");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&setMenuButton),
                        [this, weak = std::weak_ptr<bool> (alive), files] (int result) {
                            // The answer may come after the flow has been destroyed. The weak copy
                            // of alive has then expired, and this must not be touched.
                            if (weak.lock() != nullptr)
                                handleSetMenuResult (result, files);
                        });
}

void SetFlow::handleSetMenuResult (int result, const juce::Array<juce::File>& files)
{
    // A menu closed without a choice answers 0, which matches no branch.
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
        // Created first, because the folder may not exist before a set has been written.
        const auto folder = getSetsFolder();
        folder.createDirectory();
        Platform::openFile (folder);
    }
    else if (result >= openSetBaseId)
    {
        // This branch has to come before the pause branch, since 1002 is also at least 200: 1002
        // opens the third file shown, 205 sets a pause of 5 s.
        if (result - openSetBaseId < files.size())
            openSet (files[result - openSetBaseId]);
    }
    else if (result >= pauseBaseId)
    {
        set.pause = juce::jlimit (0, 60, result - pauseBaseId);
        setChanged();
    }
}

void SetFlow::showSetNameDialog (const juce::String& title, const juce::String& proposal,
                                       std::function<void (const juce::String&)> onName)
{
    auto dialog = std::make_unique<NameDialog> (title, proposal, "Sets are saved automatically with every change.", "OK", nullptr);
    const auto weak = std::weak_ptr<bool> (alive);
    // Closing waits for the next message, so that the dialog is not taken away while its own
    // callback is still running.
    dialog->onCancel = [this, weak] {
        juce::MessageManager::callAsync ([this, weak] {
            if (weak.lock() != nullptr)
                host.closeOverlay();
        });
    };
    dialog->onResult = [this, weak, onName] (const juce::String& name) {
        juce::MessageManager::callAsync ([this, weak, onName, name] {
            if (weak.lock() == nullptr)
                return;
            // Closed before the name is used, because onName may put up a message of its own, such
            // as the one for a name in use, and closing afterwards would take that away.
            host.closeOverlay();
            onName (name);
        });
    };
    host.showInOverlay (std::move (dialog), { 230, 140, 460, 196 }, true, false);
}

void SetFlow::confirmDeleteSet()
{
    auto dialog = std::make_unique<MessageDialog> ("DELETE SET", "Delete the set " + set.name + "? The audio files and projects stay.",
                                                   juce::StringArray { "CANCEL", "DELETE" });
    // Button 0 is CANCEL and 1 is DELETE. Both go to deleteCurrentSet, which closes the dialog in
    // either case.
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive)] (int button) {
        juce::MessageManager::callAsync ([this, weak, button] {
            if (weak.lock() != nullptr)
                deleteCurrentSet (button);
        });
    };
    host.showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

//======================================================================================================
// New, open, rename, delete.
juce::String SetFlow::uniqueSetName (const juce::String& name) const
{
    // Names are compared by the file they would get in the sets folder, so two names that
    // setFileFor turns into the same file count as one.
    const auto fileOf = [this] (const juce::String& n) { return getSetsFolder().getChildFile (setFileFor (n).getFileName()); };
    if (! fileOf (name).exists())
        return name;
    // With "New set" taken the next tries are "New set 2", "New set 3" and so on up to 999, after
    // which the plain name is returned.
    for (int i = 2; i <= 999; ++i)
        if (! fileOf (name + " " + juce::String (i)).exists())
            return name + " " + juce::String (i);
    return name;
}

void SetFlow::newSet (const juce::String& name)
{
    // Must come while set and setCurrent still describe the outgoing set; it also copies the
    // latest practice settings into it.
    storeCurrentSetSong();
    if (setUnwritten)
        writeSet();  // the outgoing set's last change, when it can be written now
    // Before the set is replaced, so that an analysis for the old songs cannot land in the new
    // set.
    cancelSetWork();
    set = Set();
    set.name = uniqueSetName (name.isNotEmpty() ? name : juce::String ("New set"));
    // An empty path makes writeSet below choose the file from the set's name.
    setFile = {};
    setUnwritten = false;
    setCurrent = setPending = -1;
    setSongLoad = -1;
    setPlaying = false;
    writeSet();
    ++setChangeCount;
    refreshSetView();
}

void SetFlow::openSet (const juce::File& file)
{
    // Read completely before anything of the open set is touched, so a file that does not read
    // leaves that set open and unchanged.
    auto read = Platform::isRegularFile (file) ? readSetFile (file) : std::nullopt;
    if (! read.has_value())
    {
        host.showMessage ("CAN'T OPEN THE SET", file.getFileName() + " isn't a Kestrolin set.");
        return;
    }

    storeCurrentSetSong();
    if (setUnwritten)
        writeSet();
    cancelSetWork();

    set = std::move (*read);
    setFile = file.getFullPathName();
    setUnwritten = false;
    setCurrent = setPending = -1;
    setSongLoad = -1;
    setPlaying = false;
    // restore opens this path at the next start.
    host.settings.setValue ("setFile", setFile);
    Log::write ("Set opened: " + set.name + " (" + juce::String ((int) set.songs.size()) + " songs)");

    // Queued after cancelSetWork, which would have cancelled these too. A file that stands twice
    // in the set is analysed once, and applySetAnalysis gives the result to both entries.
    for (const auto& song : set.songs)
        if (! hasGrid (song.settings) && fileExists (song.settings.file))
            analyseSetSong (song.settings.file.getFullPathName());

    ++setChangeCount;
    refreshSetView();
}

void SetFlow::renameSet (const juce::String& name)
{
    const auto target = getSetsFolder().getChildFile (setFileFor (name).getFileName());
    // The set's own file counts as free: a new name that leads to the same file is then just
    // written into it.
    const bool free = target.getFullPathName() == setFile || target.getFullPathName().isEmpty() || ! target.exists();
    if (! free)
    {
        host.showMessage ("NAME IN USE", "There is already a set called " + name + ".");
        return;
    }
    // A move that fails leaves the set as it was: the old file would otherwise stay as a second set.
    if (setFile.isNotEmpty() && juce::File (setFile).existsAsFile() && juce::File (setFile) != target
        && ! juce::File (setFile).moveFileTo (target))
    {
        Log::write ("Set: can't move " + setFile + " to " + target.getFullPathName());
        host.showMessage ("CAN'T RENAME THE SET", "Kestrolin couldn't move " + setFile + " to " + target.getFullPathName() + ".");
        return;
    }
    // The path changes before setChanged, so the new name is written to the new file. A set that
    // had no file on disk is not moved; this write creates it.
    setFile = target.getFullPathName();
    set.name = name;
    setChanged();
    refreshSetView();
}

void SetFlow::deleteCurrentSet (int buttonIndex)
{
    host.closeOverlay();
    if (buttonIndex != 1)
        return;

    stopSet();
    if (setFile.isNotEmpty())
        juce::File (setFile).deleteFile();
    Log::write ("Set deleted: " + set.name);
    // The deleted set is gone: nothing of it may be stored or written again.
    setCurrent = setPending = -1;
    // openSet and newSet below begin by storing and writing the outgoing set. With no current song
    // and nothing unwritten both steps do nothing; otherwise writeSet would find the path empty
    // and make a new file for the deleted set.
    setSongLoad = -1;
    setUnwritten = false;
    setFile = {};

    // Unsorted, since any remaining set will do as the next one.
    const auto files = setFilesIn (getSetsFolder(), false);
    if (! files.isEmpty())
        openSet (files[0]);
    else
        newSet ("New set");
}

//======================================================================================================
// Songs in, and the file.
void SetFlow::chooseSongsForSet()
{
    host.launchChooser (std::make_unique<ZoomedFileChooser> ("Add songs to the set", songChooserFolder (host.songs.getRecentFiles()),
                                                             "*.wav;*.aif;*.aiff;*.mp3;*.m4a;*.aac;*.flac;*.ogg;*.caf"),
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                            | juce::FileBrowserComponent::canSelectMultipleItems,
                        [this, weak = std::weak_ptr<bool> (alive)] (const ZoomedFileChooser& chooser) {
                            if (weak.lock() == nullptr)
                                return;
                            const auto files = chooser.getResults();
                            if (! files.isEmpty())
                                addSongsToSet (files);
                        });
}

void SetFlow::addSongsToSet (const juce::Array<juce::File>& files)
{
    int added = 0;
    // The song in the player may be among the files; its practice settings and beat grid are then
    // taken over instead of being worked out again.
    const auto held = host.engine.player.getSong();
    for (const auto& file : files)
    {
        const auto ext = droppedFileExtension (file.getFullPathName());
        // Folders, missing files and types without a reader are passed over silently, and the
        // other files are still added.
        if (! Platform::isRegularFile (file) || ext.isEmpty() || host.formats.findFormatForFileExtension (ext) == nullptr)
            continue;

        SetSong song;
        song.settings.file = file;
        if (held != nullptr && held->file == file && ! host.songs.isLoading())
        {
            // Taken as they stand in practice, apart from position and loop, which a set entry
            // does not keep.
            song.settings = host.songs.getPlaybackSettings();
            song.settings.position = 0.0;
            song.settings.loop = false;
            // Loaded seconds times speed: 250 s at speed 0.8 is entered as 200 s.
            song.length = songSeconds (*held) * host.songs.getSpeed();
        }
        else if (std::unique_ptr<juce::AudioFormatReader> reader { host.formats.createReaderFor (file) };
                 reader != nullptr && reader->sampleRate > 0.0)
            song.length = (double) reader->lengthInSamples / reader->sampleRate;

        set.songs.push_back (song);
        ++added;
        if (! hasGrid (song.settings))
            analyseSetSong (file.getFullPathName());
    }
    if (added == 0)
        return;

    if (set.name.isEmpty())
        set.name = uniqueSetName ("New set");
    Log::write ("Set: added " + juce::String (added) + " songs");
    ++setChangeCount;
    writeSet();
    updateSetStatus (true);
    repaintStrip();
    setView.strip.scrollToCard ((int) set.songs.size());
    refreshSetView();
}

void SetFlow::writeSet()
{
    // A set gets its path at its first write. Later writes go to that path, even if the set's name
    // no longer matches it.
    if (setFile.isEmpty())
        setFile = getSetsFolder().getChildFile (setFileFor (uniqueSetName (set.name.isNotEmpty() ? set.name : juce::String ("New set"))).getFileName())
                      .getFullPathName();
    const juce::File file (setFile);
    file.getParentDirectory().createDirectory();
    if (set.writeToFile (file))
        setUnwritten = false;
    else
    {
        // Told once until a write succeeds; the periodic store and the shutdown try again.
        if (! setUnwritten)
        {
            Log::write ("Set: can't write " + setFile);
            if (! quitting)
                host.showMessage ("CAN'T SAVE", "Kestrolin couldn't write " + setFile);
        }
        // Set after the test above, which needs the old value to tell a first failure from a
        // repeated one.
        setUnwritten = true;
    }
    host.settings.setValue ("setFile", setFile);
}

// The common end of an edit. The raised count tells updateSetStatus that the set itself is
// different, and the file is written at once, not at the next periodic store. It does not lay out
// the view; edits that add, remove or move songs call refreshSetView as well.
void SetFlow::setChanged()
{
    ++setChangeCount;
    writeSet();
    updateSetStatus (true);
    repaintStrip();
}

//======================================================================================================
// The view.
void SetFlow::setSetTab (bool showSet)
{
    // Coming back to the set is when changes made in practice have to be in the entry, since the
    // cards are drawn from it.
    if (showSet)
        storeCurrentSetSong();
    setTab = showSet;
    host.settings.setValue ("setTab", setTab);
    host.closeOverlay();
    refreshSetView();
}

void SetFlow::refreshSetView()
{
    setView.setVisible (setTab);
    setMenuButton.setVisible (setTab);

    const auto index = setTab ? 1 : 0;
    // The selection is assigned directly and not through tabs.onChange, which would lead back
    // through setSetTab to here.
    if (tabs.selected != index)
    {
        tabs.selected = index;
        tabs.repaint();
    }

    // The way back is offered on the song tab while the song there is the set's. With setCurrent 2
    // in a set of 12 the button reads 3/12.
    const bool back = ! setTab && isSetSongLoaded (setCurrent);
    setBackButton.setVisible (back);
    if (back)
        setBackButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80  SET")) + kDotSeparator + juce::String (setCurrent + 1)
                                     + "/" + juce::String ((int) set.songs.size()) + "  " + set.name);
    setMenuButton.setButtonText (set.name.isNotEmpty() ? set.name : juce::String ("New set"));

    // The song widgets and the take controls follow, and the screen is laid out again.
    host.tabShown (setTab);
    updateSetStatus (true);
    host.screen.repaint (20, 64, 880, 150);
}

// Tells whether the player holds the audio of this entry, loaded by the set. Indices out of range,
// -1 included, and a load still running give false. It is also true for another entry naming the
// same file, which lets playSetSong go from one to the other without reading the file again.
bool SetFlow::isSetSongLoaded (int index) const
{
    if (index < 0 || index >= (int) set.songs.size() || host.songs.isLoading())
        return false;
    const auto song = host.engine.player.getSong();
    // Only the load the set started counts: the same file opened from the recent list is not the set's.
    return song != nullptr && setSongLoad == host.songs.getGeneration()
        && song->file.getFullPathName() == set.songs[(size_t) index].settings.file.getFullPathName();
}

SetStatus SetFlow::buildSetStatus() const
{
    SetStatus s;
    // A pointer to the live set, not a copy. An edit therefore looks the same in the old and the
    // new status, which is why updateSetStatus compares setChangeCount too.
    s.set = &set;
    const auto c = setCurrent;
    s.currentSong = c;
    const auto n = (int) set.songs.size();
    const bool valid = c >= 0 && c < n;
    const bool loaded = isSetSongLoaded (c);
    const auto& player = host.engine.player;
    // Used as a divisor below, so a speed of 0 or less is replaced by 1.
    const auto speed = host.songs.getSpeed() > 0.0 ? host.songs.getSpeed() : 1.0;
    const auto t = player.getDisplayPosition();  // seconds of the loaded audio

    if (loaded)
    {
        const auto& song = set.songs[(size_t) c];
        const auto start = std::max (song.settings.songStart, 0.0);
        const auto playable = song.length - start;
        // Length and songStart are in the song's own seconds, while t is in loaded seconds, so t
        // is multiplied by the speed. With length 200, start 10, speed 0.8 and t 50 this is (40 -
        // 10) / 190, about 0.16. The lower limit on playable avoids a division by zero while the
        // length is unknown.
        s.progress = juce::jlimit (0.0, 1.0, (t * speed - start) / std::max (playable, 0.001));
    }
    s.playing = setPending >= 0 || (loaded && player.playIntent.load());

    if (valid)
    {
        const auto& song = set.songs[(size_t) c];
        const auto base = set.durationOfFirst (c);
        // During a pause the time runs up to the song's start: with base 300 and 2 s left it shows
        // 298. A song whose pause has passed but which is still loading stays at base.
        if (setPending == c)
            s.elapsed = std::max (base - std::max ((setStartAtMs - juce::Time::getMillisecondCounterHiRes()) / 1000.0, 0.0), 0.0);
        else if (loaded && player.inCountIn.load())
        {
            const auto bpm = song.playbackTempoAtStart();
            const auto beat = bpm > 0.0 ? 60.0 / bpm : 0.5;
            // The published beat counts from 1, so beat 3 at 120 bpm means two beats done, 1.0 s
            // past base. Without a tempo a beat is taken as 0.5 s.
            s.elapsed = base + std::max (player.publishedCountInBeat.load() - 1, 0) * beat;
        }
        else if (loaded)
        {
            // Here the time is what the listener hears, so songStart is converted to loaded
            // seconds instead: 10 / 0.8 is 12.5. With t 50, base 300 and a count-in of 2 s the
            // result is 300 + 2 + 37.5 = 339.5. A stopped song within 0.05 s of its start shows
            // base alone, without the count-in.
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
        // Four beats stand in while the player has no grid.
        s.beatsPerBar = grid != nullptr ? grid->beatsPerBar : 4;
        if (s.countingIn && grid != nullptr && grid->beats.size() >= 2)
            s.thenBarText = "THEN BAR " + juce::String (grid->getBarNumber (player.countInDownbeat.load(), player.songStart.load()));
    }
    if (setPending >= 0 && setPending < n)
    {
        s.gettingReady = true;
        s.getReadyText = "GET READY" + kDotSeparator + upperBaseName (set.songs[(size_t) setPending].settings.file);
    }
    // Each missing sound is listed once, however many songs use it. The check asks the disk, so a
    // project deleted elsewhere is noticed too.
    for (const auto& song : set.songs)
        if (song.sound.isNotEmpty() && ! s.missingSounds.contains (song.sound)
            && ! Platform::isRegularFile (getProjectsFolder().getChildFile (projectFileFor (song.sound).getFileName())))
            s.missingSounds.add (song.sound);
    return s;
}

void SetFlow::updateSetStatus (bool force)
{
    auto s = buildSetStatus();
    const auto& last = lastSetStatus;
    // Progress and time move all the while, so they redraw in steps: 0.002 of the song or 0.25 s.
    // At normal speed, a song with more than 125 s to play redraws by the time step, a shorter one
    // by the progress step.
    if (! force && setChangeCount == setStatusCount && s.currentSong == last.currentSong && s.playing == last.playing
        && s.countingIn == last.countingIn && s.countInBeat == last.countInBeat && s.gettingReady == last.gettingReady
        && s.pickUpPlaying == last.pickUpPlaying && std::abs (s.progress - last.progress) <= 0.002
        && std::abs (s.elapsed - last.elapsed) <= 0.25 && s.analysing == last.analysing && s.thenBarText == last.thenBarText)
        return;
    lastSetStatus = std::move (s);
    setStatusCount = setChangeCount;
    setView.setStatus (lastSetStatus);
    setView.setAutoNext (setAutoNext);
    repaintStrip();
}

//======================================================================================================
// The current song's settings, playback and the tick.
void SetFlow::storeCurrentSetSong()
{
    // From here on the player's song is known to be the entry's, so the entry can take its
    // settings. Otherwise another song's settings would be copied into it.
    if (! isSetSongLoaded (setCurrent))
        return;
    auto& stored = set.songs[(size_t) setCurrent];
    auto captured = host.songs.getPlaybackSettings();
    captured.position = 0.0;
    captured.loop = false;
    // In set mode the player runs with returnOnStop forced off. Copying that would lose the choice
    // made in practice, so the stored one is kept.
    if (inSetMode)
        captured.returnOnStop = stored.settings.returnOnStop;

    // Compared as the XML writeToXml produces, so a difference that is not written does not count.
    // Without such a test the store, run every second, would write the file each time.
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
    if (const auto song = host.engine.player.getSong())
    {
        const auto length = songSeconds (*song) * host.songs.getSpeed();
        // Small rounding differences between the loaded audio and the stored length are ignored,
        // so they do not cause a write.
        if (std::abs (length - stored.length) > 0.01)
        {
            stored.length = length;
            changed = true;
        }
    }
    if (changed)
        setChanged();
}

void SetFlow::stopSet()
{
    host.engine.player.stopAndReturn();
    // Without this, playTick would still start the song once its pause had passed.
    setPending = -1;
    setPlaying = false;
    updateSetStatus (true);
}

void SetFlow::tick (double now)
{
    // Playing runs on every tick, with the song tab in front as well; the display follows just
    // while the set is shown.
    playTick();
    if (now - lastSetStoreMs > 1000.0)
    {
        lastSetStoreMs = now;
        store();
    }
    if (setTab)
        updateSetStatus (false);
}

void SetFlow::store()
{
    storeCurrentSetSong();
    // The retry for a failed write, about once a second, even when nothing more has changed.
    if (setUnwritten)
        writeSet();
    // Catches the moment when the song in the player becomes the set's or stops being it, for
    // instance when a load ends or another file is opened.
    if (! setTab && setBackButton.isVisible() != isSetSongLoaded (setCurrent))
        refreshSetView();
}

//======================================================================================================
// Tempo analysis of set songs, on the set pool at 48000 Hz.
void SetFlow::analyseSetSong (const juce::String& file)
{
    // A file already waiting or being analysed is not queued twice; its one result goes to all
    // entries with that file.
    if (setAnalysesQueued.contains (file))
        return;
    setAnalysesQueued.add (file);
    auto token = std::make_shared<std::atomic<bool>> (false);
    analysisTokens[file] = token;
    // The worker itself uses just what is captured by value and the formats pointer. this is used
    // on the message thread alone, after the weak check.
    queueWork ([this, file, cancel = token, weak = std::weak_ptr<bool> (alive), formats = &host.formats] {
        if (cancel->load())
            return;
        juce::String error;
        std::shared_ptr<const Song> song = ks::loadSong (juce::File (file), *formats, 48000.0, error, cancel.get());
        if (cancel->load())
            return;
        // Stays null when the file could not be loaded. The result is posted all the same, so that
        // applySetAnalysis takes the file off the queued list.
        std::shared_ptr<const BeatAnalysis> analysis;
        if (song != nullptr)
        {
            analysis = std::make_shared<const BeatAnalysis> (analyseBeats (song->audio, song->sampleRate, cancel.get()));
            if (cancel->load())
                return;
        }
        const auto length = song != nullptr ? song->audio.getNumSamples() / 48000.0 : 0.0;
        const auto start = song != nullptr ? song->songStart : 0.0;
        juce::MessageManager::callAsync ([this, weak, file, analysis, length, start, cancel] {
            // A result of the last set's work, or of a superseded request, changes nothing.
            if (weak.lock() != nullptr && ! raised (cancel))
                applySetAnalysis (file, analysis, length, start);
        });
    }, false);
}

void SetFlow::applySetAnalysis (const juce::String& file, std::shared_ptr<const BeatAnalysis> analysis, double length,
                                      double songStart)
{
    setAnalysesQueued.removeString (file);
    analysisTokens.erase (file);
    bool matched = false;
    // Does not stop at the first match, since the same file may stand in the set more than once.
    for (int i = 0; i < (int) set.songs.size(); ++i)
    {
        auto& song = set.songs[(size_t) i];
        if (song.settings.file.getFullPathName() != file)
            continue;
        matched = true;
        if (length > 0.0)
            song.length = length;
        // A grid the song has got in the meantime, or had from the start, is not replaced; the
        // length above is taken either way.
        if (! hasGrid (song.settings) && analysis != nullptr && analysis->grid.beats.size() >= 2)
        {
            song.settings.grid = std::make_shared<const BeatGrid> (analysis->grid);
            // A negative songStart means none has been set; one that was chosen, 0 included,
            // stays.
            if (song.settings.songStart < 0.0)
                song.settings.songStart = songStart;
            const auto playerGrid = host.engine.player.getBeatGrid();
            // The player gets the grid when this song is loaded and has none yet. The entry's grid
            // is in the song's own time, so scaledGrid fits it to the loaded speed first.
            if (isSetSongLoaded (i) && (playerGrid == nullptr || playerGrid->beats.size() < 2))
            {
                host.songs.setBeatGrid (host.songs.scaledGrid (song.settings.grid));
                host.songs.analysisSuperseded();
            }
        }
    }
    // No match means the song was removed while it was being analysed: there is nothing to write,
    // but the display still shows it as queued.
    if (matched)
        setChanged();
    else
        updateSetStatus (true);
}

//======================================================================================================
// Editing songs.
void SetFlow::openSetSongPanel (int index)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    const auto& song = set.songs[(size_t) index];
    const bool soundMissing = song.sound.isNotEmpty()
                           && ! Platform::isRegularFile (getProjectsFolder().getChildFile (projectFileFor (song.sound).getFileName()));
    auto panel = std::make_unique<SetSongPanel> (set, index, soundMissing);
    auto& edits = getSongEdits();
    panel->onCountIn = [&edits, index] (int bars) { edits.setSongCountIn (index, bars); };
    panel->onStopAfter = [&edits, index] (bool stop) { edits.setSongStopAfter (index, stop); };
    panel->onPause = [&edits, index] (int seconds) { edits.setSongPause (index, seconds); };
    panel->onShiftBarOne = [&edits, index] (int delta) { edits.shiftSetSongBarOne (index, delta); };
    panel->onTempoScale = [&edits, index] (int direction) { edits.scaleSetSongTempo (index, direction); };
    panel->onBeatsPerBar = [&edits, index] (int beats) { edits.setSetSongBeatsPerBar (index, beats); };
    // Removing closes this panel, so it waits until the panel's callback has returned.
    panel->onRemove = [this, index, weak = std::weak_ptr<bool> (alive)] {
        juce::MessageManager::callAsync ([this, index, weak] {
            if (weak.lock() != nullptr)
                removeSetSong (index);
        });
    };
    wireSetSongPanelPlay (*panel, index);

    const auto& strip = setView.strip;
    // The card's left edge after scrolling, kept between 24 and 596, so the panel, 300 wide, ends
    // at 896 at the latest.
    const auto x = juce::jlimit (24, 596, index * SongStrip::cardStep - juce::roundToInt (strip.getScroll()) + strip.getX() + setView.getX());
    const auto y = setView.getY() + strip.getY() + 76;
    host.showInOverlay (std::move (panel), { x, y, 300, 366 }, false, true);
}

void SetFlow::setSongCountIn (int index, int bars)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    auto& s = set.songs[(size_t) index].settings;
    s.countInOn = bars > 0;
    // Turning the count-in off keeps the number of bars as it was.
    if (bars > 0)
        s.countInBars = bars;
    // The player has to follow: the next storeCurrentSetSong copies the live settings into the
    // entry, and the old values there would undo the edit.
    if (isSetSongLoaded (index))
    {
        host.engine.player.countInOn = s.countInOn;
        host.engine.player.countInBars = s.countInBars;
        host.refreshDisplays();
    }
    setChanged();
}

void SetFlow::setSongStopAfter (int index, bool stop)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    set.songs[(size_t) index].stopAfter = stop;
    setChanged();
}

void SetFlow::setSongPause (int index, int seconds)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    // Anything negative is stored as -1, and 90 is stored as 60.
    set.songs[(size_t) index].pauseAfter = seconds < 0 ? -1 : juce::jmin (seconds, 60);
    setChanged();
}

void SetFlow::shiftSetSongBarOne (int index, int delta)
{
    setSongGridChanged (index, [delta] (const BeatGrid& g) { return g.shifted (delta); });
}

void SetFlow::scaleSetSongTempo (int index, int direction)
{
    setSongGridChanged (index, [direction] (const BeatGrid& g) { return direction < 0 ? g.halfTempo() : g.doubleTempo(); });
}

void SetFlow::setSetSongBeatsPerBar (int index, int beatsPerBar)
{
    setSongGridChanged (index, [beatsPerBar] (const BeatGrid& g) {
        // Grids are shared as const, so the change is made on a copy; update() comes after the new
        // bar length is in it.
        auto copy = g;
        copy.beatsPerBar = beatsPerBar;
        copy.update();
        return copy;
    });
}

void SetFlow::setSongGridChanged (int index, const std::function<BeatGrid (const BeatGrid&)>& transform)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    auto& song = set.songs[(size_t) index];
    if (! hasGrid (song.settings))
        return;
    // A new grid replaces the old one, and whoever still holds the old one, such as the player,
    // keeps it unchanged until given another.
    song.settings.grid = std::make_shared<const BeatGrid> (transform (*song.settings.grid));
    if (isSetSongLoaded (index))
        host.songs.setBeatGrid (host.songs.scaledGrid (song.settings.grid));
    // The overlay may be empty or show something else; the cast then gives null and nothing is
    // refreshed.
    if (auto* panel = dynamic_cast<SetSongPanel*> (host.overlayContent()))
            panel->refreshTempo (song);
    setChanged();
}

void SetFlow::removeSetSong (int index)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    // The open panel was built for this index, which after the removal means another song or none.
    host.closeOverlay();
    if (setCurrent == index)
    {
        if (setPlaying)
            stopSet();
        // The audio stays in the player but is no longer the set's. Otherwise another entry with
        // the same file would count as loaded.
        setSongLoad = -1;
    }
    const auto place = SetPlace { setCurrent, setPending }.removed (index);
    setCurrent = place.current;
    setPending = place.pending;
    set.songs.erase (set.songs.begin() + index);
    setChanged();
    refreshSetView();
}

void SetFlow::moveSetSong (int from, int to)
{
    const auto n = (int) set.songs.size();
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    set.moveSong (from, to);
    // The current song stays the same song at its new number: with song 1 current, moving song 3
    // to 0 makes it 2.
    const auto place = SetPlace { setCurrent, setPending }.moved (from, to);
    setCurrent = place.current;
    setPending = place.pending;
    host.settings.setValue ("setCur", setCurrent);
    setChanged();
    refreshSetView();
}

//======================================================================================================
// Playing the set.
void SetFlow::wireSetSongPanelPlay (SetSongPanel& panel, int index)
{
    panel.onSoundMenu = [this, index] (juce::Component& button) {
        // A button's bounds are in its parent's coordinates, so the conversion to the screen
        // starts from the parent.
        showSoundMenu (index, host.screen.getLocalArea (button.getParentComponent(), button.getBounds()));
    };
    panel.onPractise = [this, index, weak = std::weak_ptr<bool> (alive)] {
        juce::MessageManager::callAsync ([this, index, weak] {
            if (weak.lock() == nullptr)
                return;
            host.closeOverlay();
            practiseSetSong (index);
        });
    };
}

//======================================================================================================
void SetFlow::playSetSong (int index, bool play, double delaySeconds, bool practise)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    // First of all, while setCurrent still names the outgoing song and inSetMode still tells how
    // it was played.
    storeCurrentSetSong();

    const auto& song = set.songs[(size_t) index];
    const auto file = song.settings.file;
    if (! fileExists (file))
    {
        // A missing file ends the run: the set does not skip to the song after it.
        setPlaying = false;
        setPending = -1;
        host.showMessage ("WHERE IS THE AUDIO FILE?", "Kestrolin can't find " + file.getFileName() + ". It used to be in "
                                                          + file.getParentDirectory().getFullPathName() + ".");
        updateSetStatus (true);
        return;
    }
    Log::write ("Set: song " + juce::String (index + 1) + " " + file.getFileNameWithoutExtension() + (play ? " (play)" : ""));

    // The changes below are for this playing alone; the entry keeps its own settings.
    auto copy = song.settings;
    copy.loop = false;
    copy.position = std::max (copy.songStart, 0.0);
    if (! practise)
        copy.returnOnStop = false;
    inSetMode = ! practise;

    auto& player = host.engine.player;
    // Loaded audio is made for one speed and pitch, so it can be used again when both agree with
    // the entry's; a difference in either means a new load.
    if (isSetSongLoaded (index) && std::abs (host.songs.getSpeed() - copy.speed) < 1e-6 && std::abs (host.songs.getPitch() - copy.pitch) < 1e-6)
    {
        // The audio is there already: only the song's own settings are put back.
        setCurrent = index;
        player.stopAndReturn();
        auto loop = player.getLoop();
        loop.on = false;
        player.setLoop (loop);
        player.returnOnStop = copy.returnOnStop;
        player.countInOn = copy.countInOn;
        player.countInBars = copy.countInBars;
        if (copy.grid != nullptr)
            host.songs.setBeatGrid (host.songs.scaledGrid (copy.grid));
        // The player counts in loaded seconds: a start of 10 s at speed 0.8 is 12.5 s there.
        if (copy.songStart >= 0.0)
            player.songStart = copy.songStart / host.songs.getSpeed();
        // Once more, now that the song's own start and settings are in the player.
        player.stopAndReturn();
        host.refreshDisplays();
    }
    else
    {
        setCurrent = index;
        host.songs.load (file, copy);
        // Read straight after load, so that it names this load. isSetSongLoaded compares it to
        // tell the set's song from one opened elsewhere.
        setSongLoad = host.songs.getGeneration();
    }

    if (song.sound.isNotEmpty())
        applySetSound (song.sound);

    setPending = play ? index : -1;
    // The pause runs from now, while the song loads. With a pause of 5 s a load of 2 s costs no
    // extra time; a load of 7 s delays the start to 7 s.
    setStartAtMs = nowMs() + std::max (delaySeconds, 0.0) * 1000.0;
    if (play)
        setPlaying = true;

    setView.strip.scrollToCard (index);
    host.settings.setValue ("setCur", setCurrent);
    refreshSetView();
}

void SetFlow::songLoadFailed (int generation)
{
    // A set song that cannot be loaded never starts: nothing may wait for it.
    if (generation != setSongLoad)
        return;
    setPending = -1;
    setPlaying = false;
    updateSetStatus (true);
}

// Keeps the set's claim when its song goes on under a new generation number. A load that was not
// the set's is left alone, so it does not become the set's by this.
void SetFlow::carrySongLoad (int from, int to)
{
    if (setSongLoad == from)
        setSongLoad = to;
}

void SetFlow::playTick()
{
    auto& player = host.engine.player;
    const auto n = (int) set.songs.size();

    // 1: the end of a song.
    const auto ends = player.songEndCount.load();
    // A count rather than a flag, so an end between two ticks is not missed. It is taken over even
    // when the set is not playing, so an end from practice cannot advance the set later.
    if (ends != setEndCount)
    {
        setEndCount = ends;
        if (setPlaying && isSetSongLoaded (setCurrent))
        {
            const auto c = setCurrent;
            // The set goes on when auto-next is on, the song is not marked to stop after it, and
            // there is a next one. The pause comes from the song just ended.
            if (setAutoNext && ! set.songs[(size_t) c].stopAfter && c + 1 < n)
                playSetSong (c + 1, true, set.pauseAfter (c), false);
            else
            {
                setPlaying = false;
                updateSetStatus (true);
            }
        }
    }

    // 2: the pending start, once the pause has passed, the song is there and no slot is loading.
    // The clock as the start is checked: the tick began a little earlier.
    if (setPending >= 0 && nowMs() >= setStartAtMs && isSetSongLoaded (setPending))
    {
        // While plug-ins are still loading the start stays pending, and the next tick asks again.
        if (! host.slotsLoading())
        {
            setPending = -1;
            player.playIntent = true;
            player.play();
            host.refreshDisplays();
            updateSetStatus (true);
        }
    }

    // 3: the next song decoded ahead at the device rate.
    const auto c = setCurrent;
    if (setPlaying && c >= 0 && c + 1 < n && ! preparing)
    {
        const auto next = set.songs[(size_t) c + 1].settings.file;
        const auto f = next.getFullPathName();
        // A prepared song counts for one file at one device rate, so a change of either makes a
        // new preparation necessary.
        const auto r = host.engine.sampleRate.load();
        if (! host.songs.isPreparedFor (f, r) && fileExists (next))
        {
            preparing = true;
            host.songs.dropPrepared();
            // Raised before it is replaced, so a result of the earlier preparation that is still
            // on its way is dropped.
            prepareToken->store (true);
            prepareToken = std::make_shared<std::atomic<bool>> (false);
            // Ahead of the analyses: the next song may be due before they are done.
            queueWork ([this, f, r, cancel = prepareToken, weak = std::weak_ptr<bool> (alive), formats = &host.formats] {
                if (cancel->load())
                    return;
                juce::String error;
                std::shared_ptr<const Song> song = ks::loadSong (juce::File (f), *formats, r, error, cancel.get());
                if (cancel->load())
                    return;
                juce::MessageManager::callAsync ([this, weak, song, f, r, cancel] {
                    if (weak.lock() != nullptr && ! raised (cancel))
                        applyPreparedSong (song, f, r);
                });
            }, true);
        }
    }
}

void SetFlow::applyPreparedSong (std::shared_ptr<const Song> song, const juce::String& file, double rate)
{
    host.songs.offerPrepared (std::move (song), file, rate);
    // Cleared here when a result arrives, and in cancelSetWork when it is dropped, so playTick
    // does not wait for a result that will not come.
    preparing = false;
}

void SetFlow::playPauseSet()
{
    const auto n = (int) set.songs.size();
    if (n == 0)
        return;
    auto& player = host.engine.player;
    const bool loaded = isSetSongLoaded (setCurrent);
    if (loaded)
    {
        // Play on the set tab may follow practice of the same song. returnOnStop goes off together
        // with inSetMode, which keeps storeCurrentSetSong from storing the forced value.
        player.returnOnStop = false;
        inSetMode = true;
    }
    if (player.playIntent.load() || setPending >= 0)
    {
        player.stop();
        // Pressing play during the pause between songs cancels the coming start.
        setPending = -1;
    }
    else
    {
        // With no current song (-1) this gives the first one.
        const auto target = juce::jlimit (0, n - 1, setCurrent);
        if (target == setCurrent && loaded)
        {
            setPlaying = true;
            // The loaded song goes on from where it is; playSetSong would take it back to its
            // start.
            player.play();
        }
        else
            playSetSong (target, true, 0.0, false);
    }
    host.refreshDisplays();
    updateSetStatus (true);
}

void SetFlow::stepSetSong (int delta)
{
    const auto n = (int) set.songs.size();
    if (n == 0)
        return;
    const bool keepPlaying = host.engine.player.playIntent.load() || setPending >= 0;
    // With no current song either direction gives the first. At the ends the index stays, so in a
    // set of 5 a step on from song 4 starts song 4 again.
    const auto target = setCurrent < 0 ? 0 : juce::jlimit (0, n - 1, setCurrent + delta);
    playSetSong (target, keepPlaying, 0.0, false);
}

void SetFlow::seekSetSong (int index, double fraction)
{
    if (index != setCurrent || ! isSetSongLoaded (index))
        return;
    const auto& song = set.songs[(size_t) index];
    const auto s = std::max (song.settings.songStart, 0.0);
    const auto playable = std::max (song.length - s, 0.0);
    // The reverse of the progress in buildSetStatus: the fraction covers the part after songStart.
    // With length 200, start 10 and speed 0.8, a fraction of 0.5 is (95 + 10) / 0.8 = 131.25 s of
    // loaded audio.
    host.engine.player.seek ((playable * juce::jlimit (0.0, 1.0, fraction) + s) / host.songs.getSpeed());
    updateSetStatus (true);
}

void SetFlow::practiseSetSong (int index)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    // Ended before the song is loaded for practice, so that reaching its end does not start the
    // next one. playSetSong without play would leave setPlaying as it was.
    setPlaying = false;
    setPending = -1;
    host.engine.player.stop();
    if (index == setCurrent && isSetSongLoaded (index))
    {
        // The song's own choice comes back, and with inSetMode off later changes to it are stored
        // in the entry again.
        host.engine.player.returnOnStop = set.songs[(size_t) index].settings.returnOnStop;
        inSetMode = false;
    }
    else
        playSetSong (index, false, 0.0, true);
    host.refreshDisplays();
    setTab = false;
    host.settings.setValue ("setTab", false);
    refreshSetView();
}

//======================================================================================================
// Sounds: a saved project's four slots for a song.
bool SetFlow::projectExists (const juce::String& name) const
{
    return getProjectsFolder().getChildFile (projectFileFor (name).getFileName()).exists();
}

void SetFlow::showSoundMenu (int songIndex, juce::Rectangle<int> area)
{
    if (songIndex < 0 || songIndex >= (int) set.songs.size())
        return;
    const auto& song = set.songs[(size_t) songIndex];
    const auto files = listProjectsIn (getProjectsFolder());

    juce::PopupMenu menu;
    menu.addSectionHeader ("SOUND FOR " + song.settings.file.getFileNameWithoutExtension().toUpperCase());
    // An empty sound name means that starting the song leaves the plug-ins as they are, so this
    // item is ticked then.
    menu.addItem (1, "Keep sound (no change)", true, song.sound.isEmpty());
    menu.addSeparator();
    for (int i = 0; i < files.size(); ++i)
        menu.addItem (100 + i, files[i].getFileNameWithoutExtension(), true, files[i].getFileNameWithoutExtension() == song.sound);
    if (files.isEmpty())
        menu.addItem (3, "No saved projects yet", false);
    menu.addSeparator();
    menu.addItem (2, "Save current sound as" + kEllipsis);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (host.screen.localAreaToGlobal (area)).withParentComponent (&host.screen),
                        [this, weak = std::weak_ptr<bool> (alive), songIndex, files] (int result) {
                            if (weak.lock() != nullptr)
                                handleSoundMenuResult (songIndex, result, files);
                        });
}

void SetFlow::handleSoundMenuResult (int songIndex, int result, const juce::Array<juce::File>& files)
{
    // Checked again, since the set may have become shorter while the menu was open.
    if (songIndex < 0 || songIndex >= (int) set.songs.size())
        return;
    if (result == 1)
        setSongSound (songIndex, {});
    else if (result == 2)
        showSaveSoundDialog (songIndex);
    else if (result >= 100 && result - 100 < files.size())
        setSongSound (songIndex, files[result - 100].getFileNameWithoutExtension());
}

void SetFlow::showSaveSoundDialog (int songIndex)
{
    const auto project = host.projectName();
    const auto proposal = project.isNotEmpty() ? project
                                                   : set.songs[(size_t) songIndex].settings.file.getFileNameWithoutExtension();
    // The last argument lets the dialog ask whether a project of that name exists. The set dialogs
    // pass none: newSet makes its name unique and renameSet refuses a taken one.
    auto dialog = std::make_unique<NameDialog> ("SAVE SOUND", proposal,
                                                "The plugins with their settings, saved as a project. Songs with this sound load it when they start.",
                                                "SAVE", [this] (const juce::String& name) { return projectExists (name); });
    const auto weak = std::weak_ptr<bool> (alive);
    dialog->onCancel = [this, weak] {
        juce::MessageManager::callAsync ([this, weak] {
            if (weak.lock() != nullptr)
                host.closeOverlay();
        });
    };
    // Saved after the dialog's own handler has returned: a failure replaces the dialog with its message.
    dialog->onResult = [this, weak, songIndex] (const juce::String& name) {
        juce::MessageManager::callAsync ([this, weak, songIndex, name] {
            if (weak.lock() != nullptr)
                saveSoundAs (songIndex, name);
        });
    };
    host.showInOverlay (std::move (dialog), { 230, 140, 460, 196 }, true, false);
}

void SetFlow::saveSoundAs (int songIndex, const juce::String& name)
{
    const auto file = getProjectsFolder().getChildFile (projectFileFor (name).getFileName());
    file.getParentDirectory().createDirectory();
    if (! host.captureSound().writeToFile (file))
    {
        host.showMessage ("CAN'T SAVE", "Kestrolin couldn't write " + file.getFullPathName());
        return;
    }
    // The file's base name is used and not the name typed, because projectFileFor may change it,
    // and showSoundMenu ticks a sound by its file's base name.
    host.nameProject (file.getFileNameWithoutExtension());
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), songIndex, sound = file.getFileNameWithoutExtension()] {
        if (weak.lock() == nullptr)
            return;
        host.closeOverlay();
        setSongSound (songIndex, sound);
    });
}

void SetFlow::setSongSound (int songIndex, const juce::String& name)
{
    if (songIndex < 0 || songIndex >= (int) set.songs.size())
        return;
    set.songs[(size_t) songIndex].sound = name;
    // Applied at once just for the song now in the player; for the others playSetSong applies it
    // when they are started.
    if (name.isNotEmpty() && songIndex == setCurrent && isSetSongLoaded (songIndex))
        applySetSound (name);
    if (auto* panel = dynamic_cast<SetSongPanel*> (host.overlayContent()))
            panel->setSoundName (name, false);
    setChanged();
}

void SetFlow::applySetSound (const juce::String& name)
{
    const auto file = getProjectsFolder().getChildFile (projectFileFor (name).getFileName());
    // Only a regular file is read: a FIFO named like the project would hold the screen.
    const auto project = Platform::isRegularFile (file) ? readProjectFile (file) : std::nullopt;
    // A sound that does not read changes no plug-in and does not hold up the set: playSetSong goes
    // on and the song starts with the present sound.
    if (! project.has_value())
    {
        Log::write ("Set: sound not found: " + name);
        host.showMessage ("CAN'T LOAD THE SOUND", "Kestrolin can't read the sound " + name + ". The plugins stay as they are.");
        return;
    }
    Log::write ("Set: sound " + name);
    host.applySound (*project);
    host.nameProject (name);
}
} // namespace ks
