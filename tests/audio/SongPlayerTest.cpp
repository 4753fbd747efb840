#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/SongPlayer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

int64_t at (double seconds) { return (int64_t) std::llrint (seconds * rate); }

// A stereo song whose left channel is +0.25 and right channel -0.25 everywhere.
std::shared_ptr<const ks::Song> makeSong (double seconds)
{
    auto s = std::make_shared<ks::Song>();
    s->sampleRate = rate;
    s->audio.setSize (2, (int) at (seconds));
    for (int i = 0; i < s->audio.getNumSamples(); ++i)
    {
        s->audio.setSample (0, i, 0.25f);
        s->audio.setSample (1, i, -0.25f);
    }
    return s;
}

std::shared_ptr<const ks::BeatGrid> makeGrid (double anchor, int beatsPerBar = 4, double bpm = 120.0,
                                              double length = 60.0)
{
    return std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (bpm, anchor, length, beatsPerBar));
}

// Drives render chunk by chunk, as the engine does, and keeps everything it produced.
struct Rig
{
    ks::SongPlayer player;
    std::vector<float> left, right, clicks, gains;
    std::vector<int64_t> positions;

    explicit Rig (double songSeconds = 30.0)
    {
        player.setSampleRate (rate);
        player.setSong (makeSong (songSeconds));
    }

    // Renders n samples in chunks; returns the index of the first sample rendered.
    size_t run (int64_t n, int chunk = 128)
    {
        const auto first = positions.size();
        std::vector<float> l ((size_t) chunk), r ((size_t) chunk), c ((size_t) chunk), g ((size_t) chunk);
        std::vector<int64_t> p ((size_t) chunk);
        for (int64_t done = 0; done < n;)
        {
            const auto m = (int) std::min<int64_t> (chunk, n - done);
            player.render (l.data(), r.data(), c.data(), m, p.data(), g.data());
            left.insert (left.end(), l.begin(), l.begin() + m);
            right.insert (right.end(), r.begin(), r.begin() + m);
            clicks.insert (clicks.end(), c.begin(), c.begin() + m);
            gains.insert (gains.end(), g.begin(), g.begin() + m);
            positions.insert (positions.end(), p.begin(), p.begin() + m);
            done += m;
        }
        return first;
    }

    // Output samples at which a click voice started (it starts at phase 0, so its first sample is 0).
    std::vector<int64_t> clickStarts (size_t from = 0) const
    {
        std::vector<int64_t> starts;
        for (size_t i = from; i + 1 < clicks.size(); ++i)
            if (clicks[i] == 0.0f && clicks[i + 1] != 0.0f)
                starts.push_back ((int64_t) (i - from));
        return starts;
    }

    float clickPeak (int64_t start) const
    {
        float peak = 0.0f;
        for (int64_t i = start; i < start + 2880 && i < (int64_t) clicks.size(); ++i)
            peak = std::max (peak, std::abs (clicks[(size_t) i]));
        return peak;
    }

    // First output sample (from `from` on) that played a song sample.
    int64_t firstHeard (size_t from = 0) const
    {
        for (size_t i = from; i < positions.size(); ++i)
            if (positions[i] >= 0)
                return (int64_t) (i - from);
        return -1;
    }
};

std::vector<int64_t> offsets (std::initializer_list<double> seconds, double from)
{
    std::vector<int64_t> v;
    for (auto s : seconds)
        v.push_back (at (s) - at (from));
    return v;
}
} // namespace

//======================================================================================================
// Count-in from a song start on a downbeat: four clicks over one bar, the song heard from the downbeat.
TEST (SongPlayer, CountInFromSongStartOnDownbeat)
{
    Rig rig;
    rig.player.setBeatGrid (makeGrid (0.30));
    rig.player.songStart = 2.30;
    rig.player.clickOn = true;
    rig.player.seek (2.30);
    rig.player.play();

    std::vector<int> beatsSeen;
    for (int chunk = 0; chunk < 1200; ++chunk)
    {
        rig.run (128);
        if (rig.player.publishedCountInBeat.load() != 0
            && (beatsSeen.empty() || beatsSeen.back() != rig.player.publishedCountInBeat.load()))
            beatsSeen.push_back (rig.player.publishedCountInBeat.load());
    }

    // Output sample 0 is song time 0.30 s.
    const auto starts = rig.clickStarts();
    ASSERT_GE (starts.size(), 6u);
    const std::vector<int64_t> countIn (starts.begin(), starts.begin() + 4);
    EXPECT_EQ (countIn, offsets ({ 0.30, 0.80, 1.30, 1.80 }, 0.30));
    EXPECT_EQ (starts[4], at (2.30) - at (0.30));  // the metronome comes in on the first bar
    EXPECT_EQ (starts[5], at (2.80) - at (0.30));
    EXPECT_EQ (beatsSeen, (std::vector<int> { 1, 2, 3, 4 }));

    // The first count-in click is accented, the others are not.
    EXPECT_NEAR (rig.clickPeak (starts[0]), 0.6f * 0.9f, 0.02f);
    EXPECT_NEAR (rig.clickPeak (starts[1]), 0.6f * 0.55f, 0.02f);

    // A seek truncates to a sample (2.30 s is 110399.99... samples), and the song is heard from there.
    const auto target = (int64_t) (2.30 * rate);
    EXPECT_EQ (rig.firstHeard(), target - at (0.30));
    EXPECT_EQ (rig.positions[(size_t) rig.firstHeard()], target);
    EXPECT_FLOAT_EQ (rig.left[(size_t) rig.firstHeard()], 0.25f);
    EXPECT_FLOAT_EQ (rig.right[(size_t) rig.firstHeard()], -0.25f);
}

// Started before the first downbeat: the count-in ends on it, the song is heard from 0 under the last
// clicks, and the metronome starts at the first bar of the music unless it clicks from the song start.
TEST (SongPlayer, CountInFromZeroOverlapsTheIntro)
{
    for (const bool fromSongStart : { false, true })
    {
        SCOPED_TRACE (fromSongStart);
        Rig rig;
        rig.player.setBeatGrid (makeGrid (0.30));
        rig.player.songStart = 2.30;
        rig.player.clickOn = true;
        rig.player.clickFromSongStart = fromSongStart;
        rig.player.play();

        // Output sample 0 is song time -1.70 s.
        rig.run (at (1.70) + at (0.1));
        EXPECT_TRUE (rig.player.inCountIn.load());
        EXPECT_TRUE (rig.player.songInCountIn.load());
        rig.run (at (3.0));

        const auto starts = rig.clickStarts();
        ASSERT_GE (starts.size(), 5u);
        EXPECT_EQ (std::vector<int64_t> (starts.begin(), starts.begin() + 4),
                   offsets ({ -1.70, -1.20, -0.70, -0.20 }, -1.70));
        EXPECT_EQ (starts[4], at (fromSongStart ? 0.30 : 2.30) + at (1.70));
        EXPECT_EQ (rig.firstHeard(), at (1.70));
        EXPECT_EQ (rig.positions[(size_t) at (1.70)], 0);
    }
}

// A start mid-song goes back to the bar, or with midSong 2 starts at once with a 4 ms fade-in.
TEST (SongPlayer, MidSongStart)
{
    {
        Rig rig;
        rig.player.setBeatGrid (makeGrid (9.95));
        rig.player.seek (10.0);
        rig.player.play();
        rig.run (at (2.5));
        EXPECT_EQ (rig.clickStarts(), offsets ({ 7.95, 8.45, 8.95, 9.45 }, 7.95));
        EXPECT_EQ (rig.firstHeard(), at (2.0));
        EXPECT_EQ (rig.positions[(size_t) at (2.0)], at (9.95));
    }
    {
        Rig rig;
        rig.player.setBeatGrid (makeGrid (9.95));
        rig.player.midSong = 2;
        rig.player.seek (10.0);
        rig.player.play();
        rig.run (1024);
        EXPECT_TRUE (rig.clickStarts().empty());
        EXPECT_EQ (rig.positions[0], at (10.0));
        // 4 ms linear fade-in: 192 steps at 48 kHz.
        const auto step = (float) (1.0 / (rate * 0.004));
        EXPECT_FLOAT_EQ (rig.gains[0], step);
        for (int i = 1; i < 192; ++i)
            EXPECT_GT (rig.gains[(size_t) i], rig.gains[(size_t) i - 1]);
        EXPECT_NEAR (rig.gains[190], 191 * step, 1e-4f);
        EXPECT_FLOAT_EQ (rig.gains[192], 1.0f);
        EXPECT_FLOAT_EQ (rig.left[192], 0.25f);
    }
}

// Count-in off plays at once; without a grid the count-in becomes a silent pre-roll without clicks.
TEST (SongPlayer, CountInOffAndPreRoll)
{
    struct Case
    {
        bool countIn;
        float preRoll;
        int64_t heardAfter;
    };
    for (const auto& c : { Case { false, 1.5f, 0 }, Case { true, 1.5f, at (1.5) }, Case { true, -1.0f, 0 } })
    {
        Rig rig;
        rig.player.countInOn = c.countIn;
        rig.player.preRoll = c.preRoll;
        rig.player.clickOn = true;
        rig.player.seek (20.0);
        rig.player.play();
        rig.run (at (2.0));
        EXPECT_EQ (rig.firstHeard(), c.heardAfter);
        EXPECT_EQ (rig.positions[(size_t) c.heardAfter], at (20.0));
        EXPECT_TRUE (rig.clickStarts().empty());
    }
}

//======================================================================================================
TEST (SongPlayer, StopFadesOutAndReturns)
{
    for (const bool returnOnStop : { true, false })
    {
        Rig rig;
        rig.player.countInOn = false;
        rig.player.returnOnStop = returnOnStop;
        rig.player.seek (5.0);
        rig.player.play();
        rig.run (at (1.0));
        const auto from = rig.run (0);
        rig.player.stop();
        rig.run (1024);

        // A 4 ms linear fade-out (192 steps of 1/192; the last one lands at 0), then silence.
        const auto step = (float) (1.0 / (rate * 0.004));
        EXPECT_FLOAT_EQ (rig.gains[from], 1.0f - step);
        for (size_t i = from + 1; i < from + 192; ++i)
            EXPECT_LT (rig.gains[i], rig.gains[i - 1]);
        EXPECT_LT (rig.gains[from + 191], 0.001f);
        EXPECT_EQ (rig.positions[from + 192], -1);
        EXPECT_FALSE (rig.player.publishedPlaying.load());
        EXPECT_EQ (rig.player.displayPosition.load(), returnOnStop ? at (5.0) : at (6.0) + 192);
    }
}

TEST (SongPlayer, StopDuringCountInWithoutReturnGoesToWhereTheSongStarts)
{
    Rig rig;
    rig.player.setBeatGrid (makeGrid (0.0));
    rig.player.returnOnStop = false;
    rig.player.seek (10.0);
    rig.player.play();
    rig.run (at (0.5));
    ASSERT_TRUE (rig.player.inCountIn.load());
    rig.player.stop();
    rig.run (256);
    EXPECT_FALSE (rig.player.publishedPlaying.load());
    EXPECT_EQ (rig.player.displayPosition.load(), at (10.0));
}

// A skip while playing keeps the place stop returns to; a seek moves it.
TEST (SongPlayer, SkipAndSeekWhilePlaying)
{
    for (const bool useSeek : { false, true })
    {
        Rig rig;
        rig.player.countInOn = false;
        rig.player.seek (2.0);
        rig.player.play();
        rig.run (at (1.0));
        const auto from = rig.run (0);
        if (useSeek)
            rig.player.seek (12.0);
        else
            rig.player.skip (5.0);
        rig.run (1024);

        // Fade-out at the old place, then fade-in at the new one.
        EXPECT_EQ (rig.positions[from], at (3.0));
        EXPECT_LT (rig.gains[from + 100], 1.0f);
        // The command runs where the fade-out reaches 0, and the song fades in at the new place.
        const auto jumped = from + 192;
        EXPECT_EQ (rig.positions[jumped - 1], at (3.0) + 191);
        EXPECT_EQ (rig.gains[jumped], 0.0f);
        const auto target = useSeek ? at (12.0) : at (3.0) + 192 + at (5.0);
        EXPECT_EQ (rig.positions[jumped], target);
        EXPECT_EQ (rig.positions[jumped + 1], target + 1);
        EXPECT_GT (rig.gains[jumped + 1], 0.0f);
        EXPECT_LT (rig.gains[jumped + 1], 0.01f);

        rig.player.stop();
        rig.run (1024);
        EXPECT_EQ (rig.player.displayPosition.load(), useSeek ? at (12.0) : at (2.0));
    }
}

//======================================================================================================
// The sample before the loop end is followed by the loop start in every restart mode, exactly.
TEST (SongPlayer, LoopWrapsSampleExactly)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        Rig rig;
        rig.player.setBeatGrid (makeGrid (0.0));  // downbeats at 0, 2, 4 ... 10 s
        rig.player.countInOn = false;
        rig.player.clickOn = true;
        rig.player.setLoop ({ true, 10.0, 12.0 });
        rig.player.loopRestart = mode;
        rig.player.loopPause = 2.0f;
        rig.player.seek (11.9);
        rig.player.play();
        rig.run (at (0.1) - 10);
        rig.player.countInOn = true;  // the count-in fields count from the next start or restart on
        const auto from = rig.run (at (2.5));

        int64_t wrap = -1;
        for (size_t i = from; i + 1 < rig.positions.size(); ++i)
            if (rig.positions[i] == at (12.0) - 1)
                wrap = (int64_t) (i + 1);
        ASSERT_GT (wrap, 0);
        const auto w = (size_t) wrap;
        EXPECT_EQ (rig.positions[w - 2], at (12.0) - 2);

        if (mode == 0)
        {
            EXPECT_EQ (rig.positions[w], at (10.0));
            EXPECT_FLOAT_EQ (rig.gains[w], 1.0f);  // no fade at the wrap
            EXPECT_FLOAT_EQ (rig.gains[w - 1], 1.0f);
        }
        else
        {
            // Mode 2: two seconds of silence without clicks; mode 1: a count-in bar into 10.0 s.
            const auto silent = at (2.0);  // the pause, or the count-in bar from 8.0 s
            EXPECT_EQ (rig.firstHeard (w), silent);
            EXPECT_EQ (rig.positions[w + (size_t) silent], at (10.0));
            EXPECT_EQ (rig.positions[w + (size_t) silent - 1], -1);
            const auto starts = rig.clickStarts (w);
            std::vector<int64_t> inPause;
            for (auto s : starts)
                if (s < silent)
                    inPause.push_back (s);
            if (mode == 2)
                EXPECT_TRUE (inPause.empty());
            else
                EXPECT_EQ (inPause, offsets ({ 8.0, 8.5, 9.0, 9.5 }, 8.0));
        }
    }
}

TEST (SongPlayer, ShortLoopIsIgnoredAndSeekingPastTheLoopPlaysOn)
{
    {
        Rig rig;
        rig.player.countInOn = false;
        rig.player.setLoop ({ true, 10.0, 10.04 });
        rig.player.seek (10.0);
        rig.player.play();
        rig.run (at (0.1));
        EXPECT_EQ (rig.positions.back(), at (10.1) - 1);
    }
    {
        Rig rig (14.0);
        rig.player.countInOn = false;
        rig.player.setLoop ({ true, 10.0, 12.0 });
        rig.player.seek (12.5);
        rig.player.play();
        rig.run (at (2.0));
        EXPECT_EQ (rig.player.songEndCount.load(), 1);
    }
}

// A loop edit is taken whole at the next chunk. One that moves the end behind the playhead wraps at once;
// a playhead already past the loop (sought there) plays on.
TEST (SongPlayer, ALoopEndMovedBehindThePlayheadWrapsAtOnce)
{
    struct Case
    {
        const char* what;
        double seekTo;
        ks::SongPlayer::LoopRange before, after;
        double expected;  // song time of the first sample after the edit; < 0: plays on from where it was
    };
    const Case cases[] {
        { "end moved behind", 11.0, { true, 10.0, 12.0 }, { true, 10.0, 11.2 }, 10.0 },
        { "whole range moved behind", 11.0, { true, 10.0, 12.0 }, { true, 4.0, 6.0 }, 4.0 },
        { "end moved but still ahead", 11.0, { true, 10.0, 12.0 }, { true, 10.0, 11.8 }, -1.0 },
        { "sought past the loop", 12.5, { true, 10.0, 12.0 }, { true, 10.0, 12.2 }, -1.0 },
        { "loop switched on behind", 11.0, { false, 4.0, 6.0 }, { true, 4.0, 6.0 }, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (20.0);
        rig.player.countInOn = false;
        rig.player.setLoop (c.before);
        rig.player.seek (c.seekTo);
        rig.player.play();
        rig.run (at (0.3));  // the playhead is 0.3 s past where it started
        const auto last = rig.positions.back();
        ASSERT_EQ (last, at (c.seekTo + 0.3) - 1);

        rig.player.setLoop (c.after);
        const auto from = rig.run (256);
        EXPECT_EQ (rig.positions[from], c.expected < 0 ? last + 1 : at (c.expected));
        EXPECT_EQ (rig.positions[from + 1], rig.positions[from] + 1);
    }
}

// A chunk that finds the lock busy mid-song is not a click: the song falls to silence and comes back
// over the 4 ms fade, and the song position goes on exactly where it stopped.
TEST (SongPlayer, AMissedLockGivesNoStepLargerThanTheFadeAllows)
{
    for (const int chunk : { 16, 128, 512 })
    {
        SCOPED_TRACE (chunk);
        Rig rig;
        rig.player.countInOn = false;
        rig.player.play();
        rig.run (at (0.1), chunk);
        const auto before = rig.positions.back();
        {
            const juce::SpinLock::ScopedLockType busy (rig.player.getLock());
            rig.run (chunk, chunk);
        }
        const auto from = rig.run (at (0.1), chunk);

        float largest = 0.0f;
        for (size_t i = 1; i < rig.left.size(); ++i)
            largest = std::max (largest, std::abs (rig.left[i] - rig.left[i - 1]));
        // The song is a constant 0.25: the fade moves it by 0.25 / 192 per sample at most.
        EXPECT_LE (largest, 0.25f / 192.0f * 1.01f);
        EXPECT_EQ (rig.positions[from], before + 1);
        EXPECT_FLOAT_EQ (rig.left.back(), 0.25f);
    }
}

TEST (SongPlayer, SongEndStopsAndReturns)
{
    Rig rig (3.0);
    rig.player.countInOn = false;
    rig.player.seek (2.0);
    rig.player.play();
    rig.run (at (0.5));
    EXPECT_TRUE (rig.player.playIntent.load());
    EXPECT_TRUE (rig.player.publishedPlaying.load());
    rig.run (at (1.0));
    EXPECT_EQ (rig.player.songEndCount.load(), 1);
    EXPECT_FALSE (rig.player.playIntent.load());
    EXPECT_FALSE (rig.player.publishedPlaying.load());
    EXPECT_EQ (rig.player.displayPosition.load(), at (2.0));
    EXPECT_EQ (rig.positions[(size_t) at (1.0) - 1], at (3.0) - 1);
    EXPECT_EQ (rig.positions[(size_t) at (1.0)], -1);
}

//======================================================================================================
TEST (SongPlayer, MetronomeOnlyOneAndFromSongStart)
{
    Rig rig;
    rig.player.setBeatGrid (makeGrid (0.30));
    rig.player.songStart = 2.30;
    rig.player.countInOn = false;
    rig.player.clickOn = true;
    rig.player.clickOnlyOne = true;
    rig.player.play();  // from 0.00
    rig.run (at (7.0));

    const auto starts = rig.clickStarts();
    // Only downbeats, and none before the first bar at or after the song start.
    EXPECT_EQ (starts, offsets ({ 2.30, 4.30, 6.30 }, 0.0));
    for (auto s : starts)
        EXPECT_NEAR (rig.clickPeak (s), 0.6f * 0.9f, 0.02f);
}

TEST (SongPlayer, AccentFollowsTheSetting)
{
    Rig rig;
    rig.player.setBeatGrid (makeGrid (0.0));
    rig.player.countInOn = false;
    rig.player.clickOn = true;
    rig.player.clickAccent = false;
    rig.player.play();
    rig.run (at (2.2));
    const auto starts = rig.clickStarts();
    ASSERT_EQ (starts, offsets ({ 0.0, 0.5, 1.0, 1.5, 2.0 }, 0.0));
    for (auto s : starts)
        EXPECT_NEAR (rig.clickPeak (s), 0.6f * 0.55f, 0.02f);
}

//======================================================================================================
// The queue holds 63 commands at once; the rest are dropped, and the ones kept run in order.
TEST (SongPlayer, FullQueueDropsCommands)
{
    Rig rig;
    int kept = 0;
    for (int i = 1; i <= 70; ++i)
        kept += rig.player.post (ks::SongPlayer::commandSeek, i * 0.01) ? 1 : 0;
    EXPECT_EQ (kept, 63);
    rig.run (128);
    rig.run (128);
    EXPECT_EQ (rig.player.rawPosition.load(), at (0.63));

    // After the queue drained there is room again.
    EXPECT_TRUE (rig.player.post (ks::SongPlayer::commandSeek, 1.0));
}

TEST (SongPlayer, NewSongEmptiesTheQueueAndResets)
{
    Rig rig;
    rig.player.countInOn = false;
    rig.player.play();
    rig.run (1024);
    rig.player.seek (5.0);
    rig.player.setSong (makeSong (10.0));
    rig.run (1024);
    EXPECT_FALSE (rig.player.publishedPlaying.load());
    EXPECT_FALSE (rig.player.playIntent.load());
    EXPECT_EQ (rig.player.rawPosition.load(), 0);
}

//======================================================================================================
// Plug-ins see the grid's tempo and signature, or 120 BPM in 4/4 without a grid.
TEST (SongPlayer, PlayHeadSignatures)
{
    struct Case
    {
        int beatsPerBar;
        int numerator, denominator;
    };
    for (const auto& c : { Case { 6, 6, 8 }, Case { 3, 3, 4 }, Case { 7, 7, 4 }, Case { 4, 4, 4 } })
    {
        Rig rig;
        ks::AudioEngine::PlayHead head (&rig.player);
        rig.player.setBeatGrid (makeGrid (0.0, c.beatsPerBar, 90.0));
        rig.player.seek (3.0);
        rig.run (256);
        const auto info = head.getPosition();
        ASSERT_TRUE (info.hasValue());
        const auto sig = info->getTimeSignature();
        ASSERT_TRUE (sig.hasValue());
        EXPECT_EQ (sig->numerator, c.numerator);
        EXPECT_EQ (sig->denominator, c.denominator);
        EXPECT_NEAR (*info->getBpm(), 90.0, 1e-9);
        EXPECT_NEAR (*info->getPpqPosition(), 4.5, 1e-9);  // 3 s at 90 BPM
        EXPECT_EQ (*info->getTimeInSamples(), at (3.0));

        double seconds = 0, bpm = 0, ppq = 0, barStart = 0;
        int bpb = 0;
        ASSERT_TRUE (rig.player.getBeatPosition (seconds, bpm, ppq, barStart, bpb));
        EXPECT_DOUBLE_EQ (seconds, 3.0);
        EXPECT_NEAR (bpm, 90.0, 1e-9);
        EXPECT_NEAR (ppq, 4.5, 1e-9);
        EXPECT_EQ (bpb, c.beatsPerBar);
        EXPECT_DOUBLE_EQ (barStart, std::floor (4.5 / c.beatsPerBar) * c.beatsPerBar);
    }
}

TEST (SongPlayer, PlayHeadWithoutGrid)
{
    Rig rig;
    ks::AudioEngine::PlayHead head (&rig.player);
    rig.player.setBeatGrid (std::make_shared<ks::BeatGrid>());  // no beats counts as no grid
    EXPECT_EQ (rig.player.getBeatGrid(), nullptr);
    rig.player.seek (3.3);
    rig.run (256);
    const auto info = head.getPosition();
    ASSERT_TRUE (info.hasValue());
    EXPECT_EQ (info->getTimeSignature()->numerator, 4);
    EXPECT_EQ (info->getTimeSignature()->denominator, 4);
    EXPECT_DOUBLE_EQ (*info->getBpm(), 120.0);
    EXPECT_NEAR (*info->getPpqPosition(), 6.6, 1e-9);
    EXPECT_NEAR (*info->getPpqPositionOfLastBarStart(), 4.0, 1e-9);
    EXPECT_FALSE (info->getIsPlaying());

    double seconds = 0, bpm = -1, ppq = -1, barStart = -1;
    int bpb = -1;
    EXPECT_FALSE (rig.player.getBeatPosition (seconds, bpm, ppq, barStart, bpb));
    EXPECT_NEAR (seconds, 3.3, 1e-9);
    EXPECT_EQ (bpm, -1);  // left untouched

    ks::AudioEngine::PlayHead unbound;
    EXPECT_DOUBLE_EQ (*unbound.getPosition()->getBpm(), 120.0);
}

// The tempo display works also while no audio runs: a new grid is read at the current position.
TEST (SongPlayer, BeatPositionWithoutAudio)
{
    ks::SongPlayer player;
    player.setSong (makeSong (10.0));
    player.setBeatGrid (makeGrid (0.0, 4, 100.0));
    double seconds = 0, bpm = 0, ppq = 0, barStart = 0;
    int bpb = 0;
    ASSERT_TRUE (player.getBeatPosition (seconds, bpm, ppq, barStart, bpb));
    EXPECT_NEAR (bpm, 100.0, 1e-9);
    EXPECT_NEAR (ppq, 0.0, 1e-9);
}

TEST (SongPlayer, AnalysedGridBelongsToItsSong)
{
    ks::SongPlayer player;
    const auto first = makeSong (5.0);
    player.setSong (first);
    auto detected = std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (120, 0, 5, 4));
    detected->detected = true;
    player.setBeatGrid (detected);
    player.setBeatGrid (makeGrid (0.0, 3));  // an edit
    EXPECT_EQ (player.getAnalysedGrid(), detected);
    player.setSong (makeSong (5.0));  // the current grid is not detected: no analysed grid any more
    EXPECT_EQ (player.getAnalysedGrid(), nullptr);
}

// A song still being rendered plays what is there. Where nothing is yet, the play head waits, silent, asks
// the render for that place and goes on from it, faded in, once it is there. What a stopped render left
// out is never coming: that plays by as silence.
TEST (SongPlayer, ASongStillBeingRenderedWaitsForWhatIsNotThereYet)
{
    const int64_t block = (int64_t) 1 << ks::RenderedBlocks::shift;
    for (const bool abandoned : { false, true })
    {
        SCOPED_TRACE (abandoned ? "render stopped" : "render under way");
        auto song = std::const_pointer_cast<ks::Song> (makeSong (10.0));
        auto blocks = std::make_shared<ks::RenderedBlocks> (song->audio.getNumSamples());
        blocks->mark (0, 2 * block);
        song->rendered = blocks;
        if (abandoned)
            blocks->abandon();

        Rig rig;
        rig.player.setSong (song);
        rig.player.countInOn = false;
        rig.player.play();
        const auto first = rig.run (4 * block);

        // The song up to the end of what is there (after the start's fade-in), then silence.
        EXPECT_FLOAT_EQ (rig.left[first + (size_t) block], 0.25f);
        for (auto i = (size_t) (2 * block) + 1; i < (size_t) (4 * block); ++i)
        {
            ASSERT_EQ (rig.left[first + i], 0.0f) << i;
            ASSERT_EQ (rig.positions[first + i], -1) << i;
        }
        EXPECT_TRUE (rig.player.publishedPlaying.load());
        EXPECT_EQ (rig.player.displayPosition.load(), abandoned ? 4 * block : 2 * block);
        EXPECT_EQ (blocks->askedFor(), abandoned ? -1 : 2 * block);

        // The render catches up: the song comes back, faded in over 4 ms, from where it waited.
        blocks->mark (0, 12 * block);
        const auto again = rig.run (block);
        EXPECT_GT (rig.left[again], 0.0f);
        EXPECT_LT (rig.left[again], 0.01f);
        EXPECT_FLOAT_EQ (rig.left[again + 400], 0.25f);
        EXPECT_FLOAT_EQ (rig.right[again + 400], -0.25f);
        EXPECT_EQ (rig.positions[again], abandoned ? 4 * block : 2 * block);
        for (size_t i = 1; i < (size_t) block; ++i)
            ASSERT_EQ (rig.positions[again + i], rig.positions[again] + (int64_t) i) << i;
    }
}

// A seek while the play head waits goes at once, and a count-in waits with the play head: it starts
// once the song after it is there.
TEST (SongPlayer, AWaitingPlayHeadFollowsASeekAndCountsInOnceTheSongIsThere)
{
    const int64_t block = (int64_t) 1 << ks::RenderedBlocks::shift;
    auto song = std::const_pointer_cast<ks::Song> (makeSong (10.0));
    auto blocks = std::make_shared<ks::RenderedBlocks> (song->audio.getNumSamples());
    blocks->mark (0, 2 * block);
    song->rendered = blocks;

    Rig rig;
    rig.player.setSong (song);
    rig.player.setBeatGrid (makeGrid (0.0, 4, 120.0));
    rig.player.countInOn = false;
    rig.player.play();
    rig.run (4 * block);
    ASSERT_EQ (rig.player.displayPosition.load(), 2 * block);

    // A seek to 5 s, not there either: the head waits there at once.
    rig.player.countInOn = true;
    rig.player.seek (5.0);
    rig.run (256);
    EXPECT_EQ (rig.player.displayPosition.load(), at (5.0));
    EXPECT_EQ (blocks->askedFor(), at (5.0));

    // Play again from there counts in: nothing of it sounds before 5 s is there.
    rig.player.stop();
    rig.player.seek (5.0);
    rig.player.play();
    const auto waited = rig.run (at (1.0));
    for (auto i = waited; i < rig.clicks.size(); ++i)
        ASSERT_EQ (rig.clicks[i], 0.0f) << i;
    EXPECT_FALSE (rig.player.inCountIn.load());
    blocks->markAll();
    const auto counted = rig.run (at (0.5));
    EXPECT_TRUE (rig.player.inCountIn.load());
    EXPECT_FALSE (rig.clickStarts (counted).empty());
}
