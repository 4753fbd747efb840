/*
 * Settles a bass compressor at a known amount, feeds it sines in chunks of 32 samples and reads
 * its public state. One helper builds the settled compressor, the other plays the sine and returns
 * the deepest gain seen. State carries over between runs on the same object, so chained runs
 * depend on their order.
 */
#include "AmpTestSupport.h"

#include "plugins/amp/BassCompressor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace amptest;

namespace
{
// A compressor settled at one amount.
BassCompressor compressorAt (float amount, double fs = 48000.0)
{
    BassCompressor c;
    c.prepare (fs);
    c.amountRamp.snap (amount);
    float x = 0.0f;
    // One silent sample goes through after the snap, so the fields are read only after a process
    // call at this amount.
    c.process (&x, 1);
    return c;
}

float run (BassCompressor& c, double fs, double freq, float amplitude, int samples)
{
    float minGain = 0.0f;
    std::vector<float> chunk (32);
    for (int start = 0; start < samples; start += 32)
    {
        for (int i = 0; i < 32; ++i)
            chunk[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * freq * (start + i) / fs);
        c.process (chunk.data(), 32);
        minGain = std::min (minGain, c.minGainDb);
    }
    return minGain;
}
} // namespace

TEST (BassCompressor, OneAmountSetsTheWholeCurve)
{
    struct Case
    {
        float amount, thresholdDb, ratio, kneeDb, attackSeconds;
    };
    // The values fit threshold -10 - 40a + 20a², ratio 1.6 + 5.4a², knee 12 - 6a and attack 0.012
    // - 0.008a: at a = 0.35 the threshold is -10 - 14 + 2.45 = -21.55.
    for (const auto& k : { Case { 0.35f, -21.55f, 2.2615f, 9.9f, 0.0092f }, Case { 1.0f, -30.0f, 7.0f, 6.0f, 0.004f },
                           Case { 0.05f, -11.95f, 1.6135f, 11.7f, 0.0116f } })
    {
        const auto c = compressorAt (k.amount);
        EXPECT_NEAR (c.thresholdDb, k.thresholdDb, 1e-4) << k.amount;
        EXPECT_NEAR (c.ratio, k.ratio, 1e-4) << k.amount;
        EXPECT_NEAR (c.kneeDb, k.kneeDb, 1e-4) << k.amount;
        EXPECT_NEAR (c.attackCoefficient, 1.0 - std::exp (-1.0 / (k.attackSeconds * 48000.0)), 1e-6) << k.amount;
    }
}

TEST (BassCompressor, GainComputerKneeSlopeAndFloor)
{
    const float knee = 9.9f, ratio = 2.2615f, slope = 1.0f / ratio - 1.0f;
    EXPECT_EQ (BassCompressor::computeTarget (-knee / 2, knee, ratio), 0.0f);
    EXPECT_EQ (BassCompressor::computeTarget (-20.0f, knee, ratio), 0.0f);
    // At the threshold the knee's quadratic comes to slope * knee / 8, about -0.69 dB.
    EXPECT_NEAR (BassCompressor::computeTarget (0.0f, knee, ratio), slope * (knee / 2) * (knee / 2) / (2 * knee), 1e-6);
    EXPECT_NEAR (BassCompressor::computeTarget (knee / 2, knee, ratio), slope * knee / 2, 1e-6);
    EXPECT_NEAR (BassCompressor::computeTarget (10.0f, knee, ratio), slope * 10.0f, 1e-5);
    // The slope of -6/7 would ask for about -51 dB here, so the floor decides.
    EXPECT_EQ (BassCompressor::computeTarget (60.0f, 6.0f, 7.0f), -18.0f);

    // Full amount on a full-scale note: the reduction is held at the floor.
    auto c = compressorAt (1.0f);
    EXPECT_GE (run (c, 48000.0, 110.0, 1.0f, 48000), -18.0f);
    EXPECT_LT (c.gainDb, -17.0f);
}

TEST (BassCompressor, SideChainIgnoresSubsonicEnergy)
{
    auto low = compressorAt (0.35f);
    auto mid = compressorAt (0.35f);
    const float lowReduction = run (low, 48000.0, 10.0, 0.5f, 48000);
    const float midReduction = run (mid, 48000.0, 120.0, 0.5f, 48000);
    EXPECT_LT (midReduction, -3.0f);
    // Gains are negative, so greater means less reduction: with -4 dB at 120 Hz, 10 Hz must stay
    // above -2 dB.
    EXPECT_GT (lowReduction, 0.5f * midReduction);
}

TEST (BassCompressor, SilenceHoldsTheMakeupAndZeroAmountClears)
{
    auto c = compressorAt (0.35f);
    run (c, 48000.0, 110.0, 0.8f, 96000);
    const float makeup = c.makeupState;
    EXPECT_LT (makeup, -1.0f);

    // In silence the level falls below the make-up's gate: the make-up holds, the gain releases.
    run (c, 48000.0, 110.0, 0.0f, 192000);
    EXPECT_NEAR (c.gainDb, 0.0f, 0.02f);
    // Both sides are negative: a make-up of -4 dB must still be below -2.8 dB after 4 s of
    // silence.
    EXPECT_LT (c.makeupState, 0.7f * makeup);

    // Knob to 0: the amount reaches 0 after 2400 samples, then everything clears.
    run (c, 48000.0, 110.0, 0.8f, 48000);
    c.amountRamp.setTarget (0.0f);
    EXPECT_EQ (c.amountRamp.length, 2400);
    std::vector<float> x (32, 0.5f);
    for (int done = 0; done < 2400; done += 32)
        c.process (x.data(), 32);
    EXPECT_EQ (c.amountRamp.current, 0.0f);
    EXPECT_EQ (c.gainDb, 0.0f);
    EXPECT_EQ (c.makeupState, 0.0f);
    EXPECT_EQ (c.minGainDb, 0.0f);
    // The loop above processed this buffer in place, so it is refilled before the check for
    // unchanged samples.
    std::fill (x.begin(), x.end(), 0.5f);
    c.process (x.data(), 32);
    for (float v : x)
        EXPECT_EQ (v, 0.5f);
}
