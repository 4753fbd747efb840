/*
 * Samples reach the take through a map from running sample count to song position: record splits
 * the host's block, and recordChunk logs positions, writes the input where the song was heard,
 * then mixes the take over that same input in place. The message-thread methods build buffers
 * first and swap them in through install. The two sides share the buffer pointer under a spin
 * lock, and otherwise atomics: state, resetPending and the counters. State is stored last when a
 * pass is armed or a take restored, so the recorder finds the buffer ready.
 */
#include "audio/Take.h"

#include <algorithm>
#include <limits>

namespace ks
{
namespace
{
// Index into the position map: the mathematical modulo, never negative (the running count minus the
// latency is negative right after prepare).
inline size_t mapIndex (int64_t i) noexcept
{
    // The mask in the return below equals a modulo only for a power of two.
    static_assert ((Take::mapSize & (Take::mapSize - 1)) == 0, "the map size must be a power of two");
    // For example, i = -100 gives 130972, the slot 100 before the end of the map.
    return (size_t) (i & (int64_t) (Take::mapSize - 1));
}

// The longest chunk the map can hold beside the largest latency.
constexpr int maxChunk = Take::mapSize - Take::maxLatency;
// Channels beyond this count are neither recorded nor replaced by the take; they keep the live
// input.
constexpr int maxInputChannels = 16;
} // namespace

// An entry of -1 means the song had no position at that sample. Preparing here gives the fades
// valid lengths even before the first prepare call from outside.
Take::Take() : positionMap ((size_t) mapSize, (int64_t) -1)
{
    prepare (48000.0);
}

Take::~Take() = default;

// Resets the map and the playback fades, but leaves the buffer, the mode and the state of a
// recording pass as they are.
void Take::prepare (double sampleRate)
{
    crossfade.reset (sampleRate, 0.03);
    crossfade.setCurrentAndTargetValue (0.0f);  // starts from the live input, fades in from there
    // At least 1, because the fade steps divide by it; 44100 Hz gives 176 samples.
    smoothLength = std::max (1, (int) (sampleRate * 0.004));
    tailLeft = 0;
    resumeGain = 1.0f;
    missedLast = false;
    lastTake[0] = lastTake[1] = 0.0f;
    // The first chunks look back to indices below zero, which wrap to the end of the map. Old
    // positions left there would place new input at the wrong spot in the song.
    std::fill (positionMap.begin(), positionMap.end(), (int64_t) -1);
    writeIndex = 0;
}

//======================================================================================================
void Take::record (float* const* input, int numChannels, int numSamples, const int64_t* positions,
                   const float* gains, bool playing) noexcept
{
    // The clamp keeps the channel index inside the part array below. Without input, zero channels
    // still let positions, mode changes and the tail run on.
    numChannels = std::clamp (numChannels, 0, maxInputChannels);
    if (input == nullptr)
        numChannels = 0;

    for (int done = 0; done < numSamples;)
    {
        // A chunk of 16384 plus the largest lookback of 114688 just fills the map, so new
        // positions never overwrite one still to be read. A block of 40000 samples runs as 16384,
        // 16384 and 7232.
        const auto n = std::min (numSamples - done, maxChunk);
        float* part[maxInputChannels] = {};
        for (int c = 0; c < numChannels; ++c)
            part[c] = input[c] != nullptr ? input[c] + done : nullptr;
        recordChunk (part, numChannels, n, positions != nullptr ? positions + done : nullptr,
                     gains != nullptr ? gains + done : nullptr, playing);
        done += n;
    }
}

// Recording comes before playback because playback overwrites the input in place; the other way
// round, the take would record itself. The lock, once taken, is held to the end, so the raw buffer
// pointer stays valid for the whole chunk.
void Take::recordChunk (float* const* input, int numChannels, int n, const int64_t* positions,
                        const float* gains, bool playing) noexcept
{
    // 1. Where the song was at each sample of this chunk.
    for (int i = 0; i < n; ++i)
        positionMap[mapIndex (writeIndex + i)] = positions != nullptr ? positions[i] : -1;

    // 2. The buffer only when the lock is free at once.
    const juce::SpinLock::ScopedTryLockType sl (lock);
    // From here on, a null pointer stands for both a busy lock and no buffer at all.
    TakeBuffer* const buf = sl.isLocked() ? buffer.get() : nullptr;

    // 3.
    auto mode = state.load();
    // A longer latency would look back past the oldest position the map still holds.
    const auto d = (int64_t) std::clamp ((int) recordLatency.load(), 0, maxLatency);

    // 4.
    if (resetPending.exchange (false))
    {
        // These fields belong to the audio thread, so the message thread only raises a flag and
        // the exchange consumes it once. Clearing finishing also means a dropped pass does not
        // count as finished.
        started = false;
        lastPosition = -1;
        tail = 0;
        finishing = false;
    }

    // 5. How much to write: the whole chunk while recording, then the latency's tail after a pass.
    bool recording = false;
    // The number of input samples from the start of this chunk that may go into the buffer.
    int64_t r = 0;
    if (mode != modeRecord)
    {
        lastPosition = -1;
        r = std::min<int64_t> (tail, n);
    }
    else if (buf != nullptr)
    {
        // The index in this chunk where the pass ended, or -1 while it goes on.
        int64_t end = -1;
        for (int i = 0; i < n && end < 0; ++i)
        {
            const auto p = positions != nullptr ? positions[i] : -1;
            if (p < 0)
                continue;
            // Jumps count only once a sample of this pass has landed, so seeking back before that
            // does not end it. If the position falls from 95999 to 0 at i = 100, end becomes 100.
            if (started && lastPosition >= 0 && p < lastPosition)
                end = i;  // the song jumped back: the loop wrapped or the user sought back
            lastPosition = p;
        }
        // A stop without a jump ends the pass after the whole chunk, since all of its positions
        // still belong to it.
        if (end < 0 && started && ! playing)
            end = n;

        recording = true;
        if (end >= 0)
        {
            // The message thread may have changed the mode since it was loaded above. Its choice
            // then wins: the failed exchange leaves the current mode in expected, and no tail is
            // set.
            auto expected = (int32_t) modeRecord;
            if (state.compare_exchange_strong (expected, (int32_t) modePlay))
            {
                finishing = true;
                // What was heard just before the end arrives d samples later. With d = 1000, end =
                // 100 and chunks of 512, the tail is 1100: 512 samples are written now, 512 in the
                // next chunk and 76 in the third.
                tail = d + end;
                started = false;
                mode = modePlay;
            }
            else
            {
                mode = expected;
            }
            recording = false;
        }
        r = recording ? n : std::min<int64_t> (tail, n);
    }
    else
    {
        recording = true;  // the lock is busy: nothing can be written or detected
        r = n;
    }

    // 6. Each sample lands where the song was when the listener heard it, d samples earlier.
    bool newBlock = false;
    if (buf != nullptr)
    {
        // A mono input fills only the first channel of a stereo buffer, and a mono buffer takes
        // only the first input.
        const auto channels = std::min (buf->getNumChannels(), numChannels);
        int64_t lastBlock = -1;
        for (int64_t i = 0; i < r; ++i)
        {
            // Input without a song position, or heard past the end of the song, is dropped.
            const auto h = positionMap[mapIndex (writeIndex + i - d)];
            if (h < 0 || h >= buf->length)
                continue;
            for (int c = 0; c < channels; ++c)
                if (input[c] != nullptr)
                    buf->writeSample (c, h, input[c][i]);
            const auto block = h / TakeBuffer::blockSize;
            // Checking for a change of block saves an atomic exchange on each sample. Only a block
            // marked for the first time counts as new, so playing over recorded blocks does not
            // raise changeCount.
            if (block != lastBlock)
            {
                lastBlock = block;
                if (buf->markWritten (block))
                    newBlock = true;
            }
            // A count-in without positions never gets here, so it does not start the pass.
            if (recording)
                started = true;
        }
    }

    // 7.
    if (! recording)
        tail = std::max<int64_t> (0, tail - r);
    if (newBlock)
    {
        hasTake = true;
        changeCount.fetch_add (1);
    }

    // 8.
    if (finishing && ! recording && tail <= 0)
    {
        // Counted only when the tail has run out, so whoever watches the counter does not see the
        // take before its last samples.
        finishing = false;
        finishedCount.fetch_add (1);
    }

    // 9. Playback, through the chain like live playing; outside the take the input fades to silence.
    crossfade.setTargetValue (mode == modePlay && playing ? 1.0f : 0.0f);
    // After playback stops, this branch keeps running until the crossfade has reached zero.
    if (crossfade.isSmoothing() || crossfade.getTargetValue() != 0.0f)
    {
        // A busy lock: the take heard last falls to silence instead of stopping at once, and comes
        // back faded in.
        const bool busy = ! sl.isLocked();
        // Only the first of several busy chunks in a row starts the fall; later ones carry it on.
        if (busy && ! missedLast)
        {
            for (int k = 0; k < 2; ++k)
            {
                tailValue[k] = lastTake[k];
                // With a last value of 0.48 and 192 samples, each step takes off 0.0025.
                tailStep[k] = lastTake[k] / (float) smoothLength;
            }
            tailLeft = smoothLength;
        }
        if (! busy && missedLast)
            resumeGain = 0.0f;
        missedLast = busy;

        const auto offset = (int64_t) playbackOffset.load();
        const auto takeChannels = buf != nullptr ? buf->getNumChannels() : 0;
        const auto resumeStep = 1.0f / (float) smoothLength;
        for (int i = 0; i < n; ++i)
        {
            const auto w = crossfade.getNextValue();
            const auto pos = positions != nullptr ? positions[i] : -1;
            // The offset is added only to a real position; otherwise a stopped song at -1 would be
            // read as a place in the take. Position 48000 with offset 512 reads sample 48512.
            const auto p = pos >= 0 ? pos + offset : -1;
            const auto inTake = buf != nullptr && p >= 0 && p < buf->length;
            const auto g = (gains != nullptr ? gains[i] : 1.0f) * resumeGain;
            resumeGain = std::min (1.0f, resumeGain + resumeStep);
            float fall[2] {};
            if (tailLeft > 0)
            {
                --tailLeft;
                for (int k = 0; k < 2; ++k)
                    fall[k] = tailValue[k] -= tailStep[k];
            }
            for (int c = 0; c < numChannels; ++c)
            {
                if (input[c] == nullptr)
                    continue;
                const auto live = input[c][i] * (1.0f - w);
                // Channels from the second up share slot 1 of the fall.
                const auto k = std::min (c, 1);
                // A mono take feeds each input channel. The fall is added without the crossfade
                // weight, because lastTake was stored with that weight already applied.
                const auto heard = (inTake ? buf->readSample (std::min (c, takeChannels - 1), p) * g * w : 0.0f) + fall[k];
                lastTake[k] = heard;
                input[c][i] = heard + live;
            }
        }
        // Keeps the second slot level with the first in case the next chunk has two channels.
        if (numChannels == 1)
            lastTake[1] = lastTake[0];
    }
    else
    {
        // With the take silent there is nothing to fall from, so the next playback starts at full
        // gain under the crossfade alone.
        lastTake[0] = lastTake[1] = 0.0f;
        tailLeft = 0;
        missedLast = false;
        resumeGain = 1.0f;
    }

    // 10.
    writeIndex += n;
}

//======================================================================================================
void Take::install (std::shared_ptr<TakeBuffer>& fresh, bool emptied)
{
    // Waits until a running chunk lets go. Afterwards fresh holds the previous buffer, which the
    // caller frees once this lock is released.
    const juce::SpinLock::ScopedLockType sl (lock);
    std::swap (buffer, fresh);
    if (emptied)
        hasTake = false;
}

// The caller gets the previous buffer back in other; hasTake and changeCount stay as they were.
void Take::swapBuffer (std::shared_ptr<TakeBuffer>& other)
{
    install (other);
}

// Each copy handed out raises the use count that setMode checks before it records over the same
// buffer.
std::shared_ptr<const TakeBuffer> Take::shareBuffer() const
{
    if (state.load() == modeRecord)
        return {};
    return buffer;
}

// Returns the mode before the call, also when the request ends up as modeOff. An unknown mode is
// taken as modeOff.
int Take::setMode (int mode, int64_t songLength, int channels)
{
    const auto previous = (int) state.load();
    auto next = (mode == modeRecord || mode == modePlay) ? mode : (int) modeOff;

    if (next == modeRecord)
    {
        // With the same song length the earlier audio stays and a new pass overwrites only what it
        // plays through; channels then has no effect.
        if (buffer == nullptr || buffer->length != songLength)
        {
            std::shared_ptr<TakeBuffer> fresh = TakeBuffer::create (songLength, channels);
            if (fresh == nullptr)
            {
                state = modeOff;  // no song to record against
                return previous;
            }
            install (fresh, true);
            changeCount.fetch_add (1);
            fresh.reset();  // the old buffer, deleted outside the lock
        }
        else if (buffer.use_count() > 1)
        {
            // A reader still copies this take: the new pass goes into a copy, the reader keeps what it
            // was given.
            std::shared_ptr<TakeBuffer> own = buffer->clone();
            install (own);
            changeCount.fetch_add (1);
            own.reset();
        }
        else
        {
            // The last reader let go of the buffer: its reads come before the recorder's writes.
            std::atomic_thread_fence (std::memory_order_acquire);
        }
        // Raised before state is stored, so a chunk that sees modeRecord also finds this request.
        resetPending = true;
    }
    else if (next == modePlay && ! hasTake.load())
    {
        next = modeOff;
    }

    // A pass ended by the recorder has already moved state to modePlay and is counted after its
    // tail, so it is not counted again here.
    if (previous == modeRecord && next != modeRecord)
        finishedCount.fetch_add (1);
    state = next;
    return previous;
}

// While recording, the pass goes on into an empty buffer. In other modes, or when no buffer can be
// made for that length, fresh is null, which removes the take and switches off.
void Take::reset (int64_t songLength, int channels)
{
    std::shared_ptr<TakeBuffer> fresh;
    if (state.load() == modeRecord)
        fresh = TakeBuffer::create (songLength, channels);

    if (fresh != nullptr)
    {
        install (fresh, true);
        resetPending = true;
    }
    else
    {
        state = modeOff;
        install (fresh, true);
    }
    changeCount.fetch_add (1);
}

void Take::clear()
{
    state = modeOff;
    std::shared_ptr<TakeBuffer> none;
    install (none, true);
    changeCount.fetch_add (1);
}

//======================================================================================================
std::vector<std::pair<int64_t, int64_t>> Take::getRecordedRanges() const
{
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (buffer == nullptr)
        return ranges;

    const auto& b = *buffer;
    int64_t runStart = -1;
    // Runs one step past the last block, where on is false, to close a run that reaches the end.
    // With a length of 5000 and blocks 1 and 2 marked, the result is 2048 to 5000.
    for (int64_t block = 0; block <= b.numBlocks; ++block)
    {
        const auto on = block < b.numBlocks && b.isWritten (block);
        if (on && runStart < 0)
        {
            runStart = block;
        }
        else if (! on && runStart >= 0)
        {
            ranges.emplace_back (runStart * TakeBuffer::blockSize,
                                 std::min (block * TakeBuffer::blockSize, b.length));
            runStart = -1;
        }
    }
    return ranges;
}

std::vector<std::pair<double, double>> Take::getRecordedRangesSeconds (double sampleRate) const
{
    std::vector<std::pair<double, double>> result;
    // Written as a negation so that a NaN rate is refused too.
    if (! (sampleRate > 0.0))
        return result;
    for (const auto& [s, e] : getRecordedRanges())
        result.emplace_back ((double) s / sampleRate, (double) e / sampleRate);
    return result;
}

juce::AudioBuffer<float> Take::copyRange (int64_t start, int64_t end) const
{
    if (buffer == nullptr)
        return {};
    return buffer->copyRange (start, end);
}

Take::Snapshot Take::makeSnapshot() const
{
    Snapshot s;
    if (! hasTake.load() || buffer == nullptr)
        return s;

    auto ranges = getRecordedRanges();
    if (ranges.empty())
        return s;

    s.songLength = buffer->length;
    s.offset = ranges.front().first;
    // One stretch from the first range to the last, gaps included: ranges 2048 to 4096 and 8192 to
    // 10240 give 8192 samples at offset 2048.
    s.audio = copyRange (s.offset, ranges.back().second);
    // A snapshot taken while recording comes back as playing, never as recording.
    s.mode = state.load() != modeOff ? 2 : 0;
    s.ranges = std::move (ranges);
    return s;
}

// All checks and copying come before the first change to the recorder, so a false result leaves
// the current take as it was.
bool Take::restore (const Snapshot& snapshot)
{
    const auto samples = (int64_t) snapshot.audio.getNumSamples();
    // The offset is compared with a difference because offset plus samples could overflow for a
    // huge offset.
    if (snapshot.ranges.empty() || snapshot.songLength <= 0
        || snapshot.songLength > (int64_t) std::numeric_limits<int32_t>::max()
        || samples <= 0 || snapshot.audio.getNumChannels() <= 0 || snapshot.offset < 0
        || snapshot.offset > snapshot.songLength - samples)
        return false;

    std::shared_ptr<TakeBuffer> fresh = TakeBuffer::create (snapshot.songLength, snapshot.audio.getNumChannels());
    if (fresh == nullptr)
        return false;

    // The new buffer is not installed yet, so its audio can be filled directly without atomic
    // access.
    for (int c = 0; c < fresh->getNumChannels(); ++c)
        fresh->audio.copyFrom (c, (int) snapshot.offset, snapshot.audio, c, 0, (int) samples);

    bool any = false;
    for (const auto& [rangeStart, rangeEnd] : snapshot.ranges)
    {
        // A range with its end before its start becomes empty. From 3000 to 5000, blocks 1 and 2
        // are marked, both only partly covered.
        const auto s = std::clamp<int64_t> (rangeStart, 0, snapshot.songLength);
        const auto e = std::clamp<int64_t> (rangeEnd, s, snapshot.songLength);
        if (e == s)
            continue;  // an empty range (or one wholly outside the song) marks no block
        for (int64_t block = s / TakeBuffer::blockSize;
             block <= (e + TakeBuffer::blockSize - 1) / TakeBuffer::blockSize - 1 && block < fresh->numBlocks;
             ++block)
        {
            fresh->markWritten (block);
            any = true;
        }
    }
    if (! any)
        return false;

    // Switched off before the exchange, and to the restored mode only once hasTake is set. The
    // reset request makes the recorder drop a tail still due from an earlier pass.
    state = modeOff;
    install (fresh);
    hasTake = true;
    resetPending = true;
    state = snapshot.mode != 0 ? modePlay : modeOff;
    changeCount.fetch_add (1);
    fresh.reset();  // the old buffer
    return true;
}
} // namespace ks
