#include <gtest/gtest.h>

#include "audio/SpeedKeyRender.h"
#include "audio/MeasuredFrequency.h"
#include "support/AddressSpace.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
std::shared_ptr<ks::Song> sineSong (double seconds, double rate, int channels, double frequency = 440.0)
{
    const int n = (int) std::llrint (seconds * rate);
    juce::AudioBuffer<float> audio (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            audio.setSample (c, i, 0.5f * (float) std::sin (2.0 * std::numbers::pi * frequency * i / rate + 0.5 * c));
    auto song = ks::makeSong (std::move (audio), rate, juce::File ("/tmp/some song.flac"), 44100.0);
    song->loudness = -14.5;
    song->gainDb = -8.5;
    song->songStart = 0.6;
    return song;
}

double seconds (int samples) { return samples / 48000.0; }
} // namespace

TEST (SpeedKeyRender, NeutralSettings)
{
    EXPECT_TRUE (ks::isSpeedKeyNeutral (1.0, 0.0));
    EXPECT_TRUE (ks::isSpeedKeyNeutral (1.00005, 0.00005));
    EXPECT_TRUE (ks::isSpeedKeyNeutral (0.99995, -0.00005));
    EXPECT_FALSE (ks::isSpeedKeyNeutral (1.0002, 0.0));
    EXPECT_FALSE (ks::isSpeedKeyNeutral (1.0, 0.0002));
    EXPECT_FALSE (ks::isSpeedKeyNeutral (1.0, -12.0));
}

TEST (SpeedKeyRender, ThreadsAndSegments)
{
    EXPECT_EQ (ks::speedKeyThreadCount (0), 1);
    EXPECT_EQ (ks::speedKeyThreadCount (1), 1);
    EXPECT_EQ (ks::speedKeyThreadCount (2), 1);
    EXPECT_EQ (ks::speedKeyThreadCount (8), 7);
    EXPECT_EQ (ks::speedKeyThreadCount (64), 8);

    const int eightCores = ks::speedKeyThreadCount (8);
    EXPECT_EQ (ks::planSpeedKeySegments (45 * 48000, 48000, 1.0, eightCores).size(), 2u);
    EXPECT_EQ (ks::planSpeedKeySegments (10 * 48000, 48000, 1.0, eightCores).size(), 1u);
    EXPECT_EQ (ks::planSpeedKeySegments (600 * 48000, 48000, 1.0, ks::speedKeyThreadCount (1)).size(), 1u);
    EXPECT_EQ (ks::planSpeedKeySegments (600 * 48000, 48000, 1.0, ks::speedKeyThreadCount (64)).size(), 8u);

    // 60 s at 0.8: inputs 0-21, 19-41, 39-60 s; outputs 0-26.25, 23.75-51.25, 48.75-75 s.
    const auto s = ks::planSpeedKeySegments (60 * 48000, 48000, 0.8, eightCores);
    ASSERT_EQ (s.size(), 3u);
    const double expected[3][4] = { { 0, 21, 0, 26.25 }, { 19, 41, 23.75, 51.25 }, { 39, 60, 48.75, 75 } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (s[i].index, (int) i);
        EXPECT_DOUBLE_EQ (seconds (s[i].inputStart), expected[i][0]);
        EXPECT_DOUBLE_EQ (seconds (s[i].inputEnd), expected[i][1]);
        EXPECT_DOUBLE_EQ (seconds (s[i].outputStart), expected[i][2]);
        EXPECT_DOUBLE_EQ (seconds (s[i].outputEnd), expected[i][3]);
    }
}

TEST (SpeedKeyRender, FadesSumToOneAtEveryJoin)
{
    const auto s = ks::planSpeedKeySegments (60 * 48000, 48000, 0.8, 7);
    const int64_t fade = 2 * std::llrint (48000 / 0.8);
    EXPECT_EQ (fade, 120000); // 2.5 s of output
    const int count = (int) s.size();
    for (int i = 0; i + 1 < count; ++i)
    {
        const int64_t d0 = s[(size_t) i].outputEnd - s[(size_t) i].outputStart;
        const int64_t d1 = s[(size_t) i + 1].outputEnd - s[(size_t) i + 1].outputStart;
        ASSERT_EQ (s[(size_t) i].outputEnd - s[(size_t) i + 1].outputStart, fade);
        for (int64_t o = s[(size_t) i + 1].outputStart; o < s[(size_t) i].outputEnd; ++o)
        {
            const float g0 = ks::speedKeyFadeGain (i, count, o - s[(size_t) i].outputStart, d0, fade);
            const float g1 = ks::speedKeyFadeGain (i + 1, count, o - s[(size_t) i + 1].outputStart, d1, fade);
            ASSERT_NEAR (g0 + g1, 1.0f, 1e-6f) << o;
        }
    }
    // No fade-in on the first piece and no fade-out on the last.
    EXPECT_EQ (ks::speedKeyFadeGain (0, count, 0, 1260000, fade), 1.0f);
    EXPECT_EQ (ks::speedKeyFadeGain (count - 1, count, 1259999, 1260000, fade), 1.0f);
    EXPECT_EQ (ks::speedKeyFadeGain (1, count, 0, 1320000, fade), 0.0f);
}

TEST (SpeedKeyRender, LengthsAndClampedSpeeds)
{
    const auto song = sineSong (1.0, 48000, 1);
    struct Case
    {
        double speed;
        int length;
    };
    for (const Case& c : { Case { 0.5, 96000 }, Case { 1.5, 32000 }, Case { 0.4, 96000 }, Case { 2.0, 32000 }, Case { 0.8, 60000 } })
    {
        const auto out = ks::renderSpeedKey (*song, c.speed, 0.0, nullptr);
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->audio.getNumSamples(), c.length) << c.speed;
        EXPECT_EQ (out->audio.getNumChannels(), 1);
    }
}

// Shorter than the stretcher's pre-roll: silence of the right length. Without samples: one silent sample.
TEST (SpeedKeyRender, SongsTooShortToStretch)
{
    const auto brief = sineSong (0.05, 48000, 2);
    const auto out = ks::renderSpeedKey (*brief, 0.5, 3.0, nullptr);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->audio.getNumSamples(), 4800);
    EXPECT_EQ (out->audio.getMagnitude (0, 4800), 0.0f);

    const auto empty = ks::makeSong (juce::AudioBuffer<float> (2, 0), 48000, {}, 48000);
    const auto none = ks::renderSpeedKey (*empty, 0.8, 0.0, nullptr);
    ASSERT_NE (none, nullptr);
    EXPECT_EQ (none->audio.getNumSamples(), 1);
    EXPECT_EQ (none->audio.getMagnitude (0, 1), 0.0f);
}

// A song long enough for two segments: the join is seamless, the pitch is moved exactly, and the new
// song keeps what the source knew about itself.
TEST (SpeedKeyRender, TwoSegmentsJoinSeamlessly)
{
    const auto song = sineSong (45.0, 48000, 2, 330.0);
    const double speed = 0.8, semitones = 2.0;
    const auto out = ks::renderSpeedKey (*song, speed, semitones, nullptr, 2);
    ASSERT_NE (out, nullptr);
    const int n = out->audio.getNumSamples();
    EXPECT_EQ (n, (int) std::llrint (45 * 48000 / speed));
    EXPECT_EQ (out->audio.getNumChannels(), 2);
    EXPECT_EQ (out->file, song->file);
    EXPECT_EQ (out->sampleRate, 48000.0);
    EXPECT_EQ (out->fileSampleRate, 44100.0);
    EXPECT_EQ (out->loudness, -14.5);
    EXPECT_EQ (out->gainDb, -8.5);
    EXPECT_DOUBLE_EQ (out->songStart, 0.6 / speed);
    ASSERT_EQ (out->overview.size(), 2u * 4096u);
    EXPECT_NEAR (*std::max_element (out->overview.begin(), out->overview.end()), 0.5f, 0.1f);

    // 20 ms windows across the whole song: no dip, no bump. The two pieces are rendered apart, so across
    // the cross-fade (output 26.875 s to 29.375 s) the same tone meets itself at some phase difference d;
    // with gains g = cos² and 1 - g the level there is A·sqrt(g² + (1-g)² + 2g(1-g)·cos d). d is read at the
    // middle of the fade and every window of the fade must follow that curve.
    const int w = 960;
    const int fadeStart = 1290000, fadeLength = 120000;
    const double level = 0.5 / std::sqrt (2.0);
    auto rmsAt = [w] (const float* y, int start)
    {
        double s = 0.0;
        for (int i = start; i < start + w; ++i)
            s += (double) y[i] * y[i];
        return std::sqrt (s / w);
    };
    for (int c = 0; c < 2; ++c)
    {
        const float* y = out->audio.getReadPointer (c);
        const double middle = rmsAt (y, fadeStart + fadeLength / 2 - w / 2) / level;
        const double cosD = std::clamp (2.0 * middle * middle - 1.0, -1.0, 1.0);
        for (int start = 48000; start + w < n - 48000; start += w)
        {
            double expected = level;
            if (start + w / 2 > fadeStart && start + w / 2 < fadeStart + fadeLength)
            {
                const double theta = 0.5 * std::numbers::pi * (start + w / 2 - fadeStart) / fadeLength;
                const double g = std::cos (theta) * std::cos (theta);
                expected = level * std::sqrt (g * g + (1 - g) * (1 - g) + 2 * g * (1 - g) * cosD);
            }
            ASSERT_NEAR (rmsAt (y, start), expected, 0.035) << "channel " << c << " at " << start;
        }
        // Pitch over the join region.
        std::vector<double> t;
        const int from = (int) (26 * 48000 / speed * speed), to = from + 5 * 48000;
        for (int i = from + 1; i < to; ++i)
            if (y[i - 1] < 0.0f && y[i] >= 0.0f)
                t.push_back ((i - 1) + y[i - 1] / (double) (y[i - 1] - y[i]));
        const double period = (t.back() - t.front()) / (double) (t.size() - 1);
        const double cents = 1200.0 * std::log2 ((48000.0 / period) / (330.0 * std::pow (2.0, semitones / 12.0)));
        EXPECT_LT (std::abs (cents), 1.0) << c;
    }
}

TEST (SpeedKeyRender, CancelledBeforeTheStartGivesNothing)
{
    const auto song = sineSong (45.0, 48000, 2);
    std::atomic<bool> cancel { true };
    EXPECT_EQ (ks::renderSpeedKey (*song, 0.8, 3.0, &cancel), nullptr);
}

// Threads that cannot be started: the render stops the ones already running, joins them and returns
// nothing, without raising the caller's flag and without ending the process. Run in a child process
// whose address space has room for the buffers and two 1 GiB thread stacks only.
[[noreturn]] void renderWithoutRoomForThreads()
{
    const auto song = sineSong (100.0, 48000, 2);
    const auto buffers = (rlim_t) (2.0 * 2 * 4 * 48000 * 100 / 0.8); // output and pieces
    ks::test::leaveRoomForFewThreads (buffers + ((rlim_t) 5 << 29));

    std::atomic<bool> cancel { false };
    const auto out = ks::renderSpeedKey (*song, 0.8, 2.0, &cancel, 8);
    std::exit (out != nullptr ? 1 : cancel.load() ? 2 : 0);
}

TEST (SpeedKeyRenderDeathTest, ThreadsThatCannotStartGiveNothing)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (renderWithoutRoomForThreads(), testing::ExitedWithCode (0), "");
}

namespace
{
// A tone whose frequency steps every two seconds through eight values, stereo at 48 kHz.
constexpr double stepSeconds = 2.0;
double stepFrequency (int k) { return 300.0 + 25.0 * (k % 8); }

std::shared_ptr<ks::Song> steppedSong (double seconds)
{
    const double rate = 48000.0;
    const int n = (int) std::llrint (seconds * rate);
    juce::AudioBuffer<float> audio (2, n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto v = 0.5f * (float) std::sin (phase);
        audio.setSample (0, i, v);
        audio.setSample (1, i, 0.8f * v);
        phase += 2.0 * std::numbers::pi * stepFrequency ((int) (i / rate / stepSeconds)) / rate;
    }
    return ks::makeSong (std::move (audio), rate, juce::File ("/tmp/stepped.wav"), 48000.0);
}
// The rendered song of steppedSong() read in 50 ms windows away from its tone's steps: each window's
// level against the source's, whether it lies in a crossfade between two of the plan's pieces, and
// whether its pitch is its step's, moved by the key.
struct Window
{
    double t, inSource, db;
    bool inFade, pitchRight;
};

std::vector<Window> windowsOf (const ks::Song& song, double rate, double speed, double semitones, double seconds,
                               const ks::SpeedKeyPlan& plan)
{
    const auto shift = std::pow (2.0, semitones / 12.0);
    const auto* x = song.audio.getReadPointer (0);
    const double sourceRms = 0.5 / std::sqrt (2.0);
    std::vector<Window> windows;
    for (double t = 0.5; t + 0.5 < seconds / speed; t += 0.05)
    {
        const auto from = (int) (t * rate), to = (int) ((t + 0.05) * rate);
        const auto inSource = (t + 0.025) * speed;
        const auto k = (int) (inSource / stepSeconds);
        if (inSource - k * stepSeconds < 0.3 || (k + 1) * stepSeconds - inSource < 0.3)
            continue;
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        bool inFade = false;
        for (size_t i = 1; i < plan.pieces.size(); ++i)
            inFade = inFade || (from < plan.pieces[i - 1].outputEnd && to > plan.pieces[i].outputStart);
        const auto expected = stepFrequency (k) * shift;
        windows.push_back ({ t, inSource, 20.0 * std::log10 (std::sqrt (sum / (to - from)) / sourceRms), inFade,
                             std::abs (ks::test::measuredFrequency (x, from, to, rate) - expected) <= expected * 0.01 });
    }
    return windows;
}
} // namespace

// The pieces around the play head are there first and final; the whole song then has the right pitch at
// every place and a steady level across every join.
TEST (SpeedKeyRender, AroundThePlayHeadFirstThenAllOfIt)
{
    const double rate = 48000.0, speed = 0.8, semitones = 2.0;
    const auto source = steppedSong (90.0);
    const ks::SpeedKeyFocus focus { 41.0, 47.0 };
    const auto headFrom = (int) (focus.start / speed * rate), headTo = (int) (focus.end / speed * rate);

    std::shared_ptr<const ks::Song> partial;
    bool headThere = false, wholeThere = true;
    std::vector<float> head;
    std::atomic<float> progress { -1.0f };
    const auto song = ks::renderSpeedKeyAround (*source, speed, semitones, focus, nullptr, [&] (std::shared_ptr<const ks::Song> s) {
        partial = s;
        headThere = true;
        for (int i = headFrom; i < headTo; ++i)
            headThere = headThere && s->has (i);
        wholeThere = s->rendered->isComplete();
        if (headThere)
            head.assign (s->audio.getReadPointer (0) + headFrom, s->audio.getReadPointer (0) + headTo);
    }, &progress, 4);

    ASSERT_NE (song, nullptr);
    EXPECT_EQ (partial, song);
    EXPECT_TRUE (headThere);
    EXPECT_FALSE (wholeThere);
    EXPECT_TRUE (song->rendered->isComplete());
    EXPECT_EQ (progress.load(), 1.0f);
    EXPECT_EQ (song->audio.getNumSamples(), (int) std::llrint (90.0 * rate / speed));
    EXPECT_EQ (song->overview, source->overview);
    // What played before the rest was there is what the finished song holds.
    for (size_t i = 0; i < head.size(); ++i)
        ASSERT_EQ (head[i], song->audio.getSample (0, headFrom + (int) i)) << i;

    // Pieces rendered apart meet at some phase difference inside their crossfades (see the test above);
    // everywhere else the level is the source's, and away from the tone's steps the pitch is its step's,
    // moved by the key: no piece is missing, misplaced or left silent.
    const auto plan = ks::planSpeedKeyPieces (source->audio.getNumSamples(), rate, speed, focus, 4);
    EXPECT_GT (plan.pieces.size(), 5u);
    for (const auto& w : windowsOf (*song, rate, speed, semitones, 90.0, plan))
    {
        if (! w.inFade)
        {
            ASSERT_NEAR (w.db, 0.0, 1.0) << "level at " << w.t << " s";
        }
        ASSERT_TRUE (w.pitchRight) << "pitch at " << w.t << " s";
    }
}

TEST (SpeedKeyRender, ACancelledRenderAroundThePlayHeadGivesNothing)
{
    const auto source = steppedSong (30.0);
    const std::atomic<bool> cancel { true };
    bool played = false;
    EXPECT_EQ (ks::renderSpeedKeyAround (*source, 0.7, -3.0, { 10.0, 16.0 }, &cancel, [&] (auto) { played = true; }), nullptr);
    EXPECT_FALSE (played);
}

// Where the player asks for a part not there yet, the render goes on from there before anything else
// that was still to come; the finished song has the right pitch and level everywhere all the same.
TEST (SpeedKeyRender, ThePartThePlayerAsksForComesNext)
{
    const double rate = 48000.0, speed = 0.8, semitones = -1.0;
    const auto source = steppedSong (120.0);
    const ks::SpeedKeyFocus focus { 100.0, 106.0 };
    const auto out = [&] (double sourceSeconds) { return (int64_t) (sourceSeconds / speed * rate); };
    const auto asked = out (10.0);

    // Watches from beside the render what is there when the asked part arrives.
    std::atomic<const ks::RenderedBlocks*> watched { nullptr };
    std::atomic<bool> done { false };
    bool afterFocusThen = true, beforeAskedThen = true, askedSeen = false;
    std::thread watcher ([&] {
        while (! done.load())
        {
            if (const auto* b = watched.load(); b != nullptr && b->has (asked + out (2.0)))
            {
                askedSeen = true;
                afterFocusThen = b->has (out (112.0));
                beforeAskedThen = b->has (out (4.0));
                return;
            }
            std::this_thread::yield();
        }
    });
    const auto song = ks::renderSpeedKeyAround (*source, speed, semitones, focus, nullptr, [&] (std::shared_ptr<const ks::Song> s) {
        EXPECT_FALSE (s->has (asked));
        s->rendered->ask (asked);
        watched = s->rendered.get();
    }, nullptr, 1);
    done = true;
    watcher.join();

    ASSERT_NE (song, nullptr);
    EXPECT_TRUE (askedSeen);
    EXPECT_FALSE (afterFocusThen);   // the rest after the focus would have come first
    EXPECT_FALSE (beforeAskedThen);  // it goes on from a little before the asked place
    ASSERT_TRUE (song->rendered->isComplete());
    ASSERT_EQ (song->audio.getNumSamples(), (int) std::llrint (120.0 * rate / speed));

    // No piece missing, misplaced or silent: the source's level away from the plan's joins and the pitch of
    // every step. The new joins near the asked place may leave the level and the pitch off only within a
    // crossfade: a few stretches no longer than one.
    const auto plan = ks::planSpeedKeyPieces (source->audio.getNumSamples(), rate, speed, focus, 1);
    std::vector<double> off;  // output seconds, near the asked place
    for (const auto& w : windowsOf (*song, rate, speed, semitones, 120.0, plan))
    {
        if (w.inSource > 7.0 && w.inSource < 23.0)
        {
            if (std::abs (w.db) > 1.0 || ! w.pitchRight)
                off.push_back (w.t);
            continue;
        }
        if (! w.inFade)
        {
            ASSERT_NEAR (w.db, 0.0, 1.0) << "level at " << w.t << " s";
        }
        ASSERT_TRUE (w.pitchRight) << "pitch at " << w.t << " s";
    }
    std::vector<std::pair<double, double>> stretches;
    for (const auto t : off)
        if (stretches.empty() || t - stretches.back().second > 0.3)
            stretches.push_back ({ t, t });
        else
            stretches.back().second = t;
    EXPECT_LE (stretches.size(), 3u);
    for (const auto& [from, to] : stretches)
        EXPECT_LE (to - from, 1.0 / speed) << "off from " << from << " to " << to << " s";
}
