/*
 * Checks onset detection and the tempo estimate built on it, using synthetic click tracks whose
 * beat times are known. Audio goes through computeOnsetEnvelope, which fills an OnsetEnvelopes
 * with flux curves at about 100 frames a second. estimateTempo then reads a range of those frames,
 * while envelopeAt, combScore and normaliseEnvelope are tried on small hand-made vectors. Frame
 * numbers in the tests are seconds times 100, which holds exactly at 44100 and 48000 Hz.
 */
#include "audio/OnsetEnvelope.h"
#include "audio/TempoEstimate.h"
#include "BeatSignals.h"

#include <gtest/gtest.h>

namespace
{
using namespace ks;
using ks::test::beatTimes;
using ks::test::clickTrack;

TEST (OnsetEnvelope, FramesFollowTheSampleRate)
{
    // The hop is a hundredth of a second rounded to whole samples: 22050 / 100 = 220.5 becomes
    // 221, so the frame rate there is about 99.77 and not 100.
    struct Case { double rate; int hop; double frameRate; };
    for (auto c : { Case { 44100, 441, 100.0 }, Case { 48000, 480, 100.0 }, Case { 22050, 221, 22050.0 / 221.0 } })
    {
        SCOPED_TRACE (c.rate);
        const auto audio = clickTrack (beatTimes (120, 0.25, 5), 5.0, c.rate, 2);
        OnsetEnvelopes env;
        ASSERT_TRUE (computeOnsetEnvelope (audio, c.rate, env));
        EXPECT_DOUBLE_EQ (env.frameRate, c.frameRate);
        // Integer division: samples left over after the last whole hop make no frame. With a hop
        // of 221, 110250 samples would give 498 frames.
        EXPECT_EQ (env.frameCount, audio.getNumSamples() / c.hop);
        for (const auto* e : { &env.logFlux, &env.lowFlux, &env.flux })
        {
            // This must stop the test on a mismatch, because min_element on an empty vector
            // returns an iterator that may not be dereferenced.
            ASSERT_EQ ((int) e->size(), env.frameCount);
            EXPECT_GE (*std::min_element (e->begin(), e->end()), 0.0f);
        }
    }
}

TEST (OnsetEnvelope, RisesAtEveryClickAndOnlyThere)
{
    const auto clicks = beatTimes (100, 0.5, 9.5);
    const auto audio = clickTrack (clicks, 10.0, 48000);
    OnsetEnvelopes env;
    ASSERT_TRUE (computeOnsetEnvelope (audio, 48000, env));
    const auto peak = *std::max_element (env.logFlux.begin(), env.logFlux.end());
    for (auto t : clicks)
    {
        // The strongest frame within 30 ms of the click.
        float best = 0;
        // The window reaches three frames to each side, so the clicks keep half a second clear of
        // both ends of the audio to stay within the vector.
        for (int f = (int) (t * 100) - 3; f <= (int) (t * 100) + 3; ++f)
            best = std::max (best, env.logFlux[(size_t) f]);
        EXPECT_GT (best, 0.5f * peak) << t;
    }
    // Halfway between clicks there is nothing.
    for (size_t i = 0; i + 1 < clicks.size(); ++i)
        EXPECT_LT (envelopeAt (env.logFlux, 50.0 * (clicks[i] + clicks[i + 1])), 0.05f * peak);
    // A broadband click has almost nothing below 100 Hz next to its full flux.
    EXPECT_LT (*std::max_element (env.lowFlux.begin(), env.lowFlux.end()),
               *std::max_element (env.flux.begin(), env.flux.end()));
}

TEST (OnsetEnvelope, ChannelsAreMixedToTheirMean)
{
    const auto mono = clickTrack (beatTimes (110, 0.3, 6), 6.0, 48000);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    // The left channel is doubled and the right one silenced, so the mean (2x + 0) / 2 is the mono
    // signal again. A sum, or the left channel alone, would be twice as loud and miss the
    // tolerance.
    stereo.applyGain (0, 0, stereo.getNumSamples(), 2.0f);
    stereo.clear (1, 0, stereo.getNumSamples());
    OnsetEnvelopes a, b;
    ASSERT_TRUE (computeOnsetEnvelope (mono, 48000, a));
    ASSERT_TRUE (computeOnsetEnvelope (stereo, 48000, b));
    ASSERT_EQ (a.frameCount, b.frameCount);
    for (int f = 0; f < a.frameCount; ++f)
        ASSERT_NEAR (a.logFlux[(size_t) f], b.logFlux[(size_t) f], 1e-3f * (1.0f + a.logFlux[(size_t) f])) << f;
}

TEST (OnsetEnvelope, SilenceGivesZeroEnvelopes)
{
    auto audio = ks::test::silence (6.0, 48000, 2);
    OnsetEnvelopes env;
    ASSERT_TRUE (computeOnsetEnvelope (audio, 48000, env));
    EXPECT_EQ (env.frameCount, 600);
    for (auto v : env.logFlux)
        ASSERT_EQ (v, 0.0f);
}

TEST (OnsetEnvelope, ARaisedCancelFlagStopsIt)
{
    const auto audio = clickTrack (beatTimes (120, 0, 5), 5.0, 48000);
    std::atomic<bool> cancel { true };
    OnsetEnvelopes env;
    EXPECT_FALSE (computeOnsetEnvelope (audio, 48000, env, &cancel));
}

TEST (OnsetEnvelope, NormalisingRemovesTheLocalMeanAndSmooths)
{
    // A constant has nothing above its own mean.
    for (auto v : normaliseEnvelope (std::vector<float> (200, 3.0f), 100.0))
        ASSERT_EQ (v, 0.0f);

    // An impulse in the middle of silence: its excess over the local mean, spread by the 5-tap kernel.
    std::vector<float> x (200, 0.0f);
    x[100] = 51.0f; // the mean over the 51 frames around it is 1
    const auto z = normaliseEnvelope (x, 100.0);
    // The excess is 51 - 1 = 50. Neighbouring frames lie 1 below their mean and must count as 0:
    // left at -1, they would pull this value from 20 down to 19.4.
    EXPECT_FLOAT_EQ (z[100], 0.4f * 50.0f);
    EXPECT_FLOAT_EQ (z[99], 0.24f * 50.0f);
    EXPECT_FLOAT_EQ (z[102], 0.06f * 50.0f);
    // The kernel reaches two frames to each side, so the third is untouched.
    EXPECT_EQ (z[103], 0.0f);
    EXPECT_EQ (z[97], 0.0f);
}

TEST (OnsetEnvelope, ReadsBetweenFramesAndOnALattice)
{
    const std::vector<float> e { 0, 2, 4, 0, 2, 4, 0, 2, 4 };
    EXPECT_FLOAT_EQ (envelopeAt (e, 1.5), 3.0f);
    EXPECT_FLOAT_EQ (envelopeAt (e, 0.0), 0.0f);
    EXPECT_EQ (envelopeAt (e, -0.1), 0.0f);
    EXPECT_EQ (envelopeAt (e, 8.0), 0.0f); // the last frame has no right neighbour
    EXPECT_FLOAT_EQ (envelopeAt (e, 7.5), 3.0f);

    // The score is the mean over the positions that can be read: (4 + 4) / 2. Counting frame 8 as
    // a zero would give 8 / 3 instead.
    EXPECT_DOUBLE_EQ (combScore (e, 3.0, 2.0, 9), 4.0);        // frames 2 and 5; 8 is at the end
    EXPECT_DOUBLE_EQ (combScore (e, 3.0, 0.0, 9), 0.0);        // frames 0, 3, 6
    EXPECT_DOUBLE_EQ (combScore (e, 3.0, 1.5, 9), 3.0);        // between 2 and 4
    // With no readable position there is nothing to average, and the score is 0.
    EXPECT_DOUBLE_EQ (combScore (e, 3.0, 8.0, 9), 0.0);        // no room
}

struct TempoCase
{
    double bpm, rate, expected;
};

class WindowTempo : public testing::TestWithParam<TempoCase>
{
};

TEST_P (WindowTempo, FindsTheClickTempo)
{
    const auto c = GetParam();
    const auto audio = clickTrack (beatTimes (c.bpm, 0.2, 14), 14.0, c.rate);
    OnsetEnvelopes env;
    ASSERT_TRUE (computeOnsetEnvelope (audio, c.rate, env));
    double confidence = 0;
    // At 100 frames a second the window runs from frame 20, where the clicks begin, to frame 1220,
    // leaving the end of the audio unused.
    const auto tempo = estimateTempo (env, 20, 20 + (int) (12 * env.frameRate), &confidence);
    EXPECT_NEAR (tempo, c.expected, c.expected * 0.01);
    EXPECT_GT (confidence, 0.18);
}

INSTANTIATE_TEST_SUITE_P (Clicks, WindowTempo,
                          testing::Values (TempoCase { 72, 48000, 72 }, TempoCase { 100, 48000, 100 },
                                           TempoCase { 128, 44100, 128 }, TempoCase { 165, 48000, 165 },
                                           TempoCase { 200, 44100, 200 },
                                           // Beyond the fastest candidate, the half tempo is found.
                                           TempoCase { 240, 48000, 120 }));

TEST (WindowTempo, NeedsFourSecondsOfOnsets)
{
    const auto audio = clickTrack (beatTimes (100, 0.1, 10), 10.0, 48000);
    OnsetEnvelopes env;
    ASSERT_TRUE (computeOnsetEnvelope (audio, 48000, env));
    // Starts at a value the check below rejects, so a call has to write it.
    double confidence = -1;
    // 410 - 10 = 400 frames are exactly four seconds at 100 frames a second; the next call has one
    // frame fewer and is refused.
    EXPECT_GT (estimateTempo (env, 10, 410, &confidence), 0.0);
    EXPECT_EQ (estimateTempo (env, 10, 409, &confidence), 0.0);
    EXPECT_EQ (confidence, 0.0);

    const auto quiet = ks::test::silence (10.0, 48000);
    // The envelopes still hold the click track here, so the call has to replace them completely
    // for the next estimate to be 0.
    ASSERT_TRUE (computeOnsetEnvelope (quiet, 48000, env));
    // A thousand frames are long enough, so the zero comes from the lack of onsets and not from
    // the length.
    EXPECT_EQ (estimateTempo (env, 0, 1000, &confidence), 0.0);
    EXPECT_EQ (confidence, 0.0);
}
} // namespace
