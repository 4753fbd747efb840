/*
 * Brings one audio file from choice to playing. A load decodes the file on songPool; at another
 * speed or key it plays a kept render or makes one on speedKeyPool, and songLoaded installs the
 * result. Jobs post back to the message thread, where a weak copy of alive and a generation number
 * decide whether a result still counts, while shared cancel flags stop superseded work early.
 * currentSpeed and currentPitch describe what plays, requestedSpeed and requestedPitch what is
 * asked for. Stored settings are in seconds of the source, the player's in seconds of the render:
 * divided by the speed going in, multiplied coming out.
 */
#include "ui/flows/SongSession.h"

#include "app/Log.h"
#include "audio/SpeedKeyRender.h"
#include "audio/TakeFile.h"
#include "ui/look/TimeText.h"
#include "ui/panels/SpeedKeyPanel.h"

#include <cmath>

namespace ks
{
namespace
{
// requestSpeedKey moves the due time on with each change, so a dragged control leads to one
// render, 350 ms after its last move.
constexpr double debounceMs = 350.0;
// A loop up to this long (seconds of the song) is rendered first; a longer one only around the play head.
constexpr double longestFirstLoop = 40.0;

// In seconds at the song's own sample rate; a song without a rate counts as empty instead of being
// divided by zero.
double lengthOf (const Song& song) { return song.sampleRate > 0 ? song.audio.getNumSamples() / song.sampleRate : 0.0; }

// Compared with a tolerance, since the values are doubles that may differ in their last digits.
bool sameSetting (double speedA, double pitchA, double speedB, double pitchB)
{
    return std::abs (speedA - speedB) < 1e-6 && std::abs (pitchA - pitchB) < 1e-6;
}

// Where a render starts for stored settings: their loop, else around their position (song time).
SpeedKeyFocus focusOf (const PlaybackSettings& s)
{
    // A loop from 10 to 50 is exactly 40 s and is rendered whole first; one from 10 to 51 falls
    // through to the position.
    if (s.loop && s.loopEnd > s.loopStart && s.loopEnd - s.loopStart <= longestFirstLoop)
        return { s.loopStart, s.loopEnd };
    // Position 30 gives 29.75 to 36. At position 0 the start is -0.25 and is handed on like that.
    return { s.position - 0.25, s.position + 6.0 };
}
} // namespace

void addToRecentFiles (juce::StringArray& recent, const juce::String& path)
{
    // Removed before it is inserted, so a file loaded again moves to the front and is not listed
    // twice. The comparison heeds case.
    recent.removeString (path, false);
    recent.insert (0, path);
    // Index 8 is the ninth entry, so the oldest ones go until eight are left.
    while (recent.size() > 8)
        recent.remove (8);
}

// The cache is shared, so that a render job holds its own reference to it and does not reach it
// through the session.
SongSession::SongSession (AudioEngine& e, juce::AudioFormatManager& f, Callbacks c, juce::File cacheFolder)
    : engine (e), formats (f), callbacks (std::move (c)), cache (std::make_shared<const RenderCache> (std::move (cacheFolder)))
{
}

SongSession::~SongSession() { shutdown(); }

void SongSession::shutdown()
{
    // Stopping comes first, or the wait would sit through work that nobody wants any more.
    stopJobs();
    waitForJobs (juce::Time::getMillisecondCounter() + 4000);
}

void SongSession::stopJobs()
{
    // The flags are raised before the pools are stopped, so that a job already running sees its
    // own at its next check.
    aheadCancel->store (true);
    loadCancel->store (true);
    renderCancel->store (true);
    songPool.stop();
    speedKeyPool.stop();
}

bool SongSession::waitForJobs (juce::uint32 deadlineMs)
{
    // The deadline is a point in time, so both pools share it. The first result is stored and
    // tested last: a song job that overran must not let && skip the wait for the render pool.
    const bool songs = songPool.waitUntil (deadlineMs);
    return speedKeyPool.waitUntil (deadlineMs) && songs;
}

void SongSession::setRecentFiles (const juce::StringArray& files)
{
    recentFiles = files;
    // With false, an entry made of spaces stays and just the empty ones go.
    recentFiles.removeEmptyStrings (false);
}

//======================================================================================================
void SongSession::decodeAhead (const juce::File& file)
{
    // One file at a time is decoded ahead. An empty file thus only cancels the one before.
    dropDecodedAhead();
    if (file == juce::File())
        return;
    auto ahead = std::make_shared<DecodedAhead>();
    ahead->file = file;
    decodedAhead = ahead;
    // A new flag for the new job: the old one stays raised for the job that still holds it.
    aheadCancel = std::make_shared<std::atomic<bool>> (false);
    // The job shares ahead and its flag and does not touch the session, so it can end after the
    // session has let go of both. The format manager is held by plain address and must outlive the
    // job.
    songPool.addJob ([ahead, cancel = aheadCancel, formatManager = &formats] {
        juce::String error;
        // The result is written without a lock. The load that uses it reads it in a job queued
        // later on this same pool, so the pool has to run the two one after the other.
        auto decoded = ks::decodeSong (ahead->file, *formatManager, error, cancel.get());
        // A failure is left to the load, which decodes again and words it.
        if (ahead->wanted.load() && ! cancel->load())
            ahead->decoded = std::move (decoded);
    });
}

// The device's rate is not known yet, so a render kept at any of the listed rates counts as a
// find. The speed is limited as load does it, so both ask for the same entry: a stored 1.7 is
// looked up as 1.5.
void SongSession::prepareStart (const PlaybackSettings& settings)
{
    // A kept render is read first once the device is open, and the decode follows: a decode under way
    // would only slow that read.
    if (! isSpeedKeyNeutral (settings.speed, settings.pitch))
        for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
            if (cache->entryFor (settings.file, rate, juce::jlimit (0.5, 1.5, settings.speed), settings.pitch).existsAsFile())
                return;
    decodeAhead (settings.file);
}

void SongSession::dropDecodedAhead()
{
    if (decodedAhead == nullptr)
        return;
    // The job tests both before it stores its samples. A decode that load has already taken over
    // is no longer in decodedAhead, so this does not reach it.
    decodedAhead->wanted = false;
    aheadCancel->store (true);
    decodedAhead = nullptr;
}

// Starts a load and supersedes the one before; no playback settings means a fresh file at its own
// speed. Three ways lead on: a prepared song is used directly, a kept render is looked up while or
// before the file decodes, or the decode alone supplies the song. With a prepared song at its own
// speed, songLoaded has already run when this returns; otherwise the result arrives later.
void SongSession::load (const juce::File& file, std::optional<PlaybackSettings> playback)
{
    const auto name = file.getFileName();
    Log::write ("Loading song: " + name);

    // The count complements the flag below: the flag stops a running job, the count rejects a
    // result that is already posted to the message thread.
    const auto generation = ++loadGeneration;
    loadFile = file;
    loadCancel->store (true);
    // A new flag, not the old one lowered: earlier jobs still hold the old one and would carry on
    // if it were reset.
    loadCancel = std::make_shared<std::atomic<bool>> (false);
    stopRender();
    songLoading = true;
    songAnalysing = false;
    forgetEarlyRender();

    // The old song and its take go now, not when the new song arrives. songLoaded counts on that:
    // when a load fails it reports the failure but does not empty the player itself.
    engine.player.stopAndReturn();
    engine.player.setSong (nullptr);
    engine.take.clear();
    callbacks.showSong (nullptr);
    callbacks.showMessage ("Loading " + name + kEllipsis);
    callbacks.showName (name);

    const auto rate = engine.sampleRate.load();
    // Limited the same way wherever a stored speed is used, so that cache entry, render and player
    // agree: a stored 2.0 is prepared as 1.5.
    const auto speed = playback.has_value() ? juce::jlimit (0.5, 1.5, playback->speed) : 1.0;
    const auto pitch = playback.has_value() ? playback->pitch : 0.0;
    const bool neutral = std::abs (speed - 1.0) < 1e-4 && std::abs (pitch) < 1e-4;
    // The chip shows what the song is being prepared at.
    requestedSpeed = speed;
    requestedPitch = pitch;

    // A set song decoded ahead for this file and rate needs no decode.
    if (preparedSong != nullptr && preparedFile == file.getFullPathName() && std::abs (preparedRate - rate) < 0.5)
    {
        // The offer is used up: the session keeps no second hold on the song, and a later load of
        // the file decodes it.
        auto prepared = preparedSong;
        preparedSong = nullptr;
        preparedFile = {};
        if (neutral)
        {
            // Given twice, as the song to play and as its source, because at its own speed they
            // are the same.
            songLoaded (prepared, {}, playback, generation, prepared);
            return;
        }
        callbacks.showMessage ("Preparing " + name + kEllipsis);
        // Reading *playback is sound here: without settings, speed and pitch are neutral and the
        // branch above has returned.
        startRender (prepared, speed, pitch, focusOf (*playback), playback, generation);
        callbacks.refresh();
        return;
    }

    // At another speed or key, a render kept from before plays as soon as it is read, while the file
    // still decodes beside it.
    if (! neutral)
    {
        // While this is set, decodeFinished parks its result instead of starting a render that the
        // lookup may make needless.
        earlyLookup = true;
        // The posted call uses this only after weak.lock() has shown that the session still
        // exists. That holds because the check and the call run together on the message thread,
        // where the session must also be destroyed.
        speedKeyPool.addJob ([this, weak = std::weak_ptr<bool> (alive), file, rate, speed, pitch, playback, generation,
                              cancel = loadCancel, cache = cache] {
            std::shared_ptr<const Song> kept = cache->find (file, rate, speed, pitch, cancel.get());
            if (cancel->load())
                return;
            // Posted also when nothing was found: a decode may be parked until this answer comes.
            juce::MessageManager::callAsync ([this, weak, kept, playback, generation] {
                if (weak.lock() != nullptr)
                    keptRenderLookedUp (kept, playback, generation);
            });
        });
    }

    // Decoded ahead: the job queued after that decode takes its samples.
    std::shared_ptr<DecodedAhead> ahead;
    // Swapped out first, so that dropDecodedAhead just below cancels a decode of some other file
    // but not the one this load is about to use.
    if (decodedAhead != nullptr && decodedAhead->file == file)
        std::swap (ahead, decodedAhead);
    dropDecodedAhead();

    // Built as a function object because it is either queued at once or parked in
    // decodeAfterLookup.
    std::function<void()> decode = [this, weak = std::weak_ptr<bool> (alive), file, rate, neutral, playback, generation,
                                    cancel = loadCancel, formatManager = &formats, ahead] {
        juce::String error;
        // At its own speed the waveform shows as soon as the file is decoded, while the song is made.
        const auto outline = [this, weak, generation] (std::shared_ptr<const Song> coarse) {
            juce::MessageManager::callAsync ([this, weak, generation, coarse] {
                if (weak.lock() != nullptr)
                    outlineArrived (coarse, generation);
            });
        };
        std::shared_ptr<const Song> decoded;
        // An empty result means the decode ahead failed or was stopped; loadSong then decodes the
        // file again and supplies the error text.
        if (ahead != nullptr && ahead->decoded != nullptr)
        {
            auto& early = *ahead->decoded;
            if (neutral && ! cancel->load())
            {
                // At most two channels, each pointer moved on by early.start to the first sample
                // that counts. For a mono file the second stays null and the count passed is 1.
                const float* channels[2] = {};
                for (int c = 0; c < std::min (2, early.storage.getNumChannels()); ++c)
                    channels[c] = early.storage.getReadPointer (c) + early.start;
                outline (makeSongOutline (channels, std::min (2, early.storage.getNumChannels()), early.numSamples, early.rate, file));
            }
            decoded = ks::songAtRate (early, rate, error, cancel.get());
            // The song at the device's rate is made, so the samples decoded ahead are freed here
            // and not kept until the job object goes.
            ahead->decoded = nullptr;
        }
        else
            decoded = ks::loadSong (file, *formatManager, rate, error, cancel.get(),
                                    neutral ? std::function<void (std::shared_ptr<const Song>)> (outline) : nullptr);
        if (cancel->load())
            return;  // superseded: a newer load or the shutdown
        // Posted on failure too, with a null song and the error. The source is named twice because
        // nothing has been rendered at this point.
        auto result = std::make_shared<LoadResult> (LoadResult { decoded, decoded, error, playback, generation });
        juce::MessageManager::callAsync ([this, weak, result, neutral] {
            if (weak.lock() != nullptr)
                decodeFinished (*result, neutral);
        });
    };
    // A kept render is read first, so that the decode (on every core) does not slow that read; the
    // decode follows it, whatever it found.
    if (! neutral && cache->entryFor (file, rate, speed, pitch).existsAsFile())
        decodeAfterLookup = std::move (decode);
    else
        songPool.addJob (std::move (decode));
    callbacks.refresh();
}

// Shows a first waveform while the load goes on; the player gets nothing from it.
void SongSession::outlineArrived (std::shared_ptr<const Song> outline, int generation)
{
    // An outline that comes late must not replace the waveform of the complete song.
    if (generation != loadGeneration || ! songLoading || engine.player.getSong() != nullptr)
        return;
    callbacks.showMessage ({});
    callbacks.showSong (std::move (outline));
}

// Takes the decode's result by the state of the load: the source of a kept render that already
// plays, the song itself, a failure, or the source for a render still to be made.
void SongSession::decodeFinished (const LoadResult& result, bool neutral)
{
    if (result.generation != loadGeneration)
        return;
    // Tested first, because songLoaded has already run for this load: going on below would install
    // the song a second time.
    if (sourcePending)
    {
        adoptSource (result);
        return;
    }
    if (neutral || result.song == nullptr)
    {
        songLoaded (result.song, result.error, result.settings, result.generation, result.unrendered);
        return;
    }
    // The kept render, when there is one, is nearly read: nothing to render then.
    if (earlyLookup)
    {
        // keptRenderLookedUp picks this up and decides between the kept render and a new one.
        decodedEarly = result;
        return;
    }
    renderDecoded (result);
}

// Reached with a decoded song at another speed or key, so both the song and the settings are there
// to be read.
void SongSession::renderDecoded (const LoadResult& result)
{
    // At another speed or key: what is around the stored position (or the loop) plays first.
    const auto& s = *result.settings;
    callbacks.showMessage ("Preparing " + result.song->file.getFileName() + kEllipsis);
    startRender (result.song, juce::jlimit (0.5, 1.5, s.speed), s.pitch, focusOf (s), result.settings, result.generation);
    callbacks.refresh();
}

// Joins the lookup with the decode, whichever came first. With the decode in, a fitting render
// ends the load and anything else leads to a new render. With the decode still out, a found render
// plays at once, and a parked decode is started in either case.
void SongSession::keptRenderLookedUp (std::shared_ptr<const Song> kept, const std::optional<PlaybackSettings>& settings,
                                      int generation)
{
    // earlyLookup is also lowered by forgetEarlyRender, so an answer that belongs to an abandoned
    // load ends here.
    if (generation != loadGeneration || ! earlyLookup)
        return;
    earlyLookup = false;
    // Moved into a local before anything else runs: songLoaded below can start another load
    // through loadEnded, which clears or replaces the member. This load's decode would then still
    // be queued, but its raised flag makes it drop its result.
    auto decode = std::move (decodeAfterLookup);
    decodeAfterLookup = nullptr;
    const auto startDecode = [this, &decode] {
        if (decode != nullptr)
            songPool.addJob (std::move (decode));
    };
    const auto speed = settings.has_value() ? juce::jlimit (0.5, 1.5, settings->speed) : 1.0;
    if (decodedEarly.has_value())
    {
        // The parked result has a song for certain, since decodeFinished sends failures straight
        // to songLoaded.
        const auto decoded = std::move (*decodedEarly);
        decodedEarly.reset();
        if (kept != nullptr && RenderCache::fits (*decoded.song, *kept, speed))
            songLoaded (kept, {}, decoded.settings, generation, decoded.song);
        else
            renderDecoded (decoded);
        return;
    }
    if (kept == nullptr)
    {
        startDecode();
        return;  // the decode goes on to a render
    }
    // It plays now; the source it was made from comes with the decode.
    sourcePending = true;
    // sourcePending has to be set before this call: songLoaded then leaves originalSong empty, and
    // startAnalysis notes that it must wait for the source.
    songLoaded (kept, {}, settings, generation, nullptr);
    startDecode();
}

// Ends the state in which a kept render plays without its source. Until then speed changes wait in
// tick and the beat analysis waits in startAnalysis.
void SongSession::adoptSource (const LoadResult& result)
{
    // Lowered first, because songLoaded and startAnalysis below both act on it.
    sourcePending = false;
    if (result.song == nullptr)
    {
        // The file no longer decodes: without its source the song cannot stay.
        engine.player.stopAndReturn();
        // Here the player holds the kept render, so unlike in a plain failed load it must be
        // emptied before songLoaded reports the error.
        engine.player.setSong (nullptr);
        engine.take.clear();
        originalSong = nullptr;
        analysisWaits = false;
        songAnalysing = false;
        songLoaded (nullptr, result.error, result.settings, result.generation, nullptr);
        return;
    }
    originalSong = result.song;
    const auto playing = engine.player.getSong();
    if (playing != nullptr && ! RenderCache::fits (*result.song, *playing, currentSpeed))
    {
        // The kept render is of another decode of the file: a render of this one takes its place.
        Log::write ("Render cache: the kept render is not of this song");
        // Deleted before the render is started: its job asks the cache first and would otherwise
        // find the same entry again.
        cache->entryFor (*result.song, currentSpeed, currentPitch).deleteFile();
        callbacks.showBusy ("PREPARING" + kEllipsis);
        // Without settings and with 0 for the load, the result goes to installSpeedKey, which
        // takes position and loop from the player as they are by then.
        startRender (originalSong, currentSpeed, currentPitch, focusNow(), std::nullopt, 0);
    }
    if (analysisWaits)
    {
        analysisWaits = false;
        startAnalysis();
    }
    callbacks.refresh();
}

// Called by load and closeSong, so that nothing of the former load lingers. A sourcePending left
// set would hold back every later speed request in tick.
void SongSession::forgetEarlyRender()
{
    decodeAfterLookup = nullptr;
    earlyLookup = false;
    decodedEarly.reset();
    sourcePending = false;
    analysisWaits = false;
}

// Installs a song, or reports a failed load when song is null. unrendered is the source that song
// was rendered from; null means that song is its own source, unless sourcePending says the source
// is still to come. Speed changes while playing also end here, with a new generation.
void SongSession::songLoaded (std::shared_ptr<const Song> song, const juce::String& error,
                              std::optional<PlaybackSettings> playback, int generation,
                              std::shared_ptr<const Song> unrendered)
{
    if (generation != loadGeneration)
        return;

    // Lowered before loadEnded runs: followDeviceRate would otherwise see a load in progress and
    // put its check off again.
    songLoading = false;
    callbacks.showMessage ({});

    if (song == nullptr)
    {
        Log::write ("Song failed: " + error);
        // Both pairs go back to neutral, so the chip does not keep showing the values of a song
        // that is not there.
        currentSpeed = requestedSpeed = 1.0;
        currentPitch = requestedPitch = 0.0;
        callbacks.showName ("No file");
        callbacks.showSong (nullptr);
        callbacks.refresh();
        callbacks.failed (error, generation);
        loadEnded (generation);
        return;
    }

    const auto length = lengthOf (*song);
    Log::write ("Song loaded: " + juce::String (length, 1) + " s, file " + juce::String (song->fileSampleRate) + " Hz, "
                + juce::String (song->loudness, 1) + " LUFS");

    engine.player.setSong (song);
    engine.take.clear();
    callbacks.showSong (song);
    // Renders are made from originalSong, so it must be the source and not a render; while the
    // source is missing it stays null.
    originalSong = sourcePending ? nullptr : unrendered != nullptr ? unrendered : song;
    // Set before applyPlaybackSettings, which divides the stored times by currentSpeed.
    currentSpeed = requestedSpeed = playback.has_value() ? juce::jlimit (0.5, 1.5, playback->speed) : 1.0;
    currentPitch = requestedPitch = playback.has_value() ? playback->pitch : 0.0;
    addToRecentFiles (recentFiles, song->file.getFullPathName());

    applyPlaybackSettings (playback);
    callbacks.installed (song, playback, generation);
    // After installed, so that a take held over a rate change comes back once the song is
    // announced. This may itself start another load.
    loadEnded (generation);
    callbacks.changed();
}

//======================================================================================================
void SongSession::followDeviceRate()
{
    // A reload now would cut off the load in progress. The wish is noted, and loadEnded comes back
    // here.
    if (songLoading)
    {
        rateCheckPending = true;
        return;
    }
    rateCheckPending = false;

    const auto song = engine.player.getSong();
    const auto rate = engine.sampleRate.load();
    // A difference of up to half a hertz counts as the same rate.
    if (song == nullptr || std::abs (song->sampleRate - rate) <= 0.5)
        return;

    // The reload clears the take: it is kept here and comes back, at the new rate, with the reloaded song.
    auto snapshot = engine.take.makeSnapshot();
    // A take held for an earlier reload gives way to the one just copied.
    releaseHeldTake();
    if (! snapshot.ranges.empty())
    {
        // The generation is not known until load has counted up, so 0 stands in and is replaced at
        // the end.
        heldTake = HeldTake { std::move (snapshot), song->sampleRate, 0 };
        if (callbacks.holdSessionTake != nullptr)
            callbacks.holdSessionTake (true);
    }

    // The player counts the old song's samples at the new rate by now: its position is put back in seconds
    // of that song.
    auto settings = getPlaybackSettings();
    // Sample 441000 of a 44100 Hz song is at 10 s, but read at 48000 Hz it gives 9.1875 s; times
    // 48000 / 44100 it is 10 s again.
    settings.position *= rate / song->sampleRate;
    const auto before = loadGeneration;
    load (song->file, settings);
    // Whoever follows the load by its old number learns the new one.
    callbacks.carried (before, loadGeneration);
    if (heldTake.has_value())
        heldTake->generation = loadGeneration;
}

void SongSession::releaseHeldTake()
{
    if (! heldTake.has_value())
        return;
    // Emptied before the callback, so that a call back into the session finds nothing held.
    heldTake.reset();
    if (callbacks.holdSessionTake != nullptr)
        callbacks.holdSessionTake (false);
}

// Runs after a load that succeeded and after one that failed, so a held take is let go either way.
void SongSession::loadEnded (int generation)
{
    if (heldTake.has_value())
    {
        // Taken out and released before the checks, so the hold on the session take ends even when
        // the take cannot come back. It is restored if the load is the one it was held for, the
        // conversion gives a result and the engine accepts it.
        auto held = std::move (*heldTake);
        releaseHeldTake();
        const auto song = engine.player.getSong();
        if (held.generation == generation && song != nullptr)
            if (auto converted = convertTakeRate (held.snapshot, held.rate, song->sampleRate, song->audio.getNumSamples()))
                if (engine.take.restore (*converted) && callbacks.takeRestored != nullptr)
                    callbacks.takeRestored();
    }

    // Last, because this may start a reload, which makes its own copy of the take restored above.
    if (rateCheckPending)
        followDeviceRate();
}

// Gives null when no song is there to change.
std::unique_ptr<juce::Component> SongSession::makeSpeedKeyPanel()
{
    if (engine.player.getSong() == nullptr)
        return nullptr;

    // The song's own tempo: the grid plays at the current speed.
    const auto grid = engine.player.getBeatGrid();
    const auto songStart = engine.player.songStart.load();
    // A grid that plays at 150 bpm with speed 1.25 belongs to a 120 bpm song. It is read one
    // second after the song's start; 0 stands for a tempo that is not known, with fewer than two
    // beats.
    const double sourceBpm = grid != nullptr && grid->beats.size() >= 2 ? grid->getBpmAt (songStart + 1.0) / currentSpeed : 0.0;

    auto panel = std::make_unique<SpeedKeyPanel> (requestedSpeed, requestedPitch, sourceBpm);
    // The panel calls back through a plain pointer and must be closed before the session goes.
    panel->onChange = [this] (double speed, double pitch) { requestSpeedKey (speed, pitch); };
    return panel;
}

//======================================================================================================
void SongSession::applyPlaybackSettings (const std::optional<PlaybackSettings>& playback)
{
    // Needs a song in the player and currentSpeed already set to the speed it was rendered at.
    auto& player = engine.player;
    const auto song = player.getSong();
    const auto L = lengthOf (*song);

    if (! playback.has_value())
    {
        // A fresh file resets loop, start and grid; count-in, click and the other switches stay as
        // the player has them.
        player.setLoop ({ false, 0.0, 0.0 });
        player.songStart = song->songStart;
        setBeatGrid (nullptr);
        if (song->songStart > 0.0)
            player.seek (song->songStart);
        startAnalysis();
        return;
    }

    const auto& s = *playback;
    const auto c = currentSpeed;
    // At speed 0.5, a stored loop from 10 to 20 s becomes 20 to 40 s in the player. The end is
    // held to the length of the song.
    player.setLoop ({ s.loop, s.loopStart / c, std::min (L, s.loopEnd / c) });
    player.countInOn = s.countInOn;
    player.countInBars = s.countInBars;
    player.midSong = s.midSong;
    player.loopRestart = s.loopRestart;
    player.loopPause = s.loopPause;
    player.preRoll = s.preRoll;
    player.click = s.click;
    player.returnOnStop = s.returnOnStop;
    // A negative stored start means that none was stored; the song's own start is then used
    // undivided.
    player.songStart = s.songStart >= 0.0 ? std::min (L, s.songStart / c) : song->songStart;

    // A stored grid comes before a stored tempo, and the analysis runs when neither is there. For
    // a tempo of 120 with its downbeat at 2 s, speed 0.5 makes a grid of 60 with the downbeat at 4
    // s.
    if (s.grid != nullptr)
        setBeatGrid (scaledGrid (s.grid));
    else if (s.bpm > 1.0)
        setBeatGrid (std::make_shared<const BeatGrid> (BeatGrid::makeConstant (s.bpm * c, s.downbeat / c, L, 4)));
    else
    {
        setBeatGrid (nullptr);
        startAnalysis();
    }

    // A position beyond the end of this song is held to its end.
    if (s.position > 0.0)
        player.seek (std::min (L, s.position / c));
}

// The reverse of applyPlaybackSettings: times are multiplied back to the source, so 40 s played at
// speed 0.5 is stored as 20 s. The result can therefore be applied to a render at another speed.
PlaybackSettings SongSession::getPlaybackSettings() const
{
    const auto& player = engine.player;
    PlaybackSettings s;
    if (const auto song = player.getSong())
        s.file = song->file;
    const auto c = currentSpeed;
    s.speed = currentSpeed;
    s.pitch = currentPitch;
    const auto loop = player.getLoop();
    s.loop = loop.on;
    s.loopStart = loop.start * c;
    s.loopEnd = loop.end * c;
    s.grid = player.getBeatGrid();
    // A scaled copy is made when the speed differs from 1; otherwise the player's own grid is
    // shared.
    if (s.grid != nullptr && std::abs (c - 1.0) > 1e-9)
        s.grid = std::make_shared<const BeatGrid> (s.grid->scaled (c));
    s.songStart = player.songStart.load() * c;
    s.countInOn = player.countInOn.load();
    s.countInBars = player.countInBars.load();
    s.midSong = player.midSong.load();
    s.loopRestart = player.loopRestart.load();
    s.preRoll = player.preRoll.load();
    s.loopPause = player.loopPause.load();
    s.click = player.click.load();
    s.returnOnStop = player.returnOnStop.load();
    s.position = player.getDisplayPosition() * c;
    return s;
}

// From source time to the time that plays: at speed 1.25 a beat at 10 s moves to 8 s. A null grid
// passes through.
std::shared_ptr<const BeatGrid> SongSession::scaledGrid (std::shared_ptr<const BeatGrid> grid) const
{
    if (grid != nullptr && std::abs (currentSpeed - 1.0) >= 1e-9)
        return std::make_shared<const BeatGrid> (grid->scaled (1.0 / currentSpeed));
    return grid;
}

// Grids are set through here and not in the player directly, so that gridChanged follows.
void SongSession::setBeatGrid (std::shared_ptr<const BeatGrid> grid)
{
    engine.player.setBeatGrid (std::move (grid));
    callbacks.gridChanged();
}

void SongSession::startAnalysis()
{
    if (sourcePending)
    {
        // The beats are found in the source, which is still being decoded.
        analysisWaits = songAnalysing = true;
        return;
    }
    // The source at its own speed: a render may still be filling in, and its grid is the source's scaled.
    const auto song = originalSong != nullptr ? originalSong : engine.player.getSong();
    if (song == nullptr || engine.player.getSong() == nullptr)
        return;
    songAnalysing = true;
    // The song is shared with the job and stays alive even if the player drops it meanwhile.
    songPool.addJob ([this, weak = std::weak_ptr<bool> (alive), song, generation = loadGeneration, cancel = loadCancel] {
        auto analysis = std::make_shared<const BeatAnalysis> (analyseBeats (song->audio, song->sampleRate, cancel.get()));
        if (cancel->load())
            return;
        juce::MessageManager::callAsync ([this, weak, analysis, generation] {
            if (weak.lock() != nullptr)
                analysisFinished (analysis, generation);
        });
    });
}

void SongSession::analysisFinished (std::shared_ptr<const BeatAnalysis> analysis, int generation)
{
    // Installing another speed counts the generation up as well, so an analysis begun before it is
    // dropped here; applyPlaybackSettings starts another when its settings bring neither grid nor
    // tempo.
    if (generation != loadGeneration)
        return;
    songAnalysing = false;
    // One beat gives no tempo, so with fewer than two the grid stays as it is.
    if (analysis->grid.beats.size() >= 2)
        setBeatGrid (scaledGrid (std::make_shared<const BeatGrid> (analysis->grid)));
    callbacks.refresh();
    callbacks.changed();
}

void SongSession::close()
{
    ++loadGeneration;
    closeSong (nullptr, nullptr);
    callbacks.changed();
}

// Puts the player on a given song at its own speed without a load, or empties it when song is
// null. Counting up and raising the flags keeps results still under way from replacing it.
void SongSession::closeSong (std::shared_ptr<const Song> song, std::shared_ptr<const BeatGrid> grid)
{
    ++loadGeneration;
    loadFile = song != nullptr ? song->file : juce::File();
    loadCancel->store (true);
    loadCancel = std::make_shared<std::atomic<bool>> (false);
    stopRender();
    forgetEarlyRender();
    originalSong = song;
    currentSpeed = requestedSpeed = 1.0;
    currentPitch = requestedPitch = 0.0;
    engine.player.setSong (song);
    // The take was recorded over the song that has just left the player.
    engine.take.clear();
    engine.player.songStart = song != nullptr ? song->songStart : 0.0;
    callbacks.showMessage ({});
    callbacks.showSong (song);
    setBeatGrid (std::move (grid));
    callbacks.showName (song != nullptr ? song->file.getFileName() : juce::String ("No file"));
    callbacks.refresh();
}

//======================================================================================================
void SongSession::requestSpeedKey (double speed, double pitch)
{
    // Just notes the wish; tick starts the render once the due time has passed. Limits hold for
    // both values: a speed of 2 becomes 1.5, a pitch of 14 becomes 12.5.
    requestedSpeed = juce::jlimit (0.5, 1.5, speed);
    requestedPitch = juce::jlimit (-12.5, 12.5, pitch);
    renderPending = true;
    renderDueMs = juce::Time::getMillisecondCounterHiRes() + debounceMs;
    callbacks.refresh();
}

// Raising the flag ends the job at its next check, and counting up makes applySpeedKey refuse a
// result already posted. A request still waiting for its due time is withdrawn too.
void SongSession::stopRender()
{
    renderCancel->store (true);
    renderCancel = std::make_shared<std::atomic<bool>> (false);
    // A result still under way no longer counts.
    if (rendering)
        ++renderGeneration;
    renderPending = false;
    renderInstalled = false;
    renderProgress = nullptr;
    if (rendering)
    {
        rendering = false;
        callbacks.showBusy ({});
    }
}

// While the question about the take is open the request stays pending, and its answer decides.
void SongSession::tick (double nowMs)
{
    // A request made while the source still decodes waits for it.
    if (renderPending && ! askingToDrop && ! sourcePending && nowMs >= renderDueMs)
        renderSpeedKey();
}

SpeedKeyFocus SongSession::focusNow() const
{
    // The loop first when one is on, else what plays next.
    const auto c = currentSpeed;
    const auto loop = engine.player.getLoop();
    const auto p = engine.player.getDisplayPosition() * c;
    // Measured in source seconds: a 60 s loop at speed 0.5 covers 30 s of the source and is
    // rendered whole first.
    if (loop.on && loop.end > loop.start && (loop.end - loop.start) * c <= longestFirstLoop)
        return { loop.start * c, loop.end * c };
    return { p - 0.25, p + 6.0 };
}

void SongSession::renderSpeedKey()
{
    renderPending = false;

    // While a render runs, its result is not yet the current setting: a request that returns to the
    // current one must still supersede it (the newer job serves the source song unrendered). Once it
    // plays and only fills in, the same values need nothing more.
    const bool same = sameSetting (requestedSpeed, requestedPitch, currentSpeed, currentPitch);
    const bool nothingToDo = originalSong == nullptr || engine.player.getSong() == nullptr || songLoading
                          || (same && (! rendering || renderInstalled));
    if (nothingToDo)
    {
        callbacks.refresh();
        return;
    }
    // True means that the question is out; agreeing to it calls this method again, which then gets
    // past this point.
    if (askBeforeDroppingTake ([this] { renderSpeedKey(); }))
        return;

    callbacks.showBusy ("PREPARING" + kEllipsis);
    startRender (originalSong, requestedSpeed, requestedPitch, focusNow(), std::nullopt, 0);
    callbacks.refresh();
}

// forLoad is the generation of the load that waits for this render, or 0 for a change while a song
// is installed. The settings travel with the job and come back in its result.
void SongSession::startRender (std::shared_ptr<const Song> source, double speed, double pitch, SpeedKeyFocus focus,
                               std::optional<PlaybackSettings> settings, int forLoad)
{
    // The render under way, or still queued, is not wanted any more.
    renderCancel->store (true);
    renderCancel = std::make_shared<std::atomic<bool>> (false);
    const auto generation = ++renderGeneration;
    rendering = true;
    renderInstalled = false;
    // -1 says the job is still queued; it stores 0 when its turn comes.
    renderProgress = std::make_shared<std::atomic<float>> (-1.0f);

    Log::write ("Speed & key: " + juce::String (juce::roundToInt (speed * 100.0)) + " %, "
                + juce::String (pitch, 2) + " semitones");

    speedKeyPool.addJob ([this, weak = std::weak_ptr<bool> (alive), source, speed, pitch, focus, generation, forLoad,
                          settings, cancel = renderCancel, progress = renderProgress, cache = cache] {
        // A stopped job posts nothing: whoever raised its flag has already put the state right.
        const auto stopped = [&] {
            Log::write ("Speed & key stopped: " + juce::String (juce::roundToInt (speed * 100.0)) + " %, "
                        + juce::String (pitch, 2) + " semitones");
        };
        if (cancel->load())
            return stopped();  // superseded while it waited for its turn
        progress->store (0.0f);

        // A null song stands for a failed render.
        const auto post = [this, weak, source, speed, pitch, generation, forLoad, settings] (std::shared_ptr<const Song> song) {
            const SpeedKeyResult result { source, std::move (song), speed, pitch, generation, forLoad, settings };
            juce::MessageManager::callAsync ([this, weak, result] {
                if (weak.lock() != nullptr)
                    applySpeedKey (result);
            });
        };
        // Posted after the song, so that renderFinished runs once applySpeedKey has dealt with it.
        const auto finished = [this, weak, generation] {
            juce::MessageManager::callAsync ([this, weak, generation] {
                if (weak.lock() != nullptr)
                    renderFinished (generation);
            });
        };

        // At neutral values the source itself is the result. This also lets a return to the
        // original supersede a render that still runs.
        if (isSpeedKeyNeutral (speed, pitch))
        {
            progress->store (1.0f);
            post (source);
            return finished();
        }

        // Rendered before (another start, an earlier speed): plays at once.
        if (auto kept = cache->find (*source, speed, pitch, cancel.get()))
        {
            progress->store (1.0f);
            post (std::move (kept));
            return finished();
        }
        if (cancel->load())
            return stopped();

        // What is around the play head plays as soon as it is there; the rest fills in behind it.
        std::atomic<bool> posted { false };
        const auto song = renderSpeedKeyAround (*source, speed, pitch, focus, cancel.get(), [&] (std::shared_ptr<const Song> partial) {
            posted = true;
            if (! cancel->load())
                post (std::move (partial));
        }, progress.get());
        if (cancel->load())
            return stopped();  // superseded by a newer request, a load or the shutdown: nothing more to post
        // A failure is posted if nothing has been heard of this render yet; once a part is in use
        // it is kept, and just the end is reported.
        if (song == nullptr && ! posted)
            post (nullptr);
        // Before the cache write, so that the busy display does not wait for the disk.
        finished();
        // A newer request stops the write as it stops a render; the entry is then never there.
        if (song != nullptr)
            cache->store (*source, *song, speed, pitch, cancel.get());
    });
}

// Matters for a song installed while it was still filling in; for one that arrived complete,
// rendering is already false and nothing is left to do.
void SongSession::renderFinished (int generation)
{
    if (generation != renderGeneration || ! rendering)
        return;
    rendering = false;
    renderInstalled = false;
    callbacks.showBusy ({});
    callbacks.refresh();
}

void SongSession::applySpeedKey (const SpeedKeyResult& result)
{
    if (result.generation != renderGeneration)
        return;  // a newer request supersedes it

    callbacks.showBusy ({});
    // A song without a rendered state counts as complete, as the source itself may. One still
    // filling in leaves rendering and renderInstalled both set, which lets renderSpeedKey ignore a
    // repeat of the same values.
    const bool complete = result.rendered != nullptr && (result.rendered->rendered == nullptr || result.rendered->rendered->isComplete());
    rendering = result.rendered != nullptr && ! complete;
    renderInstalled = rendering;

    if (result.forLoad != 0)
    {
        // The end of a load at stored settings; a render that failed leaves the song at its own speed.
        auto song = result.rendered;
        auto settings = result.settings;
        if (song == nullptr)
        {
            Log::write ("Speed & key failed");
            song = result.source;
            // Neutral values must go with the source, or songLoaded would divide its times by the
            // speed that failed. The stored times are in source seconds and stay valid.
            if (settings.has_value())
                settings->speed = 1.0, settings->pitch = 0.0;
        }
        songLoaded (song, {}, settings, result.forLoad, result.source);
        callbacks.refresh();
        return;
    }

    if (result.rendered == nullptr)
    {
        // Nothing plays at the values asked for: the chip goes back to what does.
        Log::write ("Speed & key failed");
        requestedSpeed = currentSpeed;
        requestedPitch = currentPitch;
        callbacks.refresh();
        return;
    }

    // A take recorded while the render ran is asked about now.
    if (! askBeforeDroppingTake ([this, result] { installSpeedKey (result); }))
        installSpeedKey (result);
}

// Puts a rendered song in place of the one that plays, keeping loop, position and switches.
void SongSession::installSpeedKey (const SpeedKeyResult& result)
{
    // Checked again because the answer about the take can come much later, after a newer request,
    // another load or a closed song.
    if (result.generation != renderGeneration || songLoading || engine.player.getSong() == nullptr
        || result.source != originalSong)
    {
        rendering = renderInstalled = false;
        callbacks.refresh();
        return;
    }

    // Read before songLoaded replaces the song, to carry on playing afterwards.
    const bool playing = engine.player.playIntent.load();
    // Also before songLoaded: the times are turned into source seconds with the old speed, then
    // applied with the new one. Position 30 s at speed 1 becomes 40 s at 0.75.
    auto playback = getPlaybackSettings();
    playback.speed = result.speed;
    playback.pitch = result.pitch;
    // A request made after this render started, still waiting for its turn, stays asked for.
    const auto askedSpeed = requestedSpeed, askedPitch = requestedPitch;
    // The installed song gets its own generation, and carried lets followers of the old number
    // keep up.
    const auto generation = ++loadGeneration;
    callbacks.carried (generation - 1, generation);
    songLoaded (result.rendered, {}, playback, generation, result.source);
    if (renderPending)
    {
        // songLoaded has set the requested values to those of this render, which would lose the
        // newer request.
        requestedSpeed = askedSpeed;
        requestedPitch = askedPitch;
    }

    if (playing)
        engine.player.play();
    callbacks.refresh();
}

juce::int64 SongSession::takeStamp() const
{
    // Two counters in one number, changes in the upper half: 3 changes and 2 finished give 3 *
    // 2^32 + 2. Going through juce::uint32 keeps a negative lower count from filling the upper
    // half with ones.
    return ((juce::int64) (juce::uint32) engine.take.changeCount.load() << 32)
         | (juce::int64) (juce::uint32) engine.take.finishedCount.load();
}

// False lets the caller go on at once. True means the caller must stop: go runs later if the user
// agrees to lose the take.
bool SongSession::askBeforeDroppingTake (std::function<void()> go)
{
    // An agreement holds for the take as it was then. The stamp lets the render and its later
    // installation pass with one question, while a take changed in between is asked about again.
    if (! engine.take.hasTake.load() || callbacks.askToDropTake == nullptr || takeStamp() == dropAgreedStamp)
        return false;
    if (askingToDrop)
        return true;  // the question already shown decides: its answer renders anew or keeps what plays

    // Set before the question is shown, so that an answer given at once is accepted too.
    askingToDrop = true;
    callbacks.askToDropTake ("The song at a new speed or key replaces the one the take was recorded over, and the take "
                             "goes with it. Export the take first to keep it.",
                             [this, weak = std::weak_ptr<bool> (alive), go] (bool drop) {
        if (weak.lock() == nullptr || ! askingToDrop)
            return;
        askingToDrop = false;
        if (drop)
        {
            // Noted before go, which comes back through this method and must find the agreement.
            dropAgreedStamp = takeStamp();
            go();
        }
        else
            keepSpeedKey();
    });
    callbacks.refresh();
    return true;
}

// The answer that keeps the take: the waiting request is dropped and the chip goes back to the
// values that play.
void SongSession::keepSpeedKey()
{
    Log::write ("Speed & key kept: the take stays");
    renderPending = false;
    requestedSpeed = currentSpeed;
    requestedPitch = currentPitch;
    // A render still running would bring the song it was asked for: it no longer counts.
    if (rendering)
    {
        renderCancel->store (true);
        renderCancel = std::make_shared<std::atomic<bool>> (false);
        ++renderGeneration;
        rendering = renderInstalled = false;
        callbacks.showBusy ({});
    }
    callbacks.refresh();
}

//======================================================================================================
void SongSession::offerPrepared (std::shared_ptr<const Song> song, const juce::String& file, double rate)
{
    // Holds one song at a time; load takes it when path and rate both match.
    preparedSong = std::move (song);
    preparedFile = file;
    preparedRate = rate;
}

bool SongSession::isPreparedFor (const juce::String& file, double rate) const
{
    // Looks at file and rate and not at the song: a null song offered for a file still counts as
    // prepared here, though load then decodes.
    return file == preparedFile && std::abs (preparedRate - rate) <= 0.5;
}
//======================================================================================================
void SongSession::showFileMenu (juce::Component& target)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Load audio file" + kEllipsis);
    if (! recentFiles.isEmpty())
    {
        menu.addSectionHeader ("RECENT");
        for (int i = 0; i < recentFiles.size(); ++i)
        {
            const juce::File file (recentFiles[i]);
            // Recent files are numbered from 100, clear of the fixed items 1 and 2. One that is
            // gone from the disk stays listed but cannot be chosen.
            menu.addItem (100 + i, recentFiles[i].fromLastOccurrenceOf ("/", false, false), file.existsAsFile());
        }
    }
    if (engine.player.getSong() != nullptr)
    {
        menu.addSeparator();
        menu.addItem (2, "Close file");
    }
    // The menu returns at once and answers later, when the session may already be gone.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [this, weak = std::weak_ptr<bool> (alive)] (int result) {
                            if (weak.lock() != nullptr)
                                handleFileMenu (result);
                        });
}

void SongSession::handleFileMenu (int itemId)
{
    // A dismissed menu gives 0, which matches no branch. The index of a recent file is checked
    // against the list as it is now.
    if (itemId == 1)
        callbacks.chooseFile ([this] (const juce::File& f) { loadChosen (f); });
    else if (itemId == 2)
        close();
    else if (itemId >= 100 && itemId - 100 < recentFiles.size())
        loadChosen (juce::File (recentFiles[itemId - 100]));
}

void SongSession::loadChosen (const juce::File& file)
{
    // Without a take, or with nobody to ask, the file loads straight away.
    if (! engine.take.hasTake.load() || callbacks.askToDropTake == nullptr)
    {
        load (file, std::nullopt);
        return;
    }
    // Nothing has changed before the answer comes, so declining leaves song and take as they are.
    callbacks.askToDropTake ("Loading " + file.getFileName() + " replaces the song the take was recorded over, and the "
                             "take goes with it. Export the take first to keep it.",
                             [this, weak = std::weak_ptr<bool> (alive), file] (bool drop) {
                                 if (drop && weak.lock() != nullptr)
                                     load (file, std::nullopt);
                             });
}
} // namespace ks
