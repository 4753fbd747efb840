#pragma once

#include "audio/TakeBuffer.h"
#include "audio/TakeSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ks
{
// The take recorder: records the instrument input at the song positions the player heard when it was
// played (compensating the device's round trip), and replays it in place of the live input, read ahead
// by the plug-in chain's latency, with a 30 ms crossfade.
//
// The audio thread runs record() only and never waits: it tries the lock that guards the buffer
// pointer and works without the buffer when it is busy. The message thread is the only one that
// replaces the buffer, so its reads (ranges, copies, snapshots) need no lock; copies taken during a
// recording pass read the samples atomically (see TakeBuffer) and never hold up the recorder.
//
// The buffer can be shared with a reader on another thread (shareBuffer, for an export's copy). The
// recorder owns no sample of a shared buffer any more: a new or cleared take leaves it to the reader,
// and recording again over the same take first gives the recorder a copy of its own. The audio thread
// only ever holds the raw pointer, so no buffer is freed there.
class Take
{
public:
    enum Mode : int32_t
    {
        modeOff = 0,
        modeRecord = 1,
        modePlay = 2
    };

    static constexpr int mapSize = 131072;
    static constexpr int maxLatency = 114688;

    using Snapshot = TakeSnapshot;

    Take();
    ~Take();

    //==================================================================================================
    // Audio thread: records one chunk and, while the take plays, replaces the input by it. positions and
    // gains are the player's for the chunk; playing is the player's published playing flag after it.
    void record (float* const* input, int numChannels, int numSamples, const int64_t* positions,
                 const float* gains, bool playing) noexcept;

    // While no callback runs.
    void prepare (double sampleRate);

    //==================================================================================================
    // Message thread.
    int setMode (int mode, int64_t songLength, int channels);
    void reset (int64_t songLength, int channels);
    void clear();
    void swapBuffer (std::shared_ptr<TakeBuffer>& other);
    // The buffer as it is now, to be read on another thread; none without a buffer or while recording
    // (the recorder writes into it then).
    std::shared_ptr<const TakeBuffer> shareBuffer() const;

    std::vector<std::pair<int64_t, int64_t>> getRecordedRanges() const;
    std::vector<std::pair<double, double>> getRecordedRangesSeconds (double sampleRate) const;
    juce::AudioBuffer<float> copyRange (int64_t start, int64_t end) const;
    Snapshot makeSnapshot() const;
    bool restore (const Snapshot& snapshot);

    int getMode() const noexcept { return state.load(); }
    juce::SpinLock& getLock() noexcept { return lock; }

    //==================================================================================================
    std::atomic<int32_t> state { modeOff };
    std::atomic<int32_t> recordLatency { 0 };   // output to input, samples (written by the engine)
    std::atomic<int32_t> playbackOffset { 0 };  // the chain's latency, samples (written by the screen)
    std::atomic<int32_t> changeCount { 0 };
    std::atomic<int32_t> finishedCount { 0 };
    std::atomic<bool> hasTake { false };
    std::atomic<bool> resetPending { false };

private:
    // Exchanges the buffer under the recorder's lock; `emptied` also clears hasTake there, so that no chunk
    // recorded into the old buffer or the new one comes between the exchange and the flag.
    void install (std::shared_ptr<TakeBuffer>& fresh, bool emptied = false);

    std::shared_ptr<TakeBuffer> buffer;
    juce::SpinLock lock;  // guards the buffer pointer; only ever tried by the audio thread

    // Audio thread.
    std::vector<int64_t> positionMap;
    int64_t writeIndex = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> crossfade;
    bool started = false;
    int64_t lastPosition = -1;
    int64_t tail = 0;
    bool finishing = false;
    // A chunk that finds the lock busy lets the take's last samples fall to silence over the fade
    // time; the chunk after it fades the take back in.
    int smoothLength = 192;
    float lastTake[2] {}, tailValue[2] {}, tailStep[2] {};
    int tailLeft = 0;
    float resumeGain = 1.0f;
    bool missedLast = false;

    void recordChunk (float* const* input, int numChannels, int numSamples, const int64_t* positions,
                      const float* gains, bool playing) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Take)
};
} // namespace ks
