/*
 * Plays a song held in memory and writes it, plus a separate click, into the caller's buffers,
 * with count-in, metronome, looping and short fades. Setters swap the song, grid and rate under a
 * spin lock, transport calls queue commands in a FIFO, and the loop travels through a versioned
 * set of atomics. Each render tries the lock, takes the loop, then goes sample by sample:
 * commands, fade, clicks, song, advance, loop or song end. Position, audibleFrom and countInEnd
 * are sample counts that together say what sounds now. Results go back through published values,
 * which the getters turn into seconds.
 */
#include "audio/SongPlayer.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
// Loop ends are matched by equality with the playhead, so every conversion of a loop time has to
// round the same way. 2.5 gives 2 and 3.5 gives 4.
int64_t roundToSample (double x) noexcept
{
    // Ties to even, as the default floating-point rounding mode does.
    return (int64_t) std::llrint (x);
}

// A grid the player can place clicks on; anything else counts as no grid.
std::shared_ptr<const BeatGrid> usableOrNone (std::shared_ptr<const BeatGrid> g)
{
    if (g != nullptr && g->isUsable())
        return g;
    // An unusable grid becomes null, so the rest of the class can test the pointer alone.
    return {};
}
} // namespace

SongPlayer::SongPlayer() = default;
SongPlayer::~SongPlayer() = default;

//======================================================================================================
void SongPlayer::setSong (std::shared_ptr<const Song> newSong)
{
    {
        // The audio thread only tries this lock, so holding it costs a chunk instead of blocking.
        // The raw pointer is swapped inside while the old song is still owned by the member, and
        // nothing is freed here.
        const juce::SpinLock::ScopedLockType sl (lock);
        audioSong = newSong.get();
        playing = false;
        // All four are sample counts: the playhead, the first sample at which the song may sound,
        // the place stop can return to, and the end of the count-in.
        position = audibleFrom = returnPoint = countInEnd = 0;
        countInIndex = countInEndIndex = 0;
        nextCountInClick = none;
        fadeGain = 0.0f;
        fadeDirection = 0;
        hasPendingCommand = false;
        clickSamplesLeft = 0;
        countInBeat = 0;
        lastPosition = -1;  // the metronome schedule is recomputed at the next sample played
        // The reader runs under the same lock, so it cannot be halfway through a command here.
        // Commands queued for the old song are dropped.
        commandFifo.reset();
    }
    // Reset here too, so the getters do not report the old song until the next chunk publishes.
    playIntent = false;
    publishedPlaying = false;
    inCountIn = false;
    songInCountIn = false;
    displayPosition = 0;
    rawPosition = 0;
    publishedCountInBeat = 0;

    song = std::move (newSong);  // the old song is released here, never on the audio thread
    analysedGrid.reset();
    analysedFor.reset();
    // A detected grid that is already set is taken to belong to the song just set, so the two can
    // arrive in either order.
    if (grid != nullptr && grid->detected)
    {
        analysedGrid = grid;
        analysedFor = song;
    }
}

void SongPlayer::setBeatGrid (std::shared_ptr<const BeatGrid> newGrid)
{
    newGrid = usableOrNone (std::move (newGrid));
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        audioGrid = newGrid.get();
        nextCountInClick = none;
        // Drops the rest of a running count-in, whose beat numbers belonged to the old grid. The
        // playhead keeps its place and still runs silently up to audibleFrom.
        countInEnd = audibleFrom;
        clickSamplesLeft = 0;
        lastGrid = nullptr;  // a new grid may reuse the old one's address
        lastPosition = -1;
    }
    if (newGrid != nullptr && newGrid->detected)
    {
        analysedGrid = newGrid;
        analysedFor = song;
    }
    // The old grid is let go only now, after the audio pointer has moved off it and the lock is
    // released, so freeing it does not happen under the lock.
    grid = std::move (newGrid);
}

void SongPlayer::setSampleRate (double rate)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        sampleRate = rate;
    }
    // A second copy for the getters, which read it without taking the lock.
    uiSampleRate = rate;
}

void SongPlayer::setLoop (const LoopRange& range) noexcept
{
    // One writer (the message thread); the audio thread keeps its last range while the version is odd
    // or moved under it.
    loopSet = range;
    // An even version means the range is stable, an odd one that it is being written: 4 becomes 5,
    // the fields change, then 6.
    const auto v = loopVersion.load (std::memory_order_relaxed);
    loopVersion.store (v + 1, std::memory_order_relaxed);
    // Keeps the odd version ahead of the three relaxed stores. Without it a reader could pick up a
    // new start with an old end and still find the version unchanged.
    std::atomic_thread_fence (std::memory_order_release);
    sharedLoopOn.store (range.on, std::memory_order_relaxed);
    sharedLoopStart.store (range.start, std::memory_order_relaxed);
    sharedLoopEnd.store (range.end, std::memory_order_relaxed);
    loopVersion.store (v + 2, std::memory_order_release);
}

void SongPlayer::setLoopOn (bool on) noexcept
{
    // loopSet is the message thread's own complete copy, so one field can change while the others
    // are published again as they were.
    auto r = loopSet;
    r.on = on;
    setLoop (r);
}

void SongPlayer::setLoopRange (double start, double end) noexcept
{
    auto r = loopSet;
    r.start = start;
    r.end = end;
    setLoop (r);
}

std::shared_ptr<const BeatGrid> SongPlayer::getAnalysedGrid() const
{
    const auto owner = analysedFor.lock();
    // The null test matters when no song is set: an expired owner and an empty song would compare
    // equal and hand out a grid that belongs to neither.
    if (owner != nullptr && owner == song)
        return analysedGrid;
    return {};
}

//======================================================================================================
bool SongPlayer::post (int type, double value)
{
    // The free slot may lie in either of the two blocks because the buffer is circular. The scope
    // commits the write when it is destroyed, so the slot has to be filled before this returns.
    const auto scope = commandFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
        return false;
    auto& slot = scope.blockSize1 > 0 ? commands[scope.startIndex1] : commands[scope.startIndex2];
    slot = Command { type, value };
    return true;
}

void SongPlayer::play()
{
    playIntent = true;
    post (commandPlay);
}

void SongPlayer::stop()
{
    playIntent = false;
    post (commandStop);
}

void SongPlayer::togglePlay()
{
    // Toggles the intent and not the published state, which lags by up to a chunk. Two quick calls
    // therefore queue a play and then a stop, not the same command twice.
    const auto wasSet = playIntent.load();
    playIntent = ! wasSet;
    post (wasSet ? commandStop : commandPlay);
}

void SongPlayer::stopAndReturn()
{
    playIntent = false;
    post (commandStopAndReturn);
}

void SongPlayer::returnToStart() { post (commandReturnToStart); }
void SongPlayer::skip (double seconds) { post (commandSkip, seconds); }
void SongPlayer::seek (double seconds) { post (commandSeek, seconds); }

double SongPlayer::getPosition() const noexcept
{
    // Based on the raw playhead, which during a count-in, pre-roll or loop pause lies before the
    // audible start and can be negative. An unset rate gives 0.
    const auto rate = uiSampleRate.load();
    return rate > 0.0 ? (double) rawPosition.load() / rate : 0.0;
}

double SongPlayer::getDisplayPosition() const noexcept
{
    const auto rate = uiSampleRate.load();
    return rate > 0.0 ? (double) displayPosition.load() / rate : 0.0;
}

bool SongPlayer::getBeatPosition (double& seconds, double& bpm, double& ppq, double& barStart,
                                  int& beatsPerBar) const
{
    // Filled in even when the call returns false. The grid member is read without the lock, so
    // this belongs on the thread that sets the grid; tryReadGrid is the locked way in.
    seconds = getPosition();
    if (grid == nullptr)
        return false;
    const auto r = readGrid (*grid, seconds);
    if (! (r.bpm > 0.0))
        return false;
    bpm = r.bpm;
    ppq = r.ppq;
    barStart = r.barStart;
    beatsPerBar = r.beatsPerBar;
    return true;
}

CountInPlan SongPlayer::planAt (double seconds) const
{
    // Uses the same settings as locate, so the plan matches what play would do from here, except
    // that the place is not treated as a loop start.
    return planCountIn (grid.get(), seconds, songStart.load(), false, countInOn.load(), countInBars.load(),
                        midSong.load(), (double) preRoll.load());
}

//======================================================================================================
SongPlayer::GridReading SongPlayer::readGrid (const BeatGrid& g, double seconds) noexcept
{
    GridReading r;
    r.bpm = g.getBpmAt (seconds);
    r.beatsPerBar = g.beatsPerBar;
    // Counted from the bar offset, so bar starts fall on multiples of beatsPerBar. Beat 9.5 with
    // offset 1 in four gives ppq 8.5 and barStart 8; floor also keeps places before the first bar
    // right, with ppq -1 giving -4.
    r.ppq = g.beatAt (seconds) - (double) g.barOffset;
    const auto bpb = (double) std::max (1, r.beatsPerBar);
    r.barStart = std::floor (r.ppq / bpb) * bpb;
    return r;
}

bool SongPlayer::tryReadGrid (double seconds, GridReading& out) const noexcept
{
    // Gives up when the lock is taken or there is no grid, and then leaves out untouched.
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked() || audioGrid == nullptr)
        return false;
    out = readGrid (*audioGrid, seconds);
    return true;
}

void SongPlayer::takeLoop() noexcept
{
    const auto v = loopVersion.load (std::memory_order_acquire);
    if ((v & 1) != 0)
        return;  // mid-edit: this chunk keeps the last range
    LoopRange r;
    r.on = sharedLoopOn.load (std::memory_order_relaxed);
    r.start = sharedLoopStart.load (std::memory_order_relaxed);
    r.end = sharedLoopEnd.load (std::memory_order_relaxed);
    // Pairs with the release fence in setLoop: the version is read again only after the three
    // fields, so a range torn by an edit is thrown away.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (loopVersion.load (std::memory_order_relaxed) != v || r == loopNow)
        return;

    // An edit that moves the end behind a playhead that was still before it wraps at the next sample;
    // a playhead already past the loop (sought there) plays on.
    const auto wasBefore = loopIsValid (loopNow) && position < roundToSample (loopNow.end * sampleRate);
    loopNow = r;
    // The ordinary wrap tests for equality with the loop end, which a playhead already behind it
    // would never meet. With a loop of 10 to 20 s and the playhead at 15 s, moving the end to 12 s
    // wraps at once; at 25 s it plays on. A command held for the fade-out takes precedence, since
    // it may move the playhead itself.
    wrapAtOnce = playing && ! hasPendingCommand && wasBefore && loopIsValid (r) && position >= roundToSample (r.end * sampleRate);
}

bool SongPlayer::loopIsValid (const LoopRange& l) const noexcept
{
    // Longer than 50 ms.
    return l.on && roundToSample (l.end * sampleRate) > roundToSample (l.start * sampleRate) + (int64_t) (0.05 * sampleRate);
}

//======================================================================================================
int64_t SongPlayer::songLength() const noexcept
{
    return audioSong != nullptr ? (int64_t) audioSong->audio.getNumSamples() : 0;
}

int64_t SongPlayer::getStartPoint() const noexcept
{
    // Asks less of the loop than loopIsValid does: one too short to repeat still supplies the
    // start point.
    const auto t = (loopNow.on && loopNow.end > loopNow.start) ? loopNow.start : songStart.load();
    const auto last = (double) std::max<int64_t> (0, songLength() - 1);
    const auto p = t * sampleRate;
    // Converting a NaN to an integer is undefined, and clamp would let one through.
    if (! std::isfinite (p))
        return 0;
    return (int64_t) std::clamp (p, 0.0, last);
}

int64_t SongPlayer::positionOfBeat (int64_t beat) const noexcept
{
    // Needs a grid; callers test audioGrid first.
    return roundToSample (audioGrid->timeOfBeat (beat) * sampleRate);
}

void SongPlayer::clearCountIn() noexcept
{
    // Equal indices mean no clicks are left. countInEnd is not touched, so callers set it along
    // with the position.
    countInEndIndex = countInIndex;
    nextCountInClick = none;
    countInBeat = 0;
}

// Turns a count-in plan for sample p into the playhead's state. It overwrites returnPoint, which a
// caller that wants to keep it has to save.
void SongPlayer::locate (int64_t p, bool atLoopStart) noexcept
{
    const auto bars = countInBars.load();
    // The grid was checked when it was set; no scan of its beats here.
    const auto plan = planCountInOnUsableGrid (audioGrid, (double) p / sampleRate, songStart.load(), atLoopStart,
                                   countInOn.load(), bars, midSong.load(), (double) preRoll.load());
    const auto a = roundToSample (plan.start * sampleRate);
    audibleFrom = returnPoint = a;
    countInBeat = 0;
    // The playhead may start before the audible sample but not after it; the stretch between is
    // the silent lead.
    position = std::min (a, roundToSample (plan.preStart * sampleRate));
    // Can lie after the audible start, in which case the song already sounds under the remaining
    // clicks.
    countInEnd = std::max (a, roundToSample (plan.countInEnd * sampleRate));
    countInDownbeat = plan.downbeat;

    if (plan.hasCountIn && audioGrid != nullptr)
    {
        countInEndIndex = plan.downbeat;
        // Counts back whole bars from the downbeat: downbeat 8, four beats and two bars click
        // beats 0 to 7. Beat 8 itself is not part of the count-in.
        countInIndex = plan.downbeat - (int64_t) audioGrid->beatsPerBar * std::clamp (bars, 1, 4);
        nextCountInClick = countInIndex < countInEndIndex ? positionOfBeat (countInIndex) : none;
    }
    else
    {
        countInEndIndex = countInIndex = 0;
        nextCountInClick = none;
    }
}

void SongPlayer::startAt (int64_t p) noexcept
{
    // Within 20 ms of the loop start counts as being on it: for a start at 10 s, 10.01 s does and
    // 10.03 s does not.
    const auto atLoopStart = loopNow.on && std::abs ((double) p / sampleRate - loopNow.start) < 0.02;
    locate (p, atLoopStart);
    playing = true;
    fadeGain = 0.0f;
    fadeDirection = 1;
}

// Runs under the lock and, for anything that moves a playing head, with the fade at zero.
// Positions can therefore jump here without a step in the sound.
void SongPlayer::handleCommand (const Command& c) noexcept
{
    const auto last = std::max<int64_t> (songLength() - 1, 0);

    switch (c.type)
    {
        case commandPlay:
            // Play while playing does nothing, so it does not restart a count-in.
            if (! playing)
                startAt (std::clamp<int64_t> (position, 0, last));
            break;

        case commandStop:
            if (! playing)
                break;
            playing = false;
            if (returnOnStop.load())
                position = returnPoint;
            else if (position < audibleFrom)
                position = audibleFrom;  // stopped during a count-in or pre-roll
            // Bringing these together removes any silent lead, so nothing of the count-in is left
            // over once stopped.
            audibleFrom = countInEnd = position;
            clearCountIn();
            break;

        case commandStopAndReturn:
        {
            // Unlike stop, this also acts when already stopped, and goes to the loop or song start
            // whatever returnOnStop says.
            playing = false;
            const auto p = getStartPoint();
            position = returnPoint = audibleFrom = countInEnd = p;
            clearCountIn();
            break;
        }

        case commandReturnToStart:
        {
            const auto p = getStartPoint();
            // While playing, the start is planned afresh and may bring a new count-in; when
            // stopped the head simply moves.
            if (playing)
            {
                startAt (p);
            }
            else
            {
                position = returnPoint = audibleFrom = countInEnd = p;
                clearCountIn();
            }
            break;
        }

        case commandSkip:
        case commandSeek:
        {
            auto target = c.value * sampleRate;
            // Measured from what is heard: with the song due at 10 s and the head still at 8 s in
            // the count-in, a skip of 5 s lands at 15 s.
            if (c.type == commandSkip)
                target += (double) std::max (position, audibleFrom);
            if (! std::isfinite (target))
                break;  // nowhere to go
            const auto t = (int64_t) std::clamp (target, 0.0, (double) last);
            position = audibleFrom = countInEnd = t;
            clearCountIn();
            if (c.type == commandSeek || ! playing)
                returnPoint = t;  // a skip while playing keeps the place stop returns to
            break;
        }

        default:
            break;
    }
}

bool SongPlayer::waitsForRender (const RenderedBlocks* rendered, int64_t length) const noexcept
{
    if (rendered == nullptr || rendered->isAbandoned())
        return false;  // what a stopped render left out stays silent as it plays by
    // During a lead-in this looks at the first audible sample, so the count-in does not begin
    // before the song can follow it.
    const auto head = std::max (position, audibleFrom);
    return head >= 0 && head < length && ! rendered->has (head);
}

void SongPlayer::wrapLoop() noexcept
{
    const auto s = roundToSample (loopNow.start * sampleRate);
    const auto mode = loopRestart.load();
    if (mode == 1 && countInOn.load() && audioGrid != nullptr)
    {
        // A repeat must not move the place stop returns to, and locate would set it to the loop
        // start.
        const auto keep = returnPoint;
        locate (s, true);
        returnPoint = keep;
    }
    else
    {
        // Mode 2 backs the head up by the pause: a loop start at 10 s with a 1.5 s pause puts it
        // at 8.5 s, silent until 10 s. The result may be negative. Mode 1 without a count-in or
        // grid ends up here as a plain jump.
        position = mode == 2 ? s - roundToSample (std::max (0.0f, loopPause.load()) * sampleRate) : s;
        audibleFrom = countInEnd = s;
        clearCountIn();
    }
}

void SongPlayer::triggerClick (bool accent) noexcept
{
    const auto level = click.load();
    // There is a single voice, so a new click cuts off one still ringing.
    clickVoiceLevel = level * (accent ? 0.9f : 0.55f);
    const auto frequency = accent ? 1760.0 : 1320.0;
    clickPhase = 0.0;
    clickStep = frequency * juce::MathConstants<double>::twoPi / sampleRate;
    clickAmp = 1.0f;
    // Decays with a 12 ms time constant. At the 60 ms cut-off the level is e to the -5, about 0.7
    // percent, which keeps the end from being a noticeable step.
    clickDecay = (float) std::exp (-1.0 / (sampleRate * 0.012));
    clickSamplesLeft = (int) (sampleRate * 0.06);
}

void SongPlayer::rescheduleMetronome() noexcept
{
    lastPosition = position;
    lastGrid = audioGrid;
    nextClick = none;
    if (audioGrid == nullptr)
        return;

    // Starts from the beat at or before the playhead; the loop then steps to the first one not
    // behind it, so 4.3 leads to beat 5. The small offset stops a beat computed as 3.9999999999
    // from being floored to 3.
    clickBeat = (int64_t) std::floor (audioGrid->beatAt ((double) position / sampleRate) + 1.0e-9);
    // One or two steps for any usable grid; the bound keeps a pathological one from stalling the thread.
    for (int guard = 0; guard < 64 && positionOfBeat (clickBeat) < position; ++guard)
        ++clickBeat;
    const auto p = positionOfBeat (clickBeat);
    // If the bound ran out before a beat was reached, no click is scheduled.
    nextClick = p >= position ? p : none;
}

//======================================================================================================
void SongPlayer::render (float* songLeft, float* songRight, float* clickOut, int numSamples,
                         int64_t* positions, float* gains) noexcept
{
    if (numSamples <= 0)
        return;

    // Cleared up front because renderLocked has early exits and skips samples; whatever it does
    // not write stays silent.
    std::fill (songLeft, songLeft + numSamples, 0.0f);
    std::fill (songRight, songRight + numSamples, 0.0f);
    std::fill (clickOut, clickOut + numSamples, 0.0f);
    if (gains != nullptr)
        std::fill (gains, gains + numSamples, 0.0f);
    // -1 marks a sample that carries no song audio.
    if (positions != nullptr)
        std::fill (positions, positions + numSamples, (int64_t) -1);

    bool rendered = false;
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (sl.isLocked())
        {
            // Otherwise the message thread is swapping: a chunk without the song, and nothing advances.
            rendered = true;
            renderLocked (songLeft, songRight, clickOut, numSamples, positions, gains);
        }
    }
    // Called for missed chunks as well, since those are the ones that need the falling tail.
    smoothAroundMissedChunk (rendered, songLeft, songRight, clickOut, numSamples, gains);
}

void SongPlayer::smoothAroundMissedChunk (bool rendered, float* songLeft, float* songRight, float* clickOut,
                                          int numSamples, float* gains) noexcept
{
    float* out[3] = { songLeft, songRight, clickOut };

    // A missed chunk lets the last samples heard fall to silence over the fade time instead of
    // stepping; the chunk after it fades in. Both ramps may overlap, and add.
    if (! rendered && ! missedLast)
    {
        // Started on the first missed chunk of a run only. At 48000 Hz a last value of 0.5 falls
        // to zero over 192 samples.
        for (size_t c = 0; c < 3; ++c)
        {
            tailValue[c] = lastOut[c];
            tailStep[c] = lastOut[c] / (float) smoothLength;
        }
        tailLeft = smoothLength;
    }
    if (rendered && missedLast)
        resumeGain = 0.0f;
    missedLast = ! rendered;

    if (rendered && resumeGain < 1.0f)
    {
        const auto step = 1.0f / (float) smoothLength;
        // resumeGain lives across chunks, so a fade longer than a chunk carries on in the next
        // one.
        for (int i = 0; i < numSamples && resumeGain < 1.0f; ++i)
        {
            for (auto* channel : out)
                channel[i] *= resumeGain;
            if (gains != nullptr)
                gains[i] *= resumeGain;
            resumeGain = std::min (1.0f, resumeGain + step);
        }
    }

    // Added after the fade-in has been applied, so the tail is not scaled by it. With 64-sample
    // chunks a 192-sample tail spans three of them.
    for (int i = 0; i < numSamples && tailLeft > 0; ++i, --tailLeft)
        for (size_t c = 0; c < 3; ++c)
        {
            tailValue[c] -= tailStep[c];
            out[c][i] += tailValue[c];
        }

    // Taken from the final output, tail included, so a later miss starts from the value really
    // sent out.
    for (size_t c = 0; c < 3; ++c)
        lastOut[c] = out[c][numSamples - 1];
}

void SongPlayer::renderLocked (float* songLeft, float* songRight, float* clickOut, int numSamples,
                               int64_t* positions, float* gains) noexcept
{
    // Fade length of 4 ms, at least 1 because it is used as a divisor.
    smoothLength = std::max (1, (int) (sampleRate * 0.004));
    takeLoop();
    if (wrapAtOnce)
    {
        // Done before the position is published, so the getters do not see a place beyond the new
        // loop end.
        wrapAtOnce = false;
        wrapLoop();
    }
    // Read under the lock: setSong moves the position there.
    rawPosition = position;

    if (audioSong == nullptr || audioSong->audio.getNumChannels() < 1)
        return;
    // The loop below skips a stopped player before it would update this flag.
    if (! playing)
        waiting = false;

    const auto& audio = audioSong->audio;
    const float* left = audio.getReadPointer (0);
    const float* right = audio.getNumChannels() > 1 ? audio.getReadPointer (1) : left;
    const auto length = (int64_t) audio.getNumSamples();
    const auto step = (float) (1.0 / (sampleRate * 0.004));
    // A song still being rendered: silence where its audio is not there yet, faded in once it is.
    const RenderedBlocks* rendered = audioSong->rendered.get();
    // A finished render needs no per-sample checks; null means everything is there.
    if (rendered != nullptr && rendered->isComplete())
        rendered = nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        // Commands: anything but play waits for the fade-out while sound is playing.
        if (! hasPendingCommand)
        {
            // Runs queued commands in order until one needs the fade-out. That one is held and
            // later ones stay in the queue, so their order survives.
            for (;;)
            {
                const auto scope = commandFifo.read (1);
                if (scope.blockSize1 + scope.blockSize2 < 1)
                    break;
                const auto c = scope.blockSize1 > 0 ? commands[scope.startIndex1] : commands[scope.startIndex2];
                if (playing && fadeGain > 0.0f && c.type != commandPlay)
                {
                    pendingCommand = c;
                    hasPendingCommand = true;
                    fadeDirection = -1;
                    break;
                }
                handleCommand (c);
            }
        }

        if (! playing)
            continue;

        // A song still being rendered: the play head waits where its audio is not there yet (before a
        // count-in too), silent, and fades in once it is. A command held for the fade-out runs now.
        waiting = waitsForRender (rendered, length);
        if (waiting)
        {
            // The position is not advanced in this branch, so no audio is skipped while waiting.
            fadeGain = 0.0f;
            fadeDirection = 1;
            if (hasPendingCommand)
            {
                hasPendingCommand = false;
                handleCommand (pendingCommand);
            }
            continue;
        }

        // Fade.
        if (fadeDirection > 0)
        {
            fadeGain += step;
            if (fadeGain >= 1.0f)
            {
                fadeGain = 1.0f;
                fadeDirection = 0;
            }
        }
        else if (fadeDirection < 0)
        {
            fadeGain -= step;
            if (fadeGain <= 0.0f)
            {
                fadeGain = 0.0f;
                fadeDirection = 0;
                if (hasPendingCommand)
                {
                    hasPendingCommand = false;
                    handleCommand (pendingCommand);
                }
                // The held command may have stopped playback; if it only moved the head, the fade
                // turns round below.
                if (! playing)
                    continue;
                fadeDirection = 1;  // fade back in at the new place
            }
        }

        // Count-in click.
        if (position >= nextCountInClick && audioGrid != nullptr)
        {
            const int64_t b = std::max (1, audioGrid->beatsPerBar);
            // Beat within the bar, counted back from the downbeat so the grid's bar offset does
            // not matter. Index 5 before downbeat 8 in four gives -3, then 1, so beat 2. The added
            // b is needed because the remainder of a negative number is negative.
            const auto k = ((countInIndex - countInEndIndex) % b + b) % b;
            countInBeat = (int) k + 1;
            triggerClick (k == 0);
            ++countInIndex;
            nextCountInClick = countInIndex < countInEndIndex ? positionOfBeat (countInIndex) : none;
        }

        // Metronome: the schedule follows jumps and grid changes.
        if (position != lastPosition || audioGrid != lastGrid)
            rescheduleMetronome();

        if (position >= nextClick && audioGrid != nullptr)
        {
            const auto downbeat = audioGrid->isDownbeat (clickBeat);
            // Silent during the count-in, which has its own clicks, and during any lead before the
            // song sounds.
            auto sounds = clickOn.load() && position >= countInEnd && position >= audibleFrom && position >= 0;
            if (sounds && clickOnlyOne.load())
                sounds = downbeat;
            // The 80 ms of slack keeps a downbeat lying just before the marked song start: a start
            // at 2.05 s searches from 1.97 s and still finds one at 2.00 s.
            if (sounds && ! clickFromSongStart.load())
                sounds = clickBeat >= audioGrid->nextDownbeat (songStart.load() - 0.08);
            if (sounds)
                triggerClick (clickAccent.load() && downbeat);
            // The beat is used up whether or not it sounded, which keeps the schedule moving while
            // clicks are off.
            ++clickBeat;
            nextClick = positionOfBeat (clickBeat);
        }

        // Click voice.
        if (clickSamplesLeft > 0)
        {
            // fadeGain is left out on purpose of the sum here: the click has its own decay and is
            // not ducked by song fades.
            clickOut[i] = (float) std::sin (clickPhase) * clickVoiceLevel * clickAmp;
            clickPhase += clickStep;
            clickAmp *= clickDecay;
            --clickSamplesLeft;
        }

        // Song.
        if (audibleFrom <= position && position >= 0 && position < length)
        {
            // Reached when a render was abandoned and left holes. The gain drops to zero in a
            // hole, so the audio after it ramps in.
            if (rendered != nullptr && ! rendered->has (position))
                gapGain = 0.0f;
            else
            {
                if (gapGain < 1.0f)
                    gapGain = std::min (1.0f, gapGain + step);
                const auto gain = fadeGain * gapGain;
                songLeft[i] = left[position] * gain;
                songRight[i] = right[position] * gain;
                if (positions != nullptr)
                    positions[i] = position;
                if (gains != nullptr)
                    gains[i] = gain;
            }
        }

        ++position;
        // Set right after the step, so in steady play it matches at the next sample. A wrap, song
        // end or command that moves the head makes it differ, and the metronome reschedules.
        lastPosition = position;
        if (position >= countInEnd && position >= audibleFrom && countInBeat != 0)
            countInBeat = 0;

        // Loop end, sample-exact and without a fade.
        if (loopIsValid (loopNow) && position == roundToSample (loopNow.end * sampleRate))
            wrapLoop();

        // Song end.
        if (position >= length && position >= audibleFrom)
        {
            // Tested after the loop wrap, so a loop that ends exactly on the song's end repeats
            // instead of stopping. The counter lets a poller notice ends that came between two
            // looks.
            songEndCount.fetch_add (1);
            playing = false;
            playIntent = false;
            position = returnOnStop.load() ? returnPoint : getStartPoint();
            audibleFrom = countInEnd = position;
            clearCountIn();
        }
    }

    // What the play head waits for or reaches within a second is rendered first.
    if (rendered != nullptr && ! rendered->isAbandoned())
    {
        const auto head = playing ? std::max (position, audibleFrom) : position;
        // At most one request per chunk: the sample at the head if it is missing, otherwise the
        // one a second ahead.
        for (const auto at : { head, head + (int64_t) sampleRate })
            if (at >= 0 && at < length && ! rendered->has (at))
            {
                rendered->ask (at);
                break;
            }
    }

    publishedPlaying = playing;
    const auto countInTo = std::max (audibleFrom, countInEnd);
    if (playing && position < countInTo && ! waiting)
    {
        inCountIn = true;
        // True when the song already sounds while the count-in clicks go on.
        songInCountIn = position >= audibleFrom;
        publishedCountInBeat = countInBeat;
    }
    else
    {
        inCountIn = false;
        songInCountIn = false;
        publishedCountInBeat = 0;
    }
    // Shows the place the song will start from during a lead-in, where rawPosition shows the
    // running head.
    displayPosition = playing ? std::max (position, audibleFrom) : position;
}
} // namespace ks
