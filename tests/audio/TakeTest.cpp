#include <gtest/gtest.h>

#include "audio/Take.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Feeds a take chunk by chunk as the engine does. The input sample at running index j carries the
// value inputValue(j), so a test can tell which input sample landed where.
struct Recorder
{
    ks::Take take;
    int channels = 1;
    int64_t counter = 0;
    std::vector<float> outLeft, outRight;  // the input as it left record (replaced while the take plays)

    static float inputValue (int64_t j) { return (float) (j + 1) * 1.0e-6f; }

    // One chunk with the given song positions (-1 where none plays); gain 1 wherever the song plays.
    void chunk (const std::vector<int64_t>& positions, bool playing = true, float liveValue = -1.0f)
    {
        const auto n = (int) positions.size();
        std::vector<float> l ((size_t) n), r ((size_t) n), gains ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = r[(size_t) i] = liveValue >= 0.0f ? liveValue : inputValue (counter + i);
            gains[(size_t) i] = positions[(size_t) i] >= 0 ? 1.0f : 0.0f;
        }
        float* io[2] = { l.data(), r.data() };
        take.record (io, channels, n, positions.data(), gains.data(), playing);
        outLeft.insert (outLeft.end(), l.begin(), l.end());
        outRight.insert (outRight.end(), r.begin(), r.end());
        counter += n;
    }

    // Plays song positions from..to (exclusive) in chunks of 128.
    void play (int64_t from, int64_t to, bool playing = true, float liveValue = -1.0f)
    {
        for (auto p = from; p < to; p += 128)
        {
            std::vector<int64_t> positions;
            for (auto q = p; q < std::min (to, p + 128); ++q)
                positions.push_back (q);
            chunk (positions, playing, liveValue);
        }
    }

    void silence (int64_t n, bool playing = true)
    {
        for (int64_t done = 0; done < n; done += 128)
            chunk (std::vector<int64_t> ((size_t) std::min<int64_t> (128, n - done), -1), playing);
    }

    float at (int64_t songPosition, int channel = 0) const
    {
        return take.copyRange (songPosition, songPosition + 1).getSample (channel, 0);
    }
};

using Ranges = std::vector<std::pair<int64_t, int64_t>>;
} // namespace

//======================================================================================================
// Each input sample lands where the song was when the listener heard it: d samples earlier.
TEST (Take, LatencyCompensation)
{
    for (const int latency : { 0, 256 })
    {
        SCOPED_TRACE (latency);
        Recorder rec;
        rec.take.recordLatency = latency;
        rec.take.setMode (ks::Take::modeRecord, 100000, 1);
        const int64_t countIn = 1000;
        rec.silence (countIn);  // a count-in: no song positions
        rec.play (0, 20000);

        for (const int64_t p : { 0, 1, 255, 256, 5000, 19000 })
            EXPECT_EQ (rec.at (p), Recorder::inputValue (countIn + p + latency)) << p;
        // The first `latency` input samples of the song fell on the count-in and were skipped; the
        // last `latency` positions played wait for input still to come.
        EXPECT_EQ (rec.at (19999 - latency), Recorder::inputValue (countIn + 19999));
        EXPECT_EQ (rec.at (20000 - latency), 0.0f);
        EXPECT_TRUE (rec.take.hasTake.load());
    }
}

// Right after prepare the running count minus the latency is negative; those samples map to no song
// position rather than to memory before the map.
TEST (Take, LatencyRightAfterPrepare)
{
    Recorder rec;
    rec.take.prepare (48000.0);
    rec.take.recordLatency = 256;
    rec.take.setMode (ks::Take::modeRecord, 50000, 1);
    rec.play (0, 4096);
    EXPECT_EQ (rec.at (0), Recorder::inputValue (256));
    EXPECT_EQ (rec.at (3839), Recorder::inputValue (4095));
    EXPECT_EQ (rec.take.getRecordedRanges(), (Ranges { { 0, 4096 } }));
}

TEST (Take, LatencyIsLimited)
{
    Recorder rec;
    rec.take.recordLatency = 1000000;
    rec.take.setMode (ks::Take::modeRecord, 200000, 1);
    rec.play (0, ks::Take::maxLatency + 1024);
    EXPECT_EQ (rec.at (0), Recorder::inputValue (ks::Take::maxLatency));
    EXPECT_EQ (rec.at (1023), Recorder::inputValue (ks::Take::maxLatency + 1023));
}

//======================================================================================================
// The loop wraps during a pass: the take plays at once, the latency's tail still completes the end of
// the loop, and the next pass through the loop hears the take.
TEST (Take, PassEndsAtLoopWrapAndReplays)
{
    Recorder rec;
    const int latency = 64;
    rec.take.recordLatency = latency;
    rec.take.setMode (ks::Take::modeRecord, 100000, 1);
    rec.play (10000, 14000);
    EXPECT_EQ (rec.take.getMode(), ks::Take::modeRecord);

    const auto wrapAt = rec.counter;
    rec.play (10000, 10128);  // the loop wrapped
    EXPECT_EQ (rec.take.getMode(), ks::Take::modePlay);
    EXPECT_EQ (rec.take.finishedCount.load(), 1);  // the 64-sample tail fit into this chunk

    // The loop's last positions were completed by the tail, with the input played after the wrap.
    EXPECT_EQ (rec.at (13999), Recorder::inputValue (wrapAt + latency - 1));
    EXPECT_EQ (rec.at (13936), Recorder::inputValue (wrapAt));
    // Nothing after the tail was recorded over the loop start.
    EXPECT_EQ (rec.at (10000), Recorder::inputValue (latency));

    // Next pass: after the 30 ms crossfade (1440 samples at 48 kHz) the input is the take.
    rec.play (10128, 14000, true, 0.0f);
    const auto start = (size_t) wrapAt + 128;
    for (size_t i = start + 1440; i < start + 3800; i += 97)
        EXPECT_FLOAT_EQ (rec.outLeft[i], rec.at (10128 + (int64_t) (i - start)));
}

TEST (Take, StopEndsAPassOnlyAfterRecordingBegan)
{
    {
        Recorder rec;
        rec.take.setMode (ks::Take::modeRecord, 100000, 1);
        rec.silence (512, false);  // stopped before anything was written
        EXPECT_EQ (rec.take.getMode(), ks::Take::modeRecord);
        rec.play (0, 1024);
        rec.play (5000, 6024);  // a jump forward goes on recording
        EXPECT_EQ (rec.take.getMode(), ks::Take::modeRecord);
        rec.silence (128, false);  // the song stopped
        EXPECT_EQ (rec.take.getMode(), ks::Take::modePlay);
        EXPECT_EQ (rec.take.getRecordedRanges(), (Ranges { { 0, 2048 }, { 4096, 6144 } }));
    }
    {
        // A mode set by the message thread meanwhile is not overwritten by the pass end.
        Recorder rec;
        rec.take.setMode (ks::Take::modeRecord, 100000, 1);
        rec.play (0, 1024);
        rec.take.setMode (ks::Take::modeOff, 100000, 1);
        rec.silence (128, false);
        EXPECT_EQ (rec.take.getMode(), ks::Take::modeOff);
    }
}

TEST (Take, RecordingAgainKeepsTheTakeOfTheSameSong)
{
    Recorder rec;
    rec.take.setMode (ks::Take::modeRecord, 100000, 1);
    rec.play (0, 4096);
    rec.silence (128, false);
    const auto firstValue = rec.at (100);

    rec.take.setMode (ks::Take::modeRecord, 100000, 1);  // same song: records over the old take
    EXPECT_TRUE (rec.take.hasTake.load());
    rec.play (2048, 4096);
    EXPECT_EQ (rec.at (100), firstValue);
    EXPECT_NE (rec.at (3000), Recorder::inputValue (3000));
    EXPECT_EQ (rec.take.getRecordedRanges(), (Ranges { { 0, 4096 } }));

    rec.take.setMode (ks::Take::modeRecord, 90000, 1);  // another song: an empty take
    EXPECT_FALSE (rec.take.hasTake.load());
    EXPECT_TRUE (rec.take.getRecordedRanges().empty());
    EXPECT_EQ (rec.at (100), 0.0f);
}

// A buffer shared with a reader (an export copying it on its worker) keeps what it held: recording over
// the same take goes into a copy of it, a cleared take leaves it to the reader, and nothing is shared
// while a pass records into it.
TEST (Take, ASharedBufferIsLeftToItsReader)
{
    Recorder rec;
    rec.take.setMode (ks::Take::modeRecord, 100000, 1);
    rec.play (0, 4096);
    rec.silence (128, false);
    ASSERT_EQ (rec.take.getMode(), ks::Take::modePlay);

    // Nobody holds it: recording again writes into the very same buffer.
    const auto* own = rec.take.shareBuffer().get();
    ASSERT_NE (own, nullptr);
    rec.take.setMode (ks::Take::modeRecord, 100000, 1);
    EXPECT_EQ (rec.take.shareBuffer(), nullptr);  // recording
    rec.take.setMode (ks::Take::modeOff, 100000, 1);
    EXPECT_EQ (rec.take.shareBuffer().get(), own);

    const auto shared = rec.take.shareBuffer();
    const auto changes = rec.take.changeCount.load();
    rec.take.setMode (ks::Take::modeRecord, 100000, 1);
    EXPECT_EQ (rec.take.changeCount.load(), changes + 1);
    EXPECT_TRUE (rec.take.hasTake.load());
    rec.play (2048, 4096, true, 0.75f);
    rec.silence (128, false);

    // The reader's buffer is as it was; the recorder has the old take with the new pass over it.
    EXPECT_EQ (shared->readSample (0, 100), Recorder::inputValue (100));
    EXPECT_EQ (shared->readSample (0, 3000), Recorder::inputValue (3000));
    EXPECT_EQ (rec.at (100), Recorder::inputValue (100));
    EXPECT_EQ (rec.at (3000), 0.75f);
    EXPECT_EQ (rec.take.getRecordedRanges(), (Ranges { { 0, 4096 } }));

    rec.take.clear();
    EXPECT_EQ (shared->copyRange (0, 4096).getSample (0, 4000), Recorder::inputValue (4000));
    EXPECT_TRUE (shared->isWritten (1));
}

TEST (Take, ModeRules)
{
    ks::Take take;
    EXPECT_EQ (take.setMode (ks::Take::modeRecord, 0, 1), ks::Take::modeOff);  // no song
    EXPECT_EQ (take.getMode(), ks::Take::modeOff);
    take.setMode (ks::Take::modePlay, 1000, 1);  // nothing recorded yet
    EXPECT_EQ (take.getMode(), ks::Take::modeOff);

    const auto changes = take.changeCount.load();
    take.setMode (ks::Take::modeRecord, 1000, 2);
    EXPECT_EQ (take.changeCount.load(), changes + 1);
    EXPECT_EQ (take.setMode (ks::Take::modeOff, 1000, 2), ks::Take::modeRecord);
    EXPECT_EQ (take.finishedCount.load(), 1);

    take.setMode (ks::Take::modeRecord, 1000, 2);
    take.reset (2000, 1);  // a new song while armed: a fresh buffer, still recording
    EXPECT_EQ (take.getMode(), ks::Take::modeRecord);
    EXPECT_EQ (take.copyRange (0, 5000).getNumSamples(), 2000);
    take.clear();
    EXPECT_EQ (take.getMode(), ks::Take::modeOff);
    EXPECT_EQ (take.copyRange (0, 10).getNumChannels(), 0);
}

//======================================================================================================
TEST (Take, RecordedRangesAreWholeBlocks)
{
    struct Case
    {
        std::vector<int> blocks;
        Ranges expected;
    };
    const std::vector<Case> cases {
        { { 0, 1, 2, 3, 10 }, { { 0, 8192 }, { 20480, 22528 } } },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, { { 0, 25000 } } },
    };
    for (const auto& c : cases)
    {
        Recorder rec;
        rec.take.setMode (ks::Take::modeRecord, 25000, 1);
        for (auto b : c.blocks)
            rec.play (b * 2048 + 100, b * 2048 + 101);  // one sample marks its block
        EXPECT_EQ (rec.take.getRecordedRanges(), c.expected);
        const auto seconds = rec.take.getRecordedRangesSeconds (25000.0);
        ASSERT_EQ (seconds.size(), c.expected.size());
        EXPECT_DOUBLE_EQ (seconds.back().second, (double) c.expected.back().second / 25000.0);
        EXPECT_TRUE (rec.take.getRecordedRangesSeconds (0.0).empty());
    }
}

//======================================================================================================
// A mono take played into a stereo input path feeds both channels; the 30 ms crossfade is linear.
TEST (Take, MonoTakeReplaysOnBothChannelsWithCrossfade)
{
    Recorder rec;
    rec.take.setMode (ks::Take::modeRecord, 100000, 1);
    rec.play (0, 10000, true, 0.5f);
    rec.silence (128, false);
    ASSERT_EQ (rec.take.getMode(), ks::Take::modePlay);

    rec.channels = 2;
    const auto from = rec.outLeft.size();
    rec.play (0, 3000, true, 1.0f);  // live input 1.0, take 0.5
    for (const int i : { 0, 719, 1439, 1440, 2999 })
    {
        const auto w = std::min (1.0f, (float) (i + 1) / 1440.0f);
        EXPECT_NEAR (rec.outLeft[from + (size_t) i], 0.5f * w + (1.0f - w), 1.0e-4f) << i;
        EXPECT_EQ (rec.outRight[from + (size_t) i], rec.outLeft[from + (size_t) i]);
    }

    // Outside the take the live input fades to silence.
    rec.play (99900, 100000 + 2000, true, 1.0f);
    EXPECT_EQ (rec.outLeft.back(), 0.0f);

    // When the song stops, the live input fades back in.
    rec.silence (1536, false);
    EXPECT_FLOAT_EQ (rec.outLeft.back(), Recorder::inputValue (rec.counter - 1));
}

TEST (Take, PlaybackReadsAheadByTheChainLatency)
{
    Recorder rec;
    rec.take.setMode (ks::Take::modeRecord, 100000, 1);
    rec.play (0, 10000);
    rec.silence (128, false);
    rec.take.playbackOffset = 300;
    const auto from = rec.outLeft.size();
    rec.play (0, 4000, true, 0.0f);
    EXPECT_FLOAT_EQ (rec.outLeft[from + 2000], rec.at (2300));
}

//======================================================================================================
TEST (Take, SnapshotAndRestore)
{
    Recorder rec;
    rec.channels = 2;
    rec.take.setMode (ks::Take::modeRecord, 30000, 2);
    rec.play (4096, 6000);
    rec.play (12288, 13000);
    rec.silence (128, false);

    const auto snap = rec.take.makeSnapshot();
    EXPECT_EQ (snap.offset, 4096);
    EXPECT_EQ (snap.songLength, 30000);
    EXPECT_EQ (snap.ranges, (Ranges { { 4096, 6144 }, { 12288, 14336 } }));
    EXPECT_EQ (snap.audio.getNumSamples(), 14336 - 4096);
    EXPECT_EQ (snap.audio.getNumChannels(), 2);
    EXPECT_EQ (snap.mode, 2);

    for (const int mode : { 2, 0 })
    {
        auto copy = snap;
        copy.mode = mode;
        ks::Take other;
        ASSERT_TRUE (other.restore (copy));
        EXPECT_EQ (other.getMode(), mode == 2 ? ks::Take::modePlay : ks::Take::modeOff);
        EXPECT_TRUE (other.hasTake.load());
        EXPECT_EQ (other.getRecordedRanges(), snap.ranges);
        EXPECT_EQ (other.copyRange (5000, 5001).getSample (1, 0), rec.at (5000, 1));
    }

    struct Bad
    {
        const char* what;
        std::function<void (ks::Take::Snapshot&)> spoil;
    };
    const std::vector<Bad> bad {
        { "no ranges", [] (auto& s) { s.ranges.clear(); } },
        { "no length", [] (auto& s) { s.songLength = 0; } },
        { "too long", [] (auto& s) { s.songLength = 3000000000LL; } },
        { "negative offset", [] (auto& s) { s.offset = -1; } },
        { "beyond the song", [] (auto& s) { s.offset = 30000 - 100; } },
        { "huge offset", [] (auto& s) { s.offset = std::numeric_limits<int64_t>::max() - 10; } },
        { "ranges outside", [] (auto& s) { s.ranges = { { 40000, 50000 } }; } },
        { "no audio", [] (auto& s) { s.audio.setSize (2, 0); } },
    };
    for (const auto& b : bad)
    {
        auto copy = snap;
        b.spoil (copy);
        EXPECT_FALSE (rec.take.restore (copy)) << b.what;
        EXPECT_EQ (rec.take.getRecordedRanges(), snap.ranges) << b.what;  // nothing changed
    }

    ks::Take empty;
    EXPECT_TRUE (empty.makeSnapshot().ranges.empty());
}

// Copies taken while a pass records never hold up the recorder and hold, for every position, either
// nothing yet or exactly what was recorded there.
TEST (Take, CopyWhileRecording)
{
    Recorder rec;
    const int64_t length = 400000;
    rec.take.setMode (ks::Take::modeRecord, length, 1);
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        // Position p is recorded with input value inputValue(p) (no latency, no count-in).
        rec.play (0, length);
        done = true;
    });

    int copies = 0;
    while (! done.load() || copies == 0)
    {
        const auto snap = rec.take.makeSnapshot();
        for (int64_t i = 0; i < snap.audio.getNumSamples(); i += 61)
        {
            const auto v = snap.audio.getSample (0, (int) i);
            const auto p = snap.offset + i;
            if (v != 0.0f)
            {
                ASSERT_EQ (v, Recorder::inputValue (p));
            }
        }
        ++copies;
    }
    audio.join();
    EXPECT_EQ (rec.take.getRecordedRanges(), (Ranges { { 0, length } }));
}

// Emptying the take while a pass records: a chunk recorded into the old buffer meanwhile never leaves the
// new state marked as holding a take that is not there.
TEST (Take, EmptyingWhileRecordingNeverLeavesAPhantomTake)
{
    ks::Take take;
    const int64_t length = 1 << 20;
    std::atomic<bool> stop { false };
    std::atomic<int64_t> started { 0 }, finished { 0 };
    std::thread audio ([&] {
        constexpr int n = 256;
        std::vector<float> input ((size_t) n, 0.25f), gains ((size_t) n, 1.0f);
        std::vector<int64_t> positions ((size_t) n);
        float* io[1] = { input.data() };
        for (int64_t p = 0; ! stop.load(); p = (p + n) % (length - n))
        {
            for (int i = 0; i < n; ++i)
                positions[(size_t) i] = p + i;
            ++started;
            take.record (io, 1, n, positions.data(), gains.data(), true);
            ++finished;
        }
    });
    const auto end = [&] {
        stop = true;
        audio.join();
    };

    struct Case
    {
        const char* what;
        std::function<void()> empty;
    };
    const Case cases[] = {
        { "reset while recording", [&] { take.reset (length, 1); take.state = ks::Take::modeOff; } },
        { "clear", [&] { take.clear(); } },
    };
    for (const auto& c : cases)
        for (int i = 0; i < 1500; ++i)
        {
            take.setMode (ks::Take::modeRecord, length, 1);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
            c.empty();
            // Every chunk that began before the mode went off has ended.
            const auto before = started.load();
            while (finished.load() < before)
                std::this_thread::yield();
            const bool held = take.hasTake.load();
            if (held != ! take.getRecordedRanges().empty())
            {
                ADD_FAILURE() << c.what << " " << i << ": held " << held;
                end();
                return;
            }
        }
    end();
}

// A chunk that finds the take's lock busy while the take plays is not a click: the take falls to silence
// and comes back over the 4 ms fade, as the song does.
TEST (Take, ABusyLockDuringPlaybackFadesInsteadOfStepping)
{
    for (const int busyChunks : { 1, 3 })
    {
        SCOPED_TRACE (busyChunks);
        Recorder rec;
        rec.take.setMode (ks::Take::modeRecord, 100000, 1);
        rec.play (0, 20000, true, 0.5f);
        rec.silence (128, false);
        ASSERT_EQ (rec.take.getMode(), ks::Take::modePlay);

        rec.channels = 2;
        const auto from = rec.outLeft.size();
        rec.play (0, 4096, true, 0.0f);  // past the 30 ms crossfade: the take alone
        ASSERT_FLOAT_EQ (rec.outLeft.back(), 0.5f);
        {
            const juce::SpinLock::ScopedLockType busy (rec.take.getLock());
            rec.play (4096, 4096 + 128 * busyChunks, true, 0.0f);
        }
        rec.play (4096 + 128 * busyChunks, 8192, true, 0.0f);

        float largest = 0.0f;
        for (size_t i = from + 2048; i < rec.outLeft.size(); ++i)
            largest = std::max (largest, std::abs (rec.outLeft[i] - rec.outLeft[i - 1]));
        EXPECT_LE (largest, 0.5f / 192.0f * 1.01f);
        EXPECT_FLOAT_EQ (rec.outLeft.back(), 0.5f);
        EXPECT_EQ (rec.outRight.back(), rec.outLeft.back());
    }
}
