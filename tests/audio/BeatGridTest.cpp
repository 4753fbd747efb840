/*
 * Compares beat grids and count-in plans with results worked out by hand from round beat times.
 * Most cases build a grid from explicit beats or from a constant tempo, query it by time or by
 * beat index, and pass it by pointer to the count-in planner. Beat indices may be negative or run
 * past the list, because the grid extrapolates at both ends. The derived periods and tempos come
 * from update(), so a changed field has to be followed by that call before they are read.
 */
#include "audio/BeatGrid.h"
#include "audio/CountIn.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
ks::BeatGrid gridOf (std::vector<double> beats, int64_t barOffset = 0, int beatsPerBar = 4)
{
    // The fields are set first because update() works from them: it fills the periods and tempo
    // range and clamps beatsPerBar.
    ks::BeatGrid g;
    g.beats = std::move (beats);
    g.barOffset = barOffset;
    g.beatsPerBar = beatsPerBar;
    g.update();
    return g;
}

// 120 BPM in 4/4 with downbeats at 0.30, 2.30, 4.30 ... s.
ks::BeatGrid grid120()
{
    std::vector<double> beats;
    for (int i = 0; i < 80; ++i)
        beats.push_back (0.30 + 0.5 * i);
    // Beat i lies at 0.30 + 0.5 * i and each fourth one is a downbeat, so beat 4 is 2.30 s, beat
    // 16 is 8.30 s and beat 20 is 10.30 s. The count-in and bar tests rely on these times.
    return gridOf (beats, 0, 4);
}
} // namespace

TEST (BeatGrid, MakeConstantLaysBeatsOnTheAnchorLattice)
{
    // At 0.5 s per beat the lattice runs back from the anchor 1.25 to 0.25, its first time not
    // below zero. The anchor is then beat 2, which becomes barOffset, and the last beat, 10.25,
    // lies just past the length.
    const auto g = ks::BeatGrid::makeConstant (120, 1.25, 10, 4);
    ASSERT_EQ (g.beats.size(), 21u);
    EXPECT_DOUBLE_EQ (g.beats.front(), 0.25);
    EXPECT_DOUBLE_EQ (g.beats.back(), 10.25);
    EXPECT_EQ (g.barOffset, 2);
    EXPECT_TRUE (g.isDownbeat (2) && g.isDownbeat (6) && g.isDownbeat (10));
    EXPECT_FALSE (g.isDownbeat (3));
    EXPECT_DOUBLE_EQ (g.tempoMin, 120);
    EXPECT_DOUBLE_EQ (g.tempoMax, 120);
    EXPECT_FALSE (g.detected);

    // 10 BPM would mean 6 s between beats; the 3 s found here show the tempo raised to a floor of
    // 20 BPM.
    const auto slow = ks::BeatGrid::makeConstant (10, 0, 30, 4);
    EXPECT_DOUBLE_EQ (slow.beats[1] - slow.beats[0], 3.0);
}

TEST (BeatGrid, MakeConstantIsBoundedForAnyArguments)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [bpm, anchor, length] : std::vector<std::tuple<double, double, double>> {
             { 120, 0, inf }, { 120, nan, 10 }, { nan, 0, 10 }, { inf, 0, 10 }, { 1e12, 0, 1e6 }, { 120, -1e300, 10 } })
    {
        const auto g = ks::BeatGrid::makeConstant (bpm, anchor, length, 4);
        EXPECT_LE (g.beats.size(), 1u << 20) << bpm << " " << anchor << " " << length;
    }
    // An endless length gives no beats at all, not a list cut at the limit.
    EXPECT_TRUE (ks::BeatGrid::makeConstant (120, 0, inf, 4).beats.empty());
}

TEST (BeatGrid, HalfAndDoubleTempo)
{
    std::vector<double> beats;
    for (int i = 0; i < 10; ++i)
        beats.push_back (i * 0.5);
    // Beat 3 is the downbeat, so halving must keep the odd beats or the downbeat would be lost.
    // Only barOffset decides this: adding barShift would give 0 and keep the even ones.
    auto g = gridOf (beats, 3);
    g.barShift = -3;

    const auto half = g.halfTempo();
    ASSERT_EQ (half.beats.size(), 5u);
    EXPECT_DOUBLE_EQ (half.beats[0], 0.5); // the odd beats survive
    // The downbeat at 1.5 s was beat 3 and is now the second survivor, index 1. The shift of -3
    // halves towards zero, to -1.
    EXPECT_EQ (half.barOffset, 1);
    EXPECT_EQ (half.barShift, -1);
    EXPECT_DOUBLE_EQ (half.tempoMax, 60);

    // Ten beats have nine gaps, and one midpoint in each makes 19. Old beat i becomes 2 * i, so
    // the downbeat moves from 3 to 6.
    const auto twice = g.doubleTempo();
    EXPECT_EQ (twice.beats.size(), 19u);
    EXPECT_EQ (twice.barOffset, 6);
    EXPECT_DOUBLE_EQ (twice.beats[1], 0.25);
    EXPECT_DOUBLE_EQ (twice.tempoMin, 240);

    // A shift moves barOffset and barShift by the same amount, here 3 to 5 and -3 to -1, and
    // leaves g itself as it was.
    const auto moved = g.shifted (2);
    EXPECT_EQ (moved.barOffset, 5);
    EXPECT_EQ (moved.barShift, -1);

    const auto slower = g.scaled (2.0);
    EXPECT_DOUBLE_EQ (slower.beats[9], 9.0);
    EXPECT_DOUBLE_EQ (slower.tempoMax, 60);
}

TEST (BeatGrid, BeatAtAndTimeOfBeatAreInverseInsideAndOutside)
{
    // The gaps 0.4, 0.6, 0.5 and 0.6 average 0.525 s, and that period continues the grid on both
    // sides.
    auto g = gridOf ({ 1.0, 1.4, 2.0, 2.5, 3.1 });
    EXPECT_DOUBLE_EQ (g.periodBefore, 0.525);
    EXPECT_DOUBLE_EQ (g.periodAfter, 0.525);
    EXPECT_DOUBLE_EQ (g.beatAt (1.0 - g.periodBefore), -1.0);
    EXPECT_DOUBLE_EQ (g.timeOfBeat (-1), 1.0 - g.periodBefore);
    // The range crosses both ends of the five beats, so the round trip covers extrapolation as
    // well as interpolation.
    for (int64_t i = -5; i < 10; ++i)
        EXPECT_NEAR (g.beatAt (g.timeOfBeat (i)), (double) i, 1e-9) << i;
    EXPECT_DOUBLE_EQ (g.beatAt (1.7), 1.5);
    EXPECT_EQ (g.nearestBeat (1.75), 2);
    EXPECT_EQ (g.floorBeat (1.99999999999), 2); // within the 1e-9 tolerance
    EXPECT_EQ (g.floorBeat (1.9), 1);

    // A set startPeriod replaces the average before the first beat, once update() has run: beat -1
    // is at 1.0 - 2.0 = -1.0 s.
    g.startPeriod = 2.0;
    g.update();
    EXPECT_DOUBLE_EQ (g.timeOfBeat (-1), -1.0);

    const auto two = gridOf ({ 1.0, 1.5 });
    EXPECT_DOUBLE_EQ (two.periodBefore, 0.5);
    EXPECT_DOUBLE_EQ (two.periodAfter, 0.5);
    EXPECT_DOUBLE_EQ (two.tempoMin, 120);
    EXPECT_DOUBLE_EQ (two.tempoMax, 120);

    // A single beat has no interval to measure. timeOfBeat falls back to 0.5 s per beat (3.0 + 2 *
    // 0.5), while beatAt stays at 0 and the tempo reads 0, so the two are not inverse here.
    const auto one = gridOf ({ 3.0 });
    EXPECT_DOUBLE_EQ (one.beatAt (5), 0);
    EXPECT_DOUBLE_EQ (one.timeOfBeat (2), 4.0);
    EXPECT_DOUBLE_EQ (one.getBpmAt (5), 0);
    EXPECT_DOUBLE_EQ (one.tempoMax, 0);
    EXPECT_DOUBLE_EQ (ks::BeatGrid().timeOfBeat (3), 0);
}

TEST (BeatGrid, ConstantTempoEverywhereAndNextDownbeat)
{
    const auto g = ks::BeatGrid::makeConstant (100, 0.3, 20, 3);
    for (double t : { -5.0, 0.0, 0.35, 10.0, 25.0 })
        EXPECT_NEAR (g.getBpmAt (t), 100, 1e-9) << t;
    // Beats are 0.6 s apart from 0.3 s, so beat 3 is at 2.1 s and beat -3 at -1.5 s. A time
    // exactly on a downbeat returns that downbeat.
    EXPECT_EQ (g.nextDownbeat (0.3), 0);
    EXPECT_EQ (g.nextDownbeat (0.31), 3);
    EXPECT_EQ (g.nextDownbeat (-0.1), 0);
    EXPECT_EQ (g.nextDownbeat (-0.7), 0);
    EXPECT_EQ (g.nextDownbeat (-1.6), -3);
    // 100 s is just after beat 166; the expression rounds that up to the next multiple of 3, 168.
    EXPECT_EQ (g.nextDownbeat (100), g.nearestBeat (100) + 2 - (g.nearestBeat (100) + 2) % 3);
    EXPECT_TRUE (g.isDownbeat (-3) && g.isDownbeat (-6) && ! g.isDownbeat (-1));
}

TEST (BeatGrid, LongBeatListsAreReadInOnePassAndTooLongOnesRefused)
{
    const auto list = [] (int beats)
    {
        std::string text;
        for (int i = 0; i < beats; ++i)
            text += "0.5 ";
        return juce::String (text);
    };
    EXPECT_EQ (ks::BeatGrid::parseBeats (list (1 << 20)).size(), (size_t) 1 << 20);
    // One beat over the limit empties the whole result; nothing is truncated.
    EXPECT_TRUE (ks::BeatGrid::parseBeats (list ((1 << 20) + 1)).empty());
}

TEST (BeatGrid, TextAndDescriptions)
{
    const auto g = gridOf ({ 0.5, 1.0, 1.5 });
    EXPECT_EQ (g.beatsToText(), "0.5000 1.0000 1.5000");
    EXPECT_EQ (ks::BeatGrid().beatsToText(), "");

    // Repeated spaces count as one separator, and an unreadable word becomes 0 instead of
    // vanishing. That 0 breaks the ascending order, which is how beatsAreUsable later rejects such
    // text.
    const auto parsed = ks::BeatGrid::parseBeats ("1.5  2 x 3");
    EXPECT_EQ (parsed, (std::vector<double> { 1.5, 2, 0, 3 }));
    EXPECT_EQ (ks::BeatGrid::parseBeats (g.beatsToText()), g.beats);

    auto d = grid120();
    EXPECT_EQ (d.describeStart (0.30), "the song starts on the 1");
    // 1.28 s is nearest to beat 2 at 1.30 s, the third beat of its bar.
    EXPECT_EQ (d.describeStart (1.28), "pick-up: starts on beat 3");
    EXPECT_EQ (ks::BeatGrid().describeStart (0), "no tempo yet");

    struct Case { int64_t shift; int beatsPerBar; const char* text; int display; };
    // The shift is reduced to the shorter way round the bar: 3 of 4 reads as -1, 2 of 3 as -1.
    // Exactly half a bar, 2 of 4, counts as later, and a full bar shows nothing.
    for (const auto& c : { Case { 3, 4, "moved 1 beat earlier", -1 }, Case { 2, 4, "moved 2 beats later", 2 },
                           Case { 4, 4, "", 0 }, Case { 0, 4, "", 0 }, Case { -1, 4, "moved 1 beat earlier", -1 },
                           Case { 2, 3, "moved 1 beat earlier", -1 }, Case { 1, 3, "moved 1 beat later", 1 } })
    {
        d.barShift = c.shift;
        d.beatsPerBar = c.beatsPerBar;
        EXPECT_EQ (d.describeShift(), c.text) << c.shift << "/" << c.beatsPerBar;
        EXPECT_EQ (d.getDisplayShift(), c.display);
    }
}

TEST (BeatGrid, UpdateClampsBeatsPerBar)
{
    EXPECT_EQ (gridOf ({ 0, 1 }, 0, 1).beatsPerBar, 2);
    EXPECT_EQ (gridOf ({ 0, 1 }, 0, 13).beatsPerBar, 12);
}

TEST (BeatGrid, StoredBeatListsThatAreNotAscendingGiveNoGrid)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (ks::BeatGrid::beatsAreUsable ({ 0.5, 1.0, 1.5 }));
    // A usable list needs at least two finite times, each above the one before; equal neighbours
    // are refused too.
    for (const auto& beats : std::vector<std::vector<double>> {
             {}, { 1.0 }, { 1.0, 1.0 }, { 2.0, 1.0 }, { 0.5, nan, 1.5 }, { 0.0, std::numeric_limits<double>::infinity() },
             ks::BeatGrid::parseBeats ("1.5  2 x 3") })
        EXPECT_FALSE (ks::BeatGrid::beatsAreUsable (beats)) << beats.size();
}

TEST (BeatGrid, CorruptGridsAnswerWithoutHanging)
{
    // Beats as a hostile document might hold them, given to every query and to the count-in plan.
    for (auto beats : std::vector<std::vector<double>> { { 1, 1, 1, 1 }, { 3, 2, 1 }, { 0, std::nan (""), 2 } })
    {
        auto g = gridOf (beats);
        for (double t : { -1.0, 0.0, 1.0, 1.5, 10.0 })
        {
            (void) g.nextDownbeat (t);
            (void) g.getBpmAt (t);
            (void) g.getBarPosition (t, 0.0);
            (void) g.describeStart (t);
            const auto plan = ks::planCountIn (&g, t, 0.0, false, true, 2, 0, 1.0);
            EXPECT_FALSE (plan.hasCountIn); // not a grid: a silent pre-roll
        }
    }
    ks::BeatGrid zero;
    zero.beats = { 0, 1, 2 };
    zero.beatsPerBar = 0; // never updated
    // With zero beats per bar there is no bar to divide by, so each beat counts as a downbeat and
    // 1.5 s leads to beat 2.
    EXPECT_EQ (zero.nextDownbeat (1.5), 2);
    EXPECT_TRUE (zero.isDownbeat (7));
}

TEST (CountIn, PlanTable)
{
    const auto g = grid120();
    struct Case
    {
        double t, songStart;
        int midSong, bars;
        double start, preStart, countInEnd;
        bool hasCountIn;
    };
    // Off a downbeat, midSong 0 goes back to the bar's start (10.00 to 8.30), 1 goes on to the
    // next downbeat (10.30) and 2 starts at once without a count-in. A time just short of a
    // downbeat, 10.25, takes that downbeat even with 0. Bars are held to 1 to 4: asking for 9
    // gives 8 s, four bars of 2 s. preStart may be negative.
    for (const auto& c : {
             Case { 2.30, 2.30, 0, 1, 2.30, 0.30, 2.30, true },
             Case { 2.34, 2.30, 0, 1, 2.34, 0.30, 2.30, true },
             Case { 10.00, 2.30, 0, 1, 8.30, 6.30, 8.30, true },
             Case { 10.25, 2.30, 0, 1, 10.30, 8.30, 10.30, true },
             Case { 10.00, 2.30, 1, 1, 10.30, 8.30, 10.30, true },
             Case { 10.00, 2.30, 2, 1, 10.00, 10.00, 10.00, false },
             Case { 10.00, 2.30, 0, 0, 8.30, 6.30, 8.30, true },
             Case { 10.00, 2.30, 0, 9, 8.30, 0.30, 8.30, true },
             Case { 1.00, 2.30, 2, 2, 1.00, -1.70, 2.30, true }, // before the song start, ahead of the first bar
         })
    {
        const auto p = ks::planCountIn (&g, c.t, c.songStart, false, true, c.bars, c.midSong, 0.0);
        EXPECT_NEAR (p.start, c.start, 1e-9) << c.t << " " << c.midSong;
        EXPECT_NEAR (p.preStart, c.preStart, 1e-9) << c.t << " " << c.midSong;
        EXPECT_NEAR (p.countInEnd, c.countInEnd, 1e-9) << c.t << " " << c.midSong;
        EXPECT_EQ (p.hasCountIn, c.hasCountIn);
        if (p.hasCountIn)
        {
            EXPECT_TRUE (g.isDownbeat (p.downbeat));
        }
    }

    // At the loop start the count-in ends on the next downbeat and the start stays.
    const auto loop = ks::planCountIn (&g, 10.0, 2.30, true, true, 1, 0, 0.0);
    // Without the loop flag the same start would move back to 8.30.
    EXPECT_NEAR (loop.start, 10.0, 1e-9);
    EXPECT_NEAR (loop.countInEnd, 10.30, 1e-9);
}

TEST (CountIn, WithoutCountInOrGrid)
{
    const auto g = grid120();
    // With the count-in off the 2 s of pre-roll are ignored as well, so all three times equal the
    // start.
    const auto off = ks::planCountIn (&g, 7.0, 0.0, false, false, 1, 0, 2.0);
    EXPECT_EQ (off.start, 7.0);
    EXPECT_EQ (off.preStart, 7.0);
    EXPECT_EQ (off.countInEnd, 7.0);
    EXPECT_EQ (off.downbeat, 0);
    EXPECT_FALSE (off.hasCountIn);

    // Without a grid the last argument sets a silent pre-roll, 20.0 - 1.5 = 18.5; a negative
    // length counts as none.
    const auto none = ks::planCountIn (nullptr, 20.0, 0.0, false, true, 1, 0, 1.5);
    EXPECT_EQ (none.start, 20.0);
    EXPECT_EQ (none.preStart, 18.5);
    EXPECT_EQ (none.countInEnd, 20.0);
    EXPECT_FALSE (none.hasCountIn);
    EXPECT_EQ (ks::planCountIn (nullptr, 20.0, 0.0, false, true, 1, 0, -1.0).preStart, 20.0);

    const auto oneBeat = gridOf ({ 1.0 });
    EXPECT_EQ (ks::planCountIn (&oneBeat, 20.0, 0.0, false, true, 1, 0, 1.5).preStart, 18.5);
}

// The player's form plans on the grid it was given without looking at the whole beat list again (it
// checked the grid once, when it was set): only the beats around the start are read. A grid whose last
// one of 2^20 beats is broken shows it: the checked form refuses the grid, the player's form plans the bar.
TEST (CountIn, ThePlayersFormReadsOnlyTheBeatsAroundTheStart)
{
    auto g = ks::BeatGrid::makeConstant (120.0, 0.0, 524288.0, 4);
    ASSERT_EQ (g.beats.size(), (size_t) 1 << 20);
    g.beats.back() = std::nan ("");
    EXPECT_FALSE (ks::planCountIn (&g, 10.0, 0.0, false, true, 1, 0, 0.0).hasCountIn);
    // The caller must have checked the grid, as this form does not. 10.0 s is beat 20, a downbeat,
    // and one bar earlier is 8.0 s.
    const auto p = ks::planCountInOnUsableGrid (&g, 10.0, 0.0, false, true, 1, 0, 0.0);
    EXPECT_TRUE (p.hasCountIn);
    EXPECT_NEAR (p.start, 10.0, 1e-9);
    EXPECT_NEAR (p.preStart, 8.0, 1e-9);
    EXPECT_EQ (ks::planCountInOnUsableGrid (nullptr, 20.0, 0.0, false, true, 1, 0, 1.5).preStart, 18.5);
}

TEST (BarNumbering, BarsCountFromTheSongStart)
{
    const auto g = grid120();
    // The song start 2.25 is matched to the downbeat at 2.30, which opens bar 1. Earlier bars
    // count 0, -1, -2, with zero not skipped.
    const auto first = g.getBarPosition (2.30, 2.25);
    EXPECT_EQ (first.bar, 1);
    EXPECT_EQ (first.beat, 1);
    EXPECT_NEAR (first.fraction, 0.0, 1e-9);
    EXPECT_NEAR (g.getBarPosition (2.55, 2.25).fraction, 0.5, 1e-9);
    const auto before = g.getBarPosition (1.80, 2.25);
    EXPECT_EQ (before.bar, 0);
    EXPECT_EQ (before.beat, 4);

    EXPECT_EQ (g.getBarNumber (4, 2.30), 1);
    EXPECT_EQ (g.getBarNumber (8, 2.30), 2);
    EXPECT_EQ (g.getBarNumber (0, 2.30), 0);
    EXPECT_EQ (g.getBarNumber (-4, 2.30), -1);
    EXPECT_EQ (g.getBarNumber (-8, 2.30), -2);
    EXPECT_EQ (g.getBarPosition (-0.5, 2.30).bar, -1);

    // Below two beats per bar (a grid never updated) every beat is a bar.
    auto single = grid120();
    // Set directly, because update() would raise it to 2.
    single.beatsPerBar = 1;
    EXPECT_EQ (single.getBarPosition (2.30, 2.30).bar, 1);
    EXPECT_EQ (single.getBarPosition (2.80, 2.30).bar, 2);
    EXPECT_EQ (single.getBarPosition (2.80, 2.30).beat, 1);
    EXPECT_EQ (single.getBarPosition (1.80, 2.30).bar, 0);
}
