/*
 * Moves a recorded take between the engine, the session's take file, project files and exported
 * WAV files. update saves a changed take in the background, restoreSessionTake reads one back, and
 * exportTake renders one, through copies of the running plug-ins unless it is dry. Slow work runs
 * on two thread pools, whose jobs post their results to the message thread, where the state flags
 * change; a weak pointer to alive tells a late callback whether this object still exists.
 * getTakeStamp links the parts: comparing it with sessionTakeStamp shows whether the engine's take
 * is the one last saved or read.
 */
#include "ui/flows/TakeFlow.h"

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "platform/SafeFile.h"
#include "platform/TemporaryFiles.h"
#include "platform/UserFolders.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace ks
{
namespace
{
const char* takeModeName (int mode)
{
    return mode == Take::modeRecord ? "REC" : mode == Take::modePlay ? "TAKE" : "off";
}

// The session saves treat a snapshot that fails this test as no take at all, and write no file for
// it.
bool holdsAudio (const TakeSnapshot& snapshot)
{
    return snapshot.audio.getNumSamples() > 0 && snapshot.audio.getNumChannels() > 0 && snapshot.songLength > 0;
}
} // namespace

// The plug-ins of one export still being created; the job starts when the last one has arrived.
// Touched on the message thread only.
struct TakeFlow::ExportCollect
{
    std::shared_ptr<TakeRenderJob> job;
    juce::File file;
    // Entries that have not yet reached collectExportPlugin, whether they end in a plug-in or in a
    // failure.
    int pending = 0;
    juce::StringArray failed;
};

TakeFlow::TakeFlow (AudioEngine& e, juce::AudioPluginFormatManager& formats, juce::File takeFile, Callbacks c)
    : engine (e), pluginFormats (formats), sessionTakeFile (std::move (takeFile)), callbacks (std::move (c))
{
}

TakeFlow::~TakeFlow() { shutdown(); }

void TakeFlow::shutdown()
{
    // Both pools are told to stop before either is waited for, and they share one deadline 20 s
    // ahead. The wait matters because the export job runs a member function of this object.
    stopJobs();
    waitForJobs (juce::Time::getMillisecondCounter() + 20000);
}

void TakeFlow::stopJobs()
{
    // exportJob doesn't own the job, so it may already be gone; lock also keeps it alive while the
    // flag is set.
    if (const auto job = exportJob.lock())
        job->cancelled = true;
    takeExportPool.stop();
    sessionTakePool.stop();
}

bool TakeFlow::waitForJobs (juce::uint32 deadlineMs)
{
    // The first result is stored so that the session pool is waited for even when the export pool
    // has timed out; a plain && of the two calls would skip it.
    const bool exports = takeExportPool.waitUntil (deadlineMs);
    return sessionTakePool.waitUntil (deadlineMs) && exports;
}

//======================================================================================================
int TakeFlow::channelCount() const
{
    return engine.getInputChannels().stereo ? 2 : 1;
}

void TakeFlow::cycleMode()
{
    const auto song = engine.player.getSong();
    if (song == nullptr)
        return;

    auto& take = engine.take;
    const auto mode = take.getMode();
    // The recorder turns TAKE without a recording into off.
    const auto next = mode == Take::modeOff ? Take::modeRecord : mode == Take::modeRecord ? Take::modePlay : Take::modeOff;
    // setMode may settle on another mode than next, which is why the log line below asks the take
    // for its mode again.
    take.setMode (next, (int64_t) song->audio.getNumSamples(), channelCount());

    Log::write ("Take: " + juce::String (takeModeName (take.getMode())) + " (latency "
                + juce::String (take.recordLatency.load()) + " samples)");
    callbacks.takeChanged();
}

void TakeFlow::clear()
{
    const auto song = engine.player.getSong();
    engine.take.reset (song != nullptr ? (int64_t) song->audio.getNumSamples() : 0, channelCount());
    callbacks.takeChanged();
}

void TakeFlow::update (double nowMs)
{
    // What the replay reads ahead by: the latency of the plug-ins that are heard.
    int latency = 0;
    // Negative latencies count as 0, so slots reporting 64, -1 and 32 give an offset of 96
    // samples. Summing anew on each call lets a bypass or plug-in change take effect at the next
    // update.
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        const auto& slot = engine.chain.getSlot (i);
        if (slot.instance != nullptr && ! slot.bypassed.load())
            latency += juce::jmax (0, slot.instance->getLatencySamples());
    }
    engine.take.playbackOffset = juce::jmax (0, latency);

    saveSessionTakeLater (nowMs);
}

//======================================================================================================
juce::int64 TakeFlow::getTakeStamp() const
{
    // The change count fills the upper 32 bits and the finished count the lower ones, so a step in
    // either gives a new stamp: 3 and 2 give 12884901890. The casts to uint32 keep a negative
    // count from spreading its sign into the other half.
    return ((juce::int64) (juce::uint32) engine.take.changeCount.load() << 32)
         | (juce::int64) (juce::uint32) engine.take.finishedCount.load();
}

std::optional<TakeRef> TakeFlow::takeForSession() const
{
    // Once the take has changed since its last save, the file holds older audio, so no reference
    // is given until the next save is done.
    if (! sessionTake.has_value() || (takeReadsPending <= 0 && sessionTakeStamp != getTakeStamp()))
        return std::nullopt;
    // While a read is pending the reference is written as it came, so the session still names its take.
    auto take = sessionTake;
    // REC and TAKE are both stored as 2 and off as 0, so a session doesn't record that the
    // recorder was armed.
    if (takeReadsPending <= 0)
        take->mode = engine.take.getMode() != Take::modeOff ? 2 : 0;
    return take;
}

bool TakeFlow::isSessionTakeCurrent() const
{
    // A running write or a pending read means that the file and the engine's take may differ, even
    // when the stamps match.
    return sessionTake.has_value() && ! sessionTakeSaving && takeReadsPending == 0 && sessionTakeStamp == getTakeStamp();
}

std::optional<TakeRef> TakeFlow::writeForProject (const juce::File& temp, const juce::File& takeFile) const
{
    std::optional<TakeRef> ref;
    // The quick way copies the session's file, provided it holds the present take. If that copy
    // fails, ref stays empty and the take is written from the engine below. The bytes go into
    // temp, while the reference already names takeFile.
    if (isSessionTakeCurrent() && Platform::isRegularFile (sessionTakeFile) && Platform::copyWholeFile (sessionTakeFile, temp))
    {
        ref = *sessionTake;
        ref->file = takeFile.getFileName();
        ref->path = takeFile.getFullPathName();
    }
    const auto song = engine.player.getSong();
    if (! ref.has_value() && song != nullptr)
    {
        const auto snapshot = engine.take.makeSnapshot();
        if (snapshot.audio.getNumSamples() > 0 && snapshot.songLength > 0 && writeTakeFileInto (temp, snapshot, song->sampleRate))
            ref = makeTakeInfo (snapshot, song->sampleRate, takeFile.getFileName());
    }
    // The mode may have changed since the session's take was saved without changing the stamp, so
    // it is read again here.
    if (ref.has_value())
        ref->mode = engine.take.getMode() != Take::modeOff ? 2 : 0;
    return ref;
}

void TakeFlow::saveSessionTakeLater (double nowMs)
{
    // During a read the engine doesn't hold the restored take yet. Going on would treat the old or
    // empty take as the current one and could delete the file being read.
    if (sessionTakeSaving || takeReadsPending > 0)
        return;

    const auto stamp = getTakeStamp();
    // Each new stamp restarts the 500 ms wait, so a burst of changes leads to one write: with
    // changes seen at 1000 and 1300 ms, it starts at 1800 ms or later.
    if (stamp != takeSeenStamp)
    {
        takeSeenStamp = stamp;
        takeChangedAtMs = nowMs;
    }
    if (stamp == sessionTakeStamp || engine.take.getMode() == Take::modeRecord || nowMs - takeChangedAtMs < 500.0)
        return;

    const auto song = engine.player.getSong();
    auto snapshot = std::make_shared<const TakeSnapshot> (engine.take.makeSnapshot());
    if (song == nullptr || ! holdsAudio (*snapshot))
    {
        // The take was cleared or its song is gone, so the file goes too and the session stops
        // naming it. Setting the stamp afterwards keeps later updates from coming back here until
        // something changes.
        if (sessionTake.has_value())
        {
            sessionTake.reset();
            sessionTakeFile.deleteFile();
            callbacks.changed();
        }
        sessionTakeStamp = stamp;
        return;
    }

    // Each write has a file of its own; only the message thread renames one over the session's take.
    const auto temp = Platform::createTemporaryBeside (sessionTakeFile);
    const auto rate = song->sampleRate;
    const auto ref = makeTakeInfo (*snapshot, rate, sessionTakeFile.getFileName());
    // Set before the temporary file is checked, because both outcomes end in sessionTakeSaved,
    // which clears it.
    sessionTakeSaving = true;
    if (temp == juce::File())
    {
        sessionTakeSaved (false, ref, stamp, temp);
        return;
    }
    // The job works on an immutable snapshot and copied values, so recording can go on while it
    // writes.
    sessionTakePool.addJob ([this, weak = std::weak_ptr<bool> (alive), snapshot, rate, ref, stamp, temp] {
        // A quit stops the write: it writes the take itself, at once.
        const bool ok = writeTakeFileInto (temp, *snapshot, rate, [] {
            const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            return job != nullptr && job->shouldExit();
        });
        if (! ok)
            temp.deleteFile();
        // The rename and the change of state wait for the message thread. If this object is gone
        // by then, the finished file belongs to nobody and is removed.
        juce::MessageManager::callAsync ([this, weak, ok, ref, stamp, temp] {
            if (weak.lock() != nullptr)
                sessionTakeSaved (ok, ref, stamp, temp);
            else
                temp.deleteFile();
        });
    });
}

void TakeFlow::sessionTakeSaved (bool ok, const TakeRef& take, juce::int64 stamp, const juce::File& written)
{
    sessionTakeSaving = false;
    // This is the stamp of the written snapshot, not the present one: a take changed during the
    // write still differs and is saved by a later update. It is set on failure too, so a full disk
    // isn't tried again on every update.
    sessionTakeStamp = stamp;
    if (ok && Platform::renameOver (written, sessionTakeFile))
    {
        sessionTake = take;
        sessionTake->path = sessionTakeFile.getFullPathName();
    }
    else
    {
        if (written != juce::File())
            written.deleteFile();
        // The reference is dropped on failure, so the session doesn't pair an older file with the
        // present take.
        sessionTake.reset();
        Log::write ("Take: couldn't save it with the session");
    }
    // At once: until the document names the new take's ranges, a crash would restore it misplaced.
    callbacks.changed();
    callbacks.saveSession();
}

void TakeFlow::saveSessionTakeNow()
{
    // A take still being read stays as the session names it; the engine has nothing newer to
    // write.
    if (takeReadsPending > 0)
        return;
    const auto stamp = getTakeStamp();
    // With a background write unfinished, a matching stamp is no proof that the file is complete,
    // so the take is written again here, on the calling thread.
    if (! sessionTakeSaving && stamp == sessionTakeStamp)
        return;

    const auto snapshot = engine.take.makeSnapshot();
    sessionTakeStamp = stamp;
    const auto song = engine.player.getSong();
    // Cleared first and set again only after the rename, so a failure at any step leaves the
    // session without a reference.
    sessionTake.reset();
    if (song != nullptr && holdsAudio (snapshot))
    {
        // A background write that was not waited for keeps its own file; this one has another.
        const auto temp = Platform::createTemporaryBeside (sessionTakeFile);
        if (temp != juce::File() && writeTakeFileInto (temp, snapshot, song->sampleRate)
            && Platform::renameOver (temp, sessionTakeFile))
        {
            sessionTake = makeTakeInfo (snapshot, song->sampleRate, sessionTakeFile.getFileName());
            sessionTake->path = sessionTakeFile.getFullPathName();
        }
        else if (temp != juce::File())
            temp.deleteFile();
    }
    sessionTakeSaving = false;
}

void TakeFlow::restoreSessionTake (const TakeRef& take, std::shared_ptr<const Song> song, int generation)
{
    // A relative path counts as not found, because juce::File expects an absolute one.
    const juce::File file = juce::File::isAbsolutePath (take.path) ? juce::File (take.path) : juce::File();
    if (file == juce::File() || ! Platform::isRegularFile (file) || song == nullptr)
    {
        Log::write ("Take not found: " + take.file);
        return;
    }
    const bool fromSession = file.getFullPathName().equalsIgnoreCase (sessionTakeFile.getFullPathName());
    // A counter rather than a flag, as several restores can be queued; saving stays off until the
    // last one has been applied.
    ++takeReadsPending;
    // Only the session's own file may be named before it has been read, which lets takeForSession
    // pass the reference on meanwhile. A take from another file leaves sessionTake alone.
    if (fromSession)
        sessionTake = take;

    // Holding the song by shared_ptr keeps its rate and length valid on the worker, and lets the
    // callback check that the same song is still loaded.
    sessionTakePool.addJob ([this, weak = std::weak_ptr<bool> (alive), take, song, generation, fromSession] {
        // A quit stops the read; the session keeps naming the take, whose file stays as it was.
        auto snapshot = std::make_shared<const std::optional<TakeSnapshot>> (
            readTakeFile (take, song->sampleRate, (int64_t) song->audio.getNumSamples(), [] {
                const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                return job != nullptr && job->shouldExit();
            }));
        juce::MessageManager::callAsync ([this, weak, snapshot, song, generation, fromSession] {
            if (weak.lock() != nullptr)
                applyRestoredTake (snapshot, song, generation, fromSession);
        });
    });
}

void TakeFlow::applyRestoredTake (std::shared_ptr<const std::optional<TakeSnapshot>> snapshot,
                                  std::shared_ptr<const Song> song, int generation, bool fromSession)
{
    --takeReadsPending;
    // The order matters: restore changes the engine, so it comes last and is skipped when another
    // load has begun, the song was swapped or the read gave nothing.
    const bool restored = generation == callbacks.currentLoad() && engine.player.getSong() == song && snapshot != nullptr
                       && snapshot->has_value() && engine.take.restore (**snapshot);
    Log::write (restored ? "Take restored" : "Take not restored (doesn't fit the song)");
    if (fromSession)
    {
        // Taken after restore, so that the counts it moved are included. Setting both stamps keeps
        // update from writing the take just read back to the same file.
        if (restored)
            sessionTakeStamp = takeSeenStamp = getTakeStamp();
        else
            sessionTake.reset();
    }
    callbacks.changed();
    callbacks.takeChanged();
}

//======================================================================================================
void TakeFlow::exportTake (TakeExport kind, const juce::File& file, bool wholeSong)
{
    const auto song = engine.player.getSong();
    const auto ranges = engine.take.getRecordedRanges();
    if (song == nullptr || ranges.empty() || exportRunning)
        return;

    // From here each way out must clear this flag, which takeExportFinished and
    // finishExportWithError do; otherwise no further export could start.
    exportRunning = true;
    exportError = {};
    callbacks.showBusy ("EXPORTING TAKE" + kEllipsis);
    Log::write ("Exporting take (" + juce::String ((int) kind) + "): " + file.getFullPathName());

    const double rate = song->sampleRate;
    const auto songLength = (int64_t) song->audio.getNumSamples();
    // Spans from the first range's start to the last one's end, gaps included, cut at the song's
    // end. Ranges 1000 to 5000 and 9000 to 12000 in a song of 11000 samples give 1000 to 11000.
    int64_t start = ranges.front().first, end = juce::jmin (ranges.back().second, songLength);
    if (kind == TakeExport::takeAndPlayback && wholeSong)
    {
        start = 0;
        end = songLength;
    }

    auto job = std::make_shared<TakeRenderJob>();
    job->kind = kind;
    job->sampleRate = rate;
    // The worker copies the audio: the recorder leaves a shared buffer to the export (a new take goes
    // elsewhere), and the song never changes. While a pass records into the buffer, the take is copied
    // as it is now.
    job->takeSource = engine.take.shareBuffer();
    job->takeFrom = start;
    job->takeTo = end;
    if (job->takeSource == nullptr)
        job->takeAudio = engine.take.copyRange (start, end);
    job->startSeconds = (double) start / rate;
    job->grid = engine.player.getBeatGrid();
    if (kind == TakeExport::takeAndPlayback)
    {
        const auto blend = engine.blend.load();
        job->takeGain = blendInstrumentGain (blend);
        job->songGain = blendSongGain (blend);
        job->songSource = song;
        job->songFrom = juce::jmin (start, songLength);
        // The song may run up to one second past the take: with an end of 441000 at 44100 Hz the
        // limit is 485100, or the song's end if that comes sooner.
        job->songTo = juce::jmin (songLength, end + (int64_t) std::floor (rate));
    }

    // A dry export needs no plug-ins, so the job starts with its chain left null.
    if (kind == TakeExport::dry)
    {
        startTakeExportJob (job, file);
        return;
    }

    // The running slots, each with the state it has now.
    std::vector<ExportEntry> entries;
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        auto& slot = engine.chain.getSlot (i);
        if (slot.instance == nullptr || slot.bypassed.load())
            continue;
        // Read before getSlotState, which can itself set failed. Only a failure raised by that
        // call marks the entry unusable; a slot that had failed earlier is still copied.
        const bool failedBefore = slot.failed.load();
        ExportEntry entry { i, slot.description, engine.chain.getSlotState (i), false };
        // The live plug-in failed to give its settings: a copy would not sound like it.
        entry.unusable = ! failedBefore && slot.failed.load();
        entries.push_back (std::move (entry));
    }

    job->chain = std::make_unique<PluginChain>();
    // The chain points at a member of the job, so it must not outlive the job that owns it.
    job->chain->setPlayHead (&job->playHead);
    job->chain->setStereoInput (engine.chain.isStereoInput());

    // Without entries no arrival would ever start the job, so it starts here, with no chain.
    if (entries.empty())
    {
        job->chain.reset();
        startTakeExportJob (job, file);
        return;
    }

    auto collect = std::make_shared<ExportCollect>();
    collect->job = job;
    collect->file = file;
    // Set to the full number before the loop, because unusable and built-in entries are collected
    // inside it. Counting up as they came would reach 0 too early and start the job with plug-ins
    // missing.
    collect->pending = (int) entries.size();

    for (const auto& entry : entries)
    {
        if (entry.unusable)
        {
            collectExportPlugin (collect, entry, nullptr);
            continue;
        }
        if (auto builtin = createBuiltinPlugin (entry.description))
        {
            collectExportPlugin (collect, entry, std::move (builtin));
            continue;
        }
        // The copies are created at the song's rate, which is the rate the export is rendered at,
        // not the device's.
        pluginFormats.createPluginInstanceAsync (
            entry.description, rate, 512,
            [this, weak = std::weak_ptr<bool> (alive), collect, entry] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                        const juce::String&) mutable {
                if (weak.lock() == nullptr)
                    return;  // the instance goes with this callback
                collectExportPlugin (collect, entry, std::move (instance));
            });
    }
}

void TakeFlow::collectExportPlugin (std::shared_ptr<ExportCollect> collect, const ExportEntry& entry,
                                    std::unique_ptr<juce::AudioProcessor> instance)
{
    auto& job = *collect->job;
    if (instance != nullptr && job.chain != nullptr)
    {
        job.chain->setSlotPlugin (entry.slot, std::move (instance), entry.description, entry.state);
        // The guard caught the copy refusing its settings.
        if (job.chain->getSlot (entry.slot).failed.load())
            collect->failed.add (entry.description.name);
    }
    else
    {
        collect->failed.add (entry.description.name);
    }

    // Every entry counts down here, failed ones too, so the outcome is decided once, by the last
    // to arrive. An early failure therefore still waits for the other instances, which are then
    // dropped together.
    if (--collect->pending > 0)
        return;

    // Preparing can make a plug-in fail as well, so the slots are checked once more before the job
    // may start. Two slots can hold the same plug-in, whose name is then listed once.
    if (collect->failed.isEmpty() && job.chain != nullptr)
    {
        prepareTakeRenderJob (job);
        for (int i = 0; i < PluginChain::numSlots; ++i)
        {
            const auto& slot = job.chain->getSlot (i);
            if (slot.instance != nullptr && slot.failed.load())
                collect->failed.addIfNotAlreadyThere (slot.description.name);
        }
    }

    if (! collect->failed.isEmpty())
    {
        // Instances made so far go here, on the message thread.
        job.chain.reset();
        finishExportWithError ("Couldn't load " + collect->failed.joinIntoString (", ") + " for the export.");
        return;
    }
    startTakeExportJob (collect->job, collect->file);
}

void TakeFlow::finishExportWithError (const juce::String& error)
{
    // Ends an export that never reached the pool. The busy text and the flag are cleared before
    // the handler is told, with a length of 0.
    exportRunning = false;
    callbacks.showBusy ({});
    exportError = error;
    Log::write (error);
    callbacks.showMessage ("CAN'T EXPORT THE TAKE", error);
    if (onTakeExported)
        onTakeExported (false, 0.0);
}

void TakeFlow::startTakeExportJob (std::shared_ptr<TakeRenderJob> job, const juce::File& file)
{
    // Stored before the job is queued, so stopJobs can cancel it while it is still waiting for a
    // thread.
    exportJob = job;
    takeExportPool.addJob ([this, weak = std::weak_ptr<bool> (alive), job, file] { runTakeExportJob (weak, job, file); });
}

void TakeFlow::runTakeExportJob (std::weak_ptr<bool> weak, std::shared_ptr<TakeRenderJob> job, juce::File file)
{
    // Runs on the pool's thread: the audio is copied first, then rendered, and the file is written
    // only if every copied plug-in came through.
    fillTakeRenderAudio (*job);
    const auto result = renderTake (*job);

    // A copied plug-in that threw or went non-finite rendered something other than the take.
    juce::String failure;
    // The loop ends at the first slot that failed, so the message names one plug-in. A dry export
    // has no chain and skips the check.
    if (job->chain != nullptr)
        for (int i = 0; i < PluginChain::numSlots && failure.isEmpty(); ++i)
        {
            const auto& slot = job->chain->getSlot (i);
            if (slot.instance != nullptr && (slot.failed.load() || slot.nonFinite.load()))
                failure = slot.description.name + " failed while rendering the export.";
        }

    const bool ok = failure.isEmpty() && writeTakeWav (file, result, job->sampleRate, job.get());
    // The length comes from the rendered audio, not from the recorded range: 441000 samples at
    // 44100 Hz are 10.0 s.
    const double seconds = result.getNumSamples() / job->sampleRate;
    juce::MessageManager::callAsync ([this, weak, job, file, ok, seconds, failure] {
        // The copied plug-ins are destroyed on the message thread, also when the screen is gone.
        job->chain.reset();
        if (weak.lock() != nullptr)
            takeExportFinished (job, file, ok, seconds, failure);
    });
}

void TakeFlow::takeExportFinished (std::shared_ptr<TakeRenderJob> job, const juce::File& file, bool ok, double seconds,
                                   const juce::String& failure)
{
    job->chain.reset();
    exportRunning = false;
    callbacks.showBusy ({});
    // failure names a plug-in; when it is empty but ok is false, it was writeTakeWav that returned
    // false.
    exportError = ok ? juce::String() : failure.isNotEmpty() ? failure : "Kestrolin couldn't write " + file.getFullPathName();
    Log::write (ok ? "Take exported (" + juce::String (seconds, 1) + " s)" : exportError);

    if (ok)
        callbacks.showMessage ("TAKE EXPORTED", file.getFileName() + kDotSeparator + formatRoundedMinutesSeconds (seconds) + "\n"
                                                   + file.getParentDirectory().getFullPathName());
    else
        callbacks.showMessage ("CAN'T EXPORT THE TAKE", exportError);

    // Called last, with exportRunning already cleared, so the handler may start another export.
    if (onTakeExported)
        onTakeExported (ok, seconds);
}
//======================================================================================================
// The take menu and the export's file.
std::unique_ptr<ZoomedFileChooser> makeExportTakeChooser (const juce::File& initialFile)
{
    // The desktop's own dialog where zenity or kdialog is installed, the framework's otherwise.
    return std::make_unique<ZoomedFileChooser> ("Export take", initialFile, "*.wav", true);
}

void TakeFlow::attachExport (ExportHost host)
{
    // Must come before the menu's export item or the file functions below are used, since they
    // dereference exportHost.
    exportHost.emplace (std::move (host));
}

juce::PopupMenu TakeFlow::makeMenu() const
{
    const bool hasTake = engine.take.hasTake.load();
    juce::PopupMenu menu;
    // The ids 1 and 2 are the ones handleMenu tests. A menu closed without a choice gives 0, which
    // does nothing there.
    menu.addItem (1, "Clear take", hasTake);
    menu.addItem (2, "Export take" + kEllipsis, hasTake && ! exportRunning);
    return menu;
}

void TakeFlow::showMenu (juce::Component& target)
{
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                              [this, weak = std::weak_ptr<bool> (alive)] (int result) {
                                  if (weak.lock() != nullptr)
                                      handleMenu (result);
                              });
}

void TakeFlow::handleMenu (int itemId)
{
    if (itemId == 1)
        clear();
    else if (itemId == 2)
        exportHost->showSaveDialog();
}

void TakeFlow::chooseExportFile (int kind, bool wholeSong)
{
    // Stored before the song is checked and before a file is chosen, so the choice is kept even if
    // the chooser is cancelled.
    exportHost->settings.setValue ("takeExport", kind);
    exportHost->settings.setValue ("takeExportWhole", wholeSong);

    if (engine.player.getSong() == nullptr)
        return;

    exportHost->launchChooser (makeExportTakeChooser (getExportInitialFile (kind)),
                               juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                   | juce::FileBrowserComponent::warnAboutOverwriting,
                               [this, kind, wholeSong, weak = std::weak_ptr<bool> (alive)] (const ZoomedFileChooser& chooser) {
                                   // The chooser can finish after this object is gone, so alive is
                                   // checked before any member is used.
                                   if (weak.lock() != nullptr)
                                       exportToChosenFile (chooser.getResult(), kind, wholeSong);
                               });
}

juce::File TakeFlow::getExportInitialFile (int kind) const
{
    const auto song = engine.player.getSong();
    const auto lastFolder = exportHost->settings.getValue ("takeExportDir");
    juce::File folder;
    // The remembered folder may have been deleted or unplugged since; then the music folder is
    // offered, and the working directory if that is empty too.
    if (juce::File::isAbsolutePath (lastFolder) && juce::File (lastFolder).isDirectory())
        folder = juce::File (lastFolder);
    else
        folder = Platform::musicFolder();

    const auto name = getTakeExportFileName (song != nullptr ? song->file.getFileNameWithoutExtension() : juce::String(),
                                             (TakeExport) kind);
    return (folder == juce::File() ? juce::File::getCurrentWorkingDirectory() : folder).getChildFile (name);
}

void TakeFlow::exportToChosenFile (const juce::File& chosen, int kind, bool wholeSong)
{
    if (chosen == juce::File())
        return;  // cancelled: the save dialog stays

    // Replaces an extension as well as adding one: both "solo" and "solo.mp3" become "solo.wav".
    const auto file = chosen.withFileExtension ("wav");
    // Captures its values by copy because it may run from the question's callback, long after this
    // function has returned. The folder is remembered only once the export really goes ahead.
    const auto go = [this, file, kind, wholeSong]
    {
        exportHost->settings.setValue ("takeExportDir", file.getParentDirectory().getFullPathName());
        exportHost->closeDialog();
        exportTake ((TakeExport) kind, file, wholeSong);
    };

    // The chooser asked about the name it was given; a file that only the added extension hits was not
    // asked about yet.
    if (file != chosen && file.existsAsFile())
    {
        auto dialog = std::make_unique<MessageDialog> ("REPLACE THE FILE?", file.getFileName() + " exists already.",
                                                       juce::StringArray { "CANCEL", "REPLACE" });
        dialog->onResult = [this, go, weak = std::weak_ptr<bool> (alive)] (int button) {
            if (weak.lock() == nullptr)
                return;
            // Button 1 is REPLACE, the second in the array; any other result closes the question
            // without exporting.
            if (button == 1)
                go();
            else
                exportHost->postCloseDialog();
        };
        exportHost->showDialog (std::move (dialog), { 250, 200, 420, 160 });
        return;
    }
    go();
}
} // namespace ks
