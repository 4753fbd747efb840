#include "audio/BeatAnalysis.h"
#include "BandSongs.h"
#include "BeatSignals.h"

#include <gtest/gtest.h>
#include <numeric>

namespace
{
using namespace ks;
using ks::test::beatFMeasure;
using ks::test::beatTimes;
using ks::test::clickTrack;

// Audio b placed after seconds of silence.
juce::AudioBuffer<float> after (double seconds, const juce::AudioBuffer<float>& b, double rate)
{
    auto out = ks::test::silence (seconds + b.getNumSamples() / rate, rate, b.getNumChannels());
    const auto offset = (int) std::lround (seconds * rate);
    for (int c = 0; c < b.getNumChannels(); ++c)
        out.copyFrom (c, offset, b, c, 0, b.getNumSamples());
    return out;
}

void expectNoBeats (const BeatAnalysis& a)
{
    EXPECT_TRUE (a.grid.beats.empty());
    EXPECT_FALSE (a.grid.detected);
    EXPECT_EQ (a.grid.beatsPerBar, 4);
}

TEST (BeatAnalysis, ClickTrackAt100Bpm)
{
    const auto audio = clickTrack (beatTimes (100, 0, 60), 60.0, 48000);
    const auto a = analyseBeats (audio, 48000, nullptr);

    EXPECT_EQ (a.songStart, 0.0);
    EXPECT_EQ (a.windowTempos.size(), 17u);
    EXPECT_EQ (a.windowConfidences.size(), 17u);
    EXPECT_NEAR (a.globalTempo, 100.0, 1.0);
    EXPECT_EQ (a.stability, 1.0f);
    EXPECT_GE (a.medianConfidence, 0.18);

    const auto& beats = a.grid.beats;
    ASSERT_GE (beats.size(), 98u);
    EXPECT_TRUE (a.grid.detected);
    EXPECT_EQ (a.grid.beatsPerBar, 4);
    EXPECT_EQ (a.grid.barOffset, 0);
    EXPECT_EQ (a.grid.barShift, 0);
    EXPECT_NEAR (beats[0], 0.01, 1e-9);
    for (size_t i = 1; i < beats.size(); ++i)
        ASSERT_NEAR (beats[i] - beats[i - 1], 0.6, 0.02) << i;
    EXPECT_NEAR (a.grid.startPeriod, 0.6, 0.01);
    EXPECT_NEAR (a.grid.tempoMin, 100.0, 1.5);
    EXPECT_NEAR (a.grid.tempoMax, 100.0, 1.5);
}

struct Groove
{
    const char* name;
    double bpm, rate, leadIn;
};

class Grooves : public testing::TestWithParam<Groove>
{
};

// A drum pattern starting on a downbeat after some silence: its tempo, beats and bars.
TEST_P (Grooves, BeatsAndBarsOfADrumPattern)
{
    const auto g = GetParam();
    const auto truth = beatTimes (g.bpm, g.leadIn, 40.0);
    const auto audio = ks::test::drumPattern (truth, 40.0, g.rate);
    const auto a = analyseBeats (audio, g.rate, nullptr);

    EXPECT_NEAR (a.songStart, g.leadIn, 0.015);
    EXPECT_NEAR (a.globalTempo, g.bpm, g.bpm * 0.02);
    EXPECT_GE (a.stability, 0.7f);
    ASSERT_TRUE (a.grid.detected);
    EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.97);

    // The beat at each kick on the 1 starts a bar.
    EXPECT_EQ (a.grid.barOffset, 0);
    for (size_t i = 0; i < truth.size(); i += 4)
    {
        const auto k = a.grid.nearestBeat (truth[i]);
        EXPECT_NEAR (a.grid.timeOfBeat (k), truth[i], 0.05);
        EXPECT_TRUE (a.grid.isDownbeat (k)) << truth[i];
    }
}

INSTANTIATE_TEST_SUITE_P (Drums, Grooves,
                          testing::Values (Groove { "rock", 96, 48000, 0.0 }, Groove { "fast", 150, 44100, 1.5 },
                                           Groove { "slow", 78, 48000, 0.73 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BeatAnalysis, FollowsAModestTempoChange)
{
    auto truth = beatTimes (100, 0, 40);
    const auto second = beatTimes (112, truth.back() + 60.0 / 100.0, 80);
    truth.insert (truth.end(), second.begin(), second.end());
    const auto audio = clickTrack (truth, 80.0, 48000);
    const auto a = analyseBeats (audio, 48000, nullptr);

    ASSERT_TRUE (a.grid.detected);
    EXPECT_LT (a.stability, 1.0f);
    EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.95);
    EXPECT_NEAR (a.grid.getBpmAt (15.0), 100.0, 2.0);
    EXPECT_NEAR (a.grid.getBpmAt (65.0), 112.0, 2.0);
    EXPECT_NEAR (a.windowTempos.front(), 100.0, 2.0);
    EXPECT_NEAR (a.windowTempos.back(), 112.0, 2.0);
}

// Tempo changes a band makes: steps and ramps of click and drum tracks. A tempo that holds over several
// windows is kept; the song passes the gate and its grid follows the change.
TEST (BeatAnalysis, StepsAndRampsKeepTheirTempos)
{
    struct Case
    {
        const char* name;
        double bpm0, bpm1, rampStart, rampEnd, seconds;
        bool drums;
    };
    const Case cases[] = {
        { "step 120 to 150", 120, 150, 15, 15, 36, false },
        { "waltz step 80 to 140", 80, 140, 18, 18, 40, false },
        { "step 150 to 100", 150, 100, 20, 20, 45, false },
        { "step 100 to 125", 100, 125, 20, 20, 45, true },
        { "step 60 to 90", 60, 90, 24, 24, 54, true },
        { "ramp 120 to 150", 120, 150, 15, 19, 36, true },
        { "ramp 90 to 130", 90, 130, 14, 26, 45, false },
        { "ramp 180 to 140", 180, 140, 12, 20, 40, true },
        { "short song, ramp 100 to 140", 100, 140, 9, 23, 32, false },
        { "short song, ramp 110 to 85", 110, 85, 8, 22, 30, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto truth = ks::test::changingBeats (c.bpm0, c.bpm1, c.rampStart, c.rampEnd, c.seconds);
        const auto audio = c.drums ? ks::test::drumPattern (truth, c.seconds, 48000) : clickTrack (truth, c.seconds, 48000);
        const auto a = analyseBeats (audio, 48000, nullptr);
        std::string tempos;
        for (auto t : a.windowTempos)
            tempos.append (" ").append (std::to_string ((int) std::lround (t)));
        SCOPED_TRACE ("window tempos" + tempos);
        ASSERT_TRUE (a.grid.detected) << a.stability;
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.9);
        EXPECT_NEAR (a.grid.getBpmAt (c.rampStart * 0.5), c.bpm0, c.bpm0 * 0.03);
        EXPECT_NEAR (a.grid.getBpmAt (0.5 * (c.rampEnd + c.seconds)), c.bpm1, c.bpm1 * 0.03);
        EXPECT_NEAR (a.windowTempos.front(), c.bpm0, c.bpm0 * 0.03);
        EXPECT_NEAR (a.windowTempos.back(), c.bpm1, c.bpm1 * 0.03);
    }
}

// A band that steps up and then down below where it began, 98 -> 132 -> 84 BPM: a steady pulse at every
// level, so the gate gives beats and the grid follows both steps.
TEST (BeatAnalysis, StepsUpAndDownPassTheGate)
{
    std::vector<double> truth;
    const double levels[][2] = { { 98, 16 }, { 132, 32 }, { 84, 50 } };
    double t = 0.0;
    for (const auto& level : levels)
        for (; t < level[1]; t += 60.0 / level[0])
            truth.push_back (t);
    for (const auto drums : { false, true })
    {
        SCOPED_TRACE (drums ? "drums" : "clicks");
        const auto audio = drums ? ks::test::drumPattern (truth, 50.0, 48000) : clickTrack (truth, 50.0, 48000);
        const auto a = analyseBeats (audio, 48000, nullptr);
        ASSERT_TRUE (a.grid.detected) << a.stability;
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.9);
        EXPECT_NEAR (a.grid.getBpmAt (8.0), 98.0, 98.0 * 0.03);
        EXPECT_NEAR (a.grid.getBpmAt (24.0), 132.0, 132.0 * 0.03);
        EXPECT_NEAR (a.grid.getBpmAt (42.0), 84.0, 84.0 * 0.03);
    }
}

// Steady drum patterns with swung eighths across the tempo range, some starting on the third beat of a
// bar: the beats, the tempo, and bars placed by the kick on the one.
TEST (BeatAnalysis, SwungGroovesAndBarsThatStartMidBar)
{
    struct Case
    {
        double bpm, rate;
        int firstBeat;
        double swing;
    };
    const Case cases[] = {
        { 60, 48000, 0, 2.0 / 3.0 },  { 84, 44100, 2, 2.0 / 3.0 },  { 108, 48000, 0, 2.0 / 3.0 },
        { 132, 48000, 2, 0.6 },       { 170, 44100, 0, 2.0 / 3.0 }, { 200, 48000, 2, 2.0 / 3.0 },
        { 96, 48000, 1, 0.5 },        { 120, 44100, 3, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, first beat " << c.firstBeat << ", swing " << c.swing);
        const auto truth = beatTimes (c.bpm, 0.0, 36.0);
        const auto audio = ks::test::drumPattern (truth, 36.0, c.rate, c.firstBeat, c.swing);
        const auto a = analyseBeats (audio, c.rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        // Above the estimator's 220 BPM ceiling the pulse is counted at half tempo; 200 stays.
        EXPECT_NEAR (a.globalTempo, c.bpm, c.bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.95);
        // The kicks on the one: beat (4 - firstBeat) mod 4 of the song starts the bars.
        for (size_t i = (size_t) ((4 - c.firstBeat) % 4); i < truth.size(); i += 4)
            ASSERT_TRUE (a.grid.isDownbeat (a.grid.nearestBeat (truth[i]))) << truth[i];
    }
}

// A bass guitar note that swells in over 30 ms on the one of each bar, and a shorter kick on the three
// whose low end is there at once: hats on the beats, snares on two and four. The bar starts where the
// bass is strongest near its beat, not where the low band happens to be at the beat's own frame.
TEST (BeatAnalysis, BassThatSwellsInAfterItsBeatStartsTheBar)
{
    struct Case
    {
        double bpm, rate;
        int firstBeat;
    };
    const Case cases[] = { { 84, 48000, 0 }, { 96, 44100, 1 }, { 112, 48000, 2 }, { 126, 44100, 3 },
                           { 140, 48000, 0 }, { 72, 48000, 3 }, { 160, 44100, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, first beat " << c.firstBeat);
        const auto truth = beatTimes (c.bpm, 0.0, 36.0);
        auto audio = ks::test::silence (36.0, c.rate);
        const auto tw = juce::MathConstants<double>::twoPi;
        for (size_t i = 0; i < truth.size(); ++i)
        {
            const auto inBar = (i + (size_t) c.firstBeat) % 4;
            ks::test::addHit (audio, c.rate, truth[i], ks::test::Hit::hat, 1.5f);
            if (inBar == 1 || inBar == 3)
                ks::test::addHit (audio, c.rate, truth[i], ks::test::Hit::snare, 0.6f);
            if (inBar == 2)
                ks::test::addHit (audio, c.rate, truth[i], ks::test::Hit::kick, 0.45f);
            if (inBar == 0)
            {
                const auto start = (int) std::lround (truth[i] * c.rate);
                for (int k = 0; k < (int) (0.4 * c.rate) && start + k < audio.getNumSamples(); ++k)
                {
                    const auto t = k / c.rate;
                    const auto swell = std::min (1.0, t / 0.03);
                    audio.addSample (0, start + k, (float) (0.7 * swell * std::exp (-t / 0.25) * std::sin (tw * 49.0 * t)));
                }
            }
        }
        const auto a = analyseBeats (audio, c.rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        ASSERT_GE (beatFMeasure (a.grid.beats, truth), 0.95);
        for (size_t i = (size_t) ((4 - c.firstBeat) % 4); i < truth.size(); i += 4)
            ASSERT_TRUE (a.grid.isDownbeat (a.grid.nearestBeat (truth[i]))) << truth[i];
    }
}

// Kick and snare on the beats with quiet ghost notes on every eighth between them: the beats are the
// kicks and snares, not the eighths, at tempos whose double the candidate search ranks lower. (Slower
// ones the search itself counts in eighths, as it counts a plain pulse there.)
TEST (BeatAnalysis, GhostNotesOnTheEighthsDoNotDoubleTheTempo)
{
    struct Case
    {
        double bpm, rate;
    };
    const Case cases[] = { { 88, 44100 }, { 92, 48000 }, { 96, 48000 }, { 100, 44100 }, { 104, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM");
        const auto truth = beatTimes (c.bpm, 0.0, 36.0);
        auto audio = ks::test::drumPattern (truth, 36.0, c.rate);
        for (size_t i = 0; i + 1 < truth.size(); ++i)
            ks::test::addHit (audio, c.rate, 0.5 * (truth[i] + truth[i + 1]), ks::test::Hit::snare, 0.15f);
        const auto a = analyseBeats (audio, c.rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.globalTempo, c.bpm, c.bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.95);
    }
}

// A 3-3-2 kick and click in sixteenths over a hat on every sixteenth. The accents pair a dotted eighth
// apart, a pulse at 4/3 of the tempo that the candidate search, leaning toward 120 BPM, ranks first; it
// does not hold as a lattice across the bars, whose quarters carry the beat.
TEST (BeatAnalysis, AThreeThreeTwoAccentCountsInQuartersNotInDottedEighths)
{
    struct Case
    {
        double bpm, rate;
    };
    const Case cases[] = { { 84, 44100 }, { 90, 48000 }, { 96, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM");
        const auto truth = beatTimes (c.bpm, 0.0, 36.0);
        const auto sixteenths = beatTimes (c.bpm * 4.0, 0.0, 36.0);
        auto audio = ks::test::silence (36.0, c.rate);
        for (size_t i = 0; i < sixteenths.size(); ++i)
        {
            ks::test::addHit (audio, c.rate, sixteenths[i], ks::test::Hit::hat);
            if (i % 8 == 0 || i % 8 == 3 || i % 8 == 6)
            {
                ks::test::addHit (audio, c.rate, sixteenths[i], ks::test::Hit::kick);
                ks::test::addHit (audio, c.rate, sixteenths[i], ks::test::Hit::click);
            }
        }
        const auto a = analyseBeats (audio, c.rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.globalTempo, c.bpm, c.bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.9);
    }
}

// A chord stab on every off-beat, louder than the kick on every beat: the tracker, pulled onto the kick
// at the song start, drifts onto the stabs, the loudest onsets; the bass brings the beats back onto the
// kicks, from the first bars on.
TEST (BeatAnalysis, OffBeatStabsLeaveTheBeatsOnTheBass)
{
    struct Case
    {
        double bpm, rate;
    };
    const Case cases[] = { { 80, 48000 }, { 87, 44100 }, { 95, 48000 }, { 104, 44100 }, { 116, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM");
        const auto truth = beatTimes (c.bpm, 0.0, 36.0);
        auto audio = ks::test::silence (36.0, c.rate);
        const auto tw = juce::MathConstants<double>::twoPi;
        for (size_t i = 0; i < truth.size(); ++i)
        {
            ks::test::addHit (audio, c.rate, truth[i], ks::test::Hit::kick, 0.5f);
            if (i + 1 == truth.size())
                break;
            // The stab: a bright three-note chord, 120 ms.
            const auto start = (int) std::lround (0.5 * (truth[i] + truth[i + 1]) * c.rate);
            for (int k = 0; k < (int) (0.12 * c.rate) && start + k < audio.getNumSamples(); ++k)
            {
                const auto t = k / c.rate;
                double v = 0.0;
                for (double hz : { 523.25, 659.26, 783.99, 1046.5 })
                    v += std::sin (tw * hz * t);
                audio.addSample (0, start + k, (float) (0.18 * v * std::exp (-t / 0.05)));
            }
        }
        const auto a = analyseBeats (audio, c.rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.globalTempo, c.bpm, c.bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.97);
    }
}

// Dance music: a kick on every beat, claps on two and four and the bass on every off-beat, louder in
// the low band than the kick. The path keeps the kicks it started on; the bass does not move it onto
// the off-beats.
TEST (BeatAnalysis, AnOffBeatBassUnderAKickOnEveryBeatLeavesTheBeatsOnTheKick)
{
    for (const auto bpm : { 118.0, 125.0, 132.0 })
    {
        SCOPED_TRACE (testing::Message() << bpm << " BPM");
        const auto rate = 48000.0;
        const auto truth = beatTimes (bpm, 0.0, 36.0);
        auto audio = ks::test::silence (36.0, rate);
        const auto period = 60.0 / bpm;
        for (size_t i = 0; i < truth.size(); ++i)
        {
            ks::test::addHit (audio, rate, truth[i], ks::test::Hit::kick, 0.5f);
            ks::test::addHit (audio, rate, truth[i], ks::test::Hit::click, 0.8f);
            if (i % 2 == 1)
                ks::test::addHit (audio, rate, truth[i], ks::test::Hit::snare, 0.5f);
            ks::test::band::addTone (audio, rate, truth[i] + 0.5 * period, ks::test::band::hz (33 + (int) (i / 8) % 3 * 2),
                                     0.6, 0.45 * period, 3);
        }
        const auto a = analyseBeats (audio, rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.globalTempo, bpm, bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.95);
    }
}

// A rock eight-beat: kick and snare on the beats, hats and a bass line on every eighth, as loud as the
// beats in the hats. The bass plays the eighths alike, so they are the beat's halves and the tempo stays.
TEST (BeatAnalysis, ABassInEighthsDoesNotDoubleTheTempo)
{
    for (const auto bpm : { 100.0, 104.0, 112.0 })
    {
        SCOPED_TRACE (testing::Message() << bpm << " BPM");
        const auto rate = 44100.0;
        const auto truth = beatTimes (bpm, 0.0, 36.0);
        auto audio = ks::test::silence (36.0, rate);
        const auto period = 60.0 / bpm;
        for (size_t i = 0; i < truth.size(); ++i)
        {
            // A soft kick: the bass carries the low band.
            ks::test::addHit (audio, rate, truth[i], i % 2 == 0 ? ks::test::Hit::kick : ks::test::Hit::snare, i % 2 == 0 ? 0.2f : 0.5f);
            for (auto half : { 0.0, 0.5 })
            {
                ks::test::addHit (audio, rate, truth[i] + half * period, ks::test::Hit::hat, 2.0f);
                ks::test::band::addTone (audio, rate, truth[i] + half * period, ks::test::band::hz (28 + (int) (i / 4) % 2 * 5),
                                         0.5, 0.45 * period, 3);
            }
        }
        const auto a = analyseBeats (audio, rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.globalTempo, bpm, bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.95);
    }
}

// A bass line on every beat, its notes on the second and fourth beats of a bar louder, under a snare on
// the first and third and hats on the off-beats: the snares make a lattice at half the tempo, and the
// bass between them marks the beats.
TEST (BeatAnalysis, ABassLineBetweenTheSnaresCountsTheBeats)
{
    struct Case
    {
        double bpm, rate;
    };
    const Case cases[] = { { 144, 44100 }, { 152, 48000 }, { 160, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM");
        const auto truth = beatTimes (c.bpm, 0.0, 36.0);
        const auto period = 60.0 / c.bpm;
        auto audio = ks::test::silence (36.0, c.rate);
        for (size_t i = 0; i < truth.size(); ++i)
        {
            if (i % 2 == 0)
                ks::test::addHit (audio, c.rate, truth[i], ks::test::Hit::snare);
            ks::test::band::addTone (audio, c.rate, truth[i], ks::test::band::hz (28 + (int) (i / 4) % 2 * 5),
                                     i % 2 == 0 ? 0.15 : 0.5, 0.8 * period, 3);
            ks::test::addHit (audio, c.rate, truth[i] + 0.5 * period, ks::test::Hit::hat);
        }
        const auto a = analyseBeats (audio, c.rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.globalTempo, c.bpm, c.bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.9);
    }
}

// A slow ballad below 60 BPM, quiet hats between its beats: the candidate search counts its eighths, and
// the halving brings the count back to the beat.
TEST (BeatAnalysis, ABeatBelowSixtyBpmCountsAtItsOwnTempo)
{
    struct Case
    {
        double bpm, rate;
    };
    const Case cases[] = { { 52, 44100 }, { 56, 48000 }, { 58, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM");
        const auto truth = beatTimes (c.bpm, 0.0, 40.0);
        const auto a = analyseBeats (ks::test::drumPattern (truth, 40.0, c.rate), c.rate, nullptr);
        ASSERT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.globalTempo, c.bpm, c.bpm * 0.02);
        EXPECT_GE (beatFMeasure (a.grid.beats, truth), 0.9);
    }
}

TEST (BeatAnalysis, A240BpmPulseCountsAtHalfTempo)
{
    const auto audio = clickTrack (beatTimes (240, 0, 30), 30.0, 48000);
    const auto a = analyseBeats (audio, 48000, nullptr);
    EXPECT_NEAR (a.globalTempo, 120.0, 1.5);
    ASSERT_TRUE (a.grid.detected);
    EXPECT_NEAR (a.grid.getBpmAt (15.0), 120.0, 2.0);
}

TEST (BeatAnalysis, SongsTooShortForBeats)
{
    // Under 4 s: the song start only.
    {
        const auto audio = after (1.0, clickTrack (beatTimes (120, 0, 2.9), 2.9, 48000), 48000);
        const auto a = analyseBeats (audio, 48000, nullptr);
        EXPECT_NEAR (a.songStart, 0.99, 0.011);
        EXPECT_TRUE (a.windowTempos.empty());
        EXPECT_TRUE (a.windowConfidences.empty());
        EXPECT_EQ (a.globalTempo, 0.0);
        EXPECT_EQ (a.stability, 0.0f);
        expectNoBeats (a);
    }
    // 14 s of clicks after 10 s of silence: one window has a tempo, but with no neighbour to agree with
    // it the gate refuses beats.
    for (const auto seconds : { 6.0, 14.0 })
    {
        SCOPED_TRACE (seconds);
        const auto audio = after (10.0, clickTrack (beatTimes (100, 0, seconds), seconds, 48000), 48000);
        const auto a = analyseBeats (audio, 48000, nullptr);
        EXPECT_NEAR (a.songStart, 9.99, 0.011);
        ASSERT_EQ (a.windowTempos.size(), 1u);
        EXPECT_NEAR (a.globalTempo, 100.0, 1.5);
        EXPECT_EQ (a.stability, 0.0f);
        expectNoBeats (a);
    }
}

TEST (BeatAnalysis, SilenceGetsNoTempo)
{
    const auto audio = ks::test::silence (30.0, 48000, 2);
    const auto a = analyseBeats (audio, 48000, nullptr);
    EXPECT_EQ (a.songStart, 0.0);
    EXPECT_EQ (a.windowConfidences.size(), 7u);
    for (auto c : a.windowConfidences)
        EXPECT_EQ (c, 0.0);
    EXPECT_EQ (a.globalTempo, 0.0);
    expectNoBeats (a);
}

TEST (BeatAnalysis, GateRefusesIrregularOnsets)
{
    // Clicks at random intervals of 0.2 ... 1.2 s: the windows find no common tempo, nor one that moves
    // smoothly.
    for (int seed : { 7, 1, 2, 3, 4, 5 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        std::vector<double> times;
        for (double t = 0; t < 60; t += 0.2 + random.nextDouble())
            times.push_back (t);
        const auto a = analyseBeats (clickTrack (times, 60.0, 48000), 48000, nullptr);
        EXPECT_EQ (a.windowTempos.size(), 17u);
        EXPECT_TRUE (a.stability < 0.7f || a.medianConfidence < 0.18)
            << a.stability << " " << a.medianConfidence;
        expectNoBeats (a);
    }
}

TEST (BeatAnalysis, GateRefusesSteadyNoise)
{
    juce::Random random (3);
    auto audio = ks::test::silence (40.0, 48000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    const auto a = analyseBeats (audio, 48000, nullptr);
    EXPECT_LT (a.medianConfidence, 0.18);
    expectNoBeats (a);
}

TEST (BeatAnalysis, CancelledDuringTheEnvelopeLeavesTheSongStartOnly)
{
    const auto audio = after (2.0, clickTrack (beatTimes (100, 0, 30), 30.0, 48000), 48000);
    std::atomic<bool> cancel { true };
    const auto a = analyseBeats (audio, 48000, &cancel);
    EXPECT_NEAR (a.songStart, 1.99, 0.011);
    EXPECT_TRUE (a.windowTempos.empty());
    EXPECT_TRUE (a.windowConfidences.empty());
    EXPECT_EQ (a.globalTempo, 0.0);
    expectNoBeats (a);
}

TEST (BeatAnalysis, BarStartFromTheBass)
{
    // Beats every 0.5 s from 1 s; bass onsets on the beats 2, 6, 10, ...
    std::vector<double> beats;
    for (int i = 0; i < 24; ++i)
        beats.push_back (1.0 + 0.5 * i + 0.01);
    const auto frame = [&] (size_t i) { return (size_t) std::lround ((beats[i] - 0.01) * 100); };
    std::vector<float> low (1400, 0.0f);
    for (size_t i = 2; i < beats.size(); i += 4)
        low[frame (i)] = 1.0f;
    EXPECT_EQ (findBarOffset (beats, low, 100.0), 2);

    // No bass at all: the first beat.
    EXPECT_EQ (findBarOffset (beats, std::vector<float> (1400, 0.0f), 100.0), 0);

    // A bass on every beat, a little louder on the beats 3, 7, ... in only half of the bars: no phase is
    // marked consistently, the first beat stays.
    std::vector<float> walking (1400, 0.0f);
    for (size_t i = 0; i < beats.size(); ++i)
        walking[frame (i)] = i % 4 == 3 && (i / 4) % 2 == 0 ? 1.5f : 1.0f;
    EXPECT_EQ (findBarOffset (beats, walking, 100.0), 0);

    // The same bass louder on those beats in five bars of six: they start the bars.
    for (size_t i = 3; i < beats.size(); i += 4)
        walking[frame (i)] = i / 4 == 1 ? 1.0f : 1.5f;
    EXPECT_EQ (findBarOffset (beats, walking, 100.0), 3);
}

// The band's song is tracked, and every bar of the band starts a bar of the grid.
void expectBarsOfTheBand (const ks::test::Band& band)
{
    const auto song = ks::test::bandSong (band);
    const auto a = analyseBeats (song.audio, band.rate, nullptr);
    ASSERT_TRUE (a.grid.detected);
    ASSERT_GE (beatFMeasure (a.grid.beats, song.beats), 0.95);
    for (auto t : song.downbeats)
        ASSERT_TRUE (a.grid.isDownbeat (a.grid.nearestBeat (t))) << t;
}

// A band with the kick and the bass root on the one and the three, snares on two and four and chords
// struck on every beat, changing with the bars: only the harmony tells the one from the three. Songs
// that begin with a pickup of one to three beats (some with the bass walking in from the pickup's first
// beat), straight and swung, one chord a bar or one every two bars.
TEST (BeatAnalysis, ChordChangesStartTheBarsWhenTheKickPlaysOneAndThree)
{
    struct Case
    {
        double bpm, rate;
        int pickup;
        double swing;
        bool walkIn;
        int barsPerChord, seed;
    };
    const auto swung = 2.0 / 3.0;
    const Case cases[] = {
        { 70, 48000, 2, 0.5, false, 1, 3 },    { 76, 44100, 3, swung, true, 1, 4 },   { 84, 48000, 1, 0.5, false, 1, 6 },
        { 96, 44100, 0, swung, false, 1, 9 },  { 110, 48000, 3, 0.5, true, 1, 16 },   { 126, 44100, 2, swung, true, 1, 19 },
        { 132, 48000, 2, 0.5, false, 2, 110 }, { 140, 48000, 1, swung, false, 1, 22 }, { 160, 44100, 3, 0.5, false, 2, 115 },
        { 180, 48000, 2, 0.5, true, 1, 31 },   { 100, 48000, 1, 0.5, false, 2, 105 }, { 168, 44100, 2, swung, true, 1, 114 },
        { 72, 48000, 1, 0.5, false, 2, 101 },  { 100, 44100, 2, 0.5, false, 2, 106 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, pickup " << c.pickup << ", swing " << c.swing << ", walk-in "
                                         << c.walkIn << ", bars per chord " << c.barsPerChord);
        ks::test::Band band;
        band.bpm = c.bpm;
        band.rate = c.rate;
        band.pickup = c.pickup;
        band.swing = c.swing;
        band.walkIn = c.walkIn;
        band.barsPerChord = c.barsPerChord;
        band.seed = c.seed;
        expectBarsOfTheBand (band);
    }
}

// The same band on one chord all through, starting on a downbeat, with a lead note on every beat: a
// harmony that never changes moves no bar line away from the song start, whatever the drums and the
// tune add to the pitch classes now and then.
TEST (BeatAnalysis, AVampOnOneChordKeepsTheBarsOfTheSongStart)
{
    for (const auto bpm : { 74.0, 98.0, 122.0, 150.0, 176.0 })
    {
        SCOPED_TRACE (testing::Message() << bpm << " BPM");
        ks::test::Band band;
        band.bpm = bpm;
        band.rate = bpm < 120 ? 44100 : 48000;
        band.swing = bpm > 140 ? 2.0 / 3.0 : 0.5;
        band.barsPerChord = 1000;
        band.melody = true;
        band.seed = (int) bpm;
        expectBarsOfTheBand (band);
    }
}

// The phase the harmony marks, against the bass's: a clear change on one phase of the bar lines, in
// both halves of the song, wins; little change, as much a beat or two beside it, or another phase in one
// half leaves the bass's phase.
TEST (BeatAnalysis, HarmonyPlacesTheBarOnlyWhereItClearlyChanges)
{
    struct Case
    {
        const char* name;
        std::array<double, 4> song, firstHalf, secondHalf;
        int64_t bass, expected;
    };
    const Case cases[] = {
        { "a chord every bar", { 0.96, 0.44, 0.22, 0.46 }, { 0.9, 0.4, 0.2, 0.5 }, { 1.0, 0.5, 0.2, 0.4 }, 2, 0 },
        { "every two bars", { 0.22, 0.29, 0.44, 0.27 }, { 0.2, 0.3, 0.4, 0.3 }, { 0.2, 0.3, 0.5, 0.2 }, 0, 2 },
        { "on the one and the three alike", { 0.36, 0.17, 0.35, 0.20 }, { 0.4, 0.2, 0.3, 0.2 }, { 0.3, 0.1, 0.4, 0.2 }, 1, 1 },
        { "more on one phase, not clearly", { 0.06, 0.05, 0.07, 0.05 }, { 0.06, 0.05, 0.07, 0.05 }, { 0.06, 0.05, 0.07, 0.05 }, 0, 0 },
        { "one phase in one half only", { 0.22, 0.17, 0.16, 0.13 }, { 0.18, 0.2, 0.15, 0.13 }, { 0.26, 0.14, 0.17, 0.13 }, 3, 3 },
        { "drums only: hardly any change", { 0.0004, 0.0072, 0.0004, 0.0004 }, { 0, 0.007, 0, 0 }, { 0, 0.007, 0, 0 }, 0, 0 },
        { "silence", {}, {}, {}, 3, 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseBarPhase ({ c.song, c.firstHalf, c.secondHalf }, c.bass), c.expected) << c.name;
}

// The beat at the song start, when the first beat found lies whole beats after it (a soft start the
// tracker began after), gives the bars their phase, and a bass that marks another phase only as much
// (a kick on the one and the three) does not move them.
TEST (BeatAnalysis, BarsCountFromTheSongStart)
{
    struct Case
    {
        double firstBeat, period, songStart;
        int64_t expected;
    };
    const Case cases[] = {
        { 0.01, 0.5, 0.0, 0 },     { 0.654, 0.69, 0.0, 3 },  { 1.2, 0.6, 0.0, 2 },  { 2.0, 0.5, 0.5, 1 },
        { 3.05, 0.6, 0.6, 0 },     { 0.4, 0.8, 0.0, 0 },     // half a beat: no whole beats back
        { 6.0, 0.5, 0.0, 0 },      // further back than two bars
        { 0.5, 0.5, 1.0, 0 },      // a start after the first beat
    };
    for (const auto& c : cases)
    {
        std::vector<double> beats;
        for (int i = 0; i < 16; ++i)
            beats.push_back (c.firstBeat + i * c.period);
        EXPECT_EQ (songStartPhase (beats, c.songStart), c.expected) << c.firstBeat << " " << c.period;
    }

    // Beats every 0.5 s, the song start's phase 3; kick and bass on the phases 3 and 1, a little more on
    // 1 in half the bars: the start's phase stays. Clearly more on 1 in every bar moves it.
    std::vector<double> beats;
    for (int i = 0; i < 24; ++i)
        beats.push_back (1.0 + 0.5 * i + 0.01);
    const auto frame = [&] (size_t i) { return (size_t) std::lround ((beats[i] - 0.01) * 100); };
    std::vector<float> low (1400, 0.0f);
    for (size_t i = 1; i < beats.size(); i += 2)
        low[frame (i)] = i % 4 == 1 && (i / 4) % 2 == 0 ? 1.2f : 1.0f;
    EXPECT_EQ (findBarOffset (beats, low, 100.0, 3), 3);
    for (size_t i = 1; i < beats.size(); i += 4)
        low[frame (i)] = 2.0f;
    EXPECT_EQ (findBarOffset (beats, low, 100.0, 3), 1);
}

TEST (BeatAnalysis, MedianAndTempoOctave)
{
    EXPECT_EQ (median ({}), 0.0);
    EXPECT_EQ (median ({ 3.0 }), 3.0);
    EXPECT_EQ (median ({ 5.0, 1.0, 3.0 }), 3.0);
    EXPECT_EQ (median ({ 4.0, 1.0, 3.0, 10.0 }), 3.5);

    struct Case { double tempo, reference, expected; };
    for (auto c : { Case { 200, 100, 100 }, Case { 50, 100, 100 }, Case { 100, 100, 100 }, Case { 130, 100, 130 },
                    Case { 150, 100, 75 }, Case { 160, 100, 80 },
                    // An exact tie between two octaves keeps the lower one.
                    Case { 141.42135623730951, 100, 70.710678118654755 } })
        EXPECT_DOUBLE_EQ (chooseTempoOctave (c.tempo, c.reference), c.expected) << c.tempo;
}
} // namespace
