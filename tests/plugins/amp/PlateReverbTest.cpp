#include "plugins/amp/PlateReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (PlateReverb, LengthsScaleToTheHostRate)
{
    PlateReverb r;
    r.prepare (48000.0);
    EXPECT_EQ (r.preDelay, 576);
    EXPECT_EQ (r.diffuserLength[0], 229);
    EXPECT_EQ (r.diffuserLength[1], 173);
    EXPECT_EQ (r.diffuserLength[2], 611);
    EXPECT_EQ (r.diffuserLength[3], 447);
    EXPECT_EQ (r.modulatedNominal[0], 1084);
    EXPECT_EQ (r.modulatedNominal[1], 1464);
    EXPECT_EQ (r.tankDelayLength[0], 7182);
    EXPECT_EQ (r.tankDelayLength[1], 6000);
    EXPECT_EQ (r.tankDelayLength[2], 6801);
    EXPECT_EQ (r.tankDelayLength[3], 5101);
    EXPECT_EQ (r.tankAllpassLength[0], 2903);
    EXPECT_EQ (r.tankAllpassLength[1], 4284);
    EXPECT_NEAR (r.excursion, 25.8, 0.05);
}

TEST (PlateReverb, ModulatedDelayIsHeldInsideItsLine)
{
    PlateReverb::ModulatedAllpass ap;
    ap.line.allocate (8);
    // Past the line's end the delay holds at size - 2; below 1 it holds at 1.
    ap.process (1.0f, 0.0f, 0.0f);
    EXPECT_EQ (ap.process (0.0f, -5.0f, 0.0f), 1.0f);
    for (int i = 0; i < 4; ++i)
        ap.process (0.0f, 1.0f, 0.0f);
    EXPECT_EQ (ap.process (0.0f, 100.0f, 0.0f), 1.0f);
}

TEST (PlateReverb, ImpulseWaitsForThePreDelayAndSilenceStaysSilent)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        PlateReverb r;
        r.prepare (rate);
        r.decay = 0.52f;
        const int preDelay = (int) std::lround (0.012 * rate);

        double energy = 0.0;
        for (int i = 0; i < (int) rate * 2; ++i)
        {
            const auto out = r.process (i == 0 ? 1.0f : 0.0f);
            ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right));
            if (i < preDelay)
            {
                ASSERT_EQ (out.left, 0.0f) << rate << " at " << i;
                ASSERT_EQ (out.right, 0.0f) << rate << " at " << i;
            }
            energy += out.left * out.left + out.right * out.right;
        }
        EXPECT_GT (energy, 1e-4) << rate;

        r.clear();
        for (int i = 0; i < 20000; ++i)
        {
            const auto out = r.process (0.0f);
            ASSERT_EQ (out.left, 0.0f);
            ASSERT_EQ (out.right, 0.0f);
        }
    }
}

TEST (PlateReverb, TankDecaysWithItsFeedback)
{
    // A higher decay keeps more energy in the second second of the tail.
    double late[2] {};
    for (int k = 0; k < 2; ++k)
    {
        PlateReverb r;
        r.prepare (48000.0);
        r.decay = k == 0 ? 0.3f : 0.52f;
        for (int i = 0; i < 96000; ++i)
        {
            const auto out = r.process (i < 48 ? 0.5f : 0.0f);
            if (i >= 48000)
                late[k] += out.left * out.left;
        }
    }
    EXPECT_GT (late[1], 4.0 * late[0]);
}

TEST (PlateReverb, RunsMatchSingleSamples)
{
    // 1000 Hz leaves the taps too close to their lines' ends for runs line by line, so its runs go
    // sample by sample; the other rates go line by line. Runs of every length up to and past the longest.
    const int runLengths[] = { 1, 7, 32, 64, 65, 3, 64, 31 };
    for (double rate : { 1000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        PlateReverb a, b;
        a.prepare (rate);
        b.prepare (rate);
        unsigned noise = 12345u;
        std::vector<float> in, left, right;
        int position = 0;
        for (int run = 0; position < (int) rate * 3; ++run)
        {
            const int n = runLengths[run % 8];
            // The decay moves between runs as the channel moves it between chunks.
            a.decay = b.decay = 0.3f + 0.22f * (float) (run % 11) / 10.0f;
            in.resize ((size_t) n);
            for (auto& x : in)
            {
                noise = noise * 1664525u + 1013904223u;
                // Bursts of noise with silence between, so the tail rings on its own.
                const bool on = (position / (int) (rate * 0.25)) % 2 == 0;
                x = on ? ((float) (noise >> 8) / 8388608.0f - 1.0f) : 0.0f;
                ++position;
            }
            left.assign ((size_t) n, 0.0f);
            right.assign ((size_t) n, 0.0f);
            const bool inPlace = run % 3 == 0;
            std::vector<float> expectedLeft ((size_t) n), expectedRight ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                const auto out = a.process (in[(size_t) i]);
                expectedLeft[(size_t) i] = out.left;
                expectedRight[(size_t) i] = out.right;
            }
            if (inPlace)
            {
                left = in;
                b.processBlock (left.data(), left.data(), right.data(), n);
            }
            else
            {
                b.processBlock (in.data(), left.data(), right.data(), n);
            }
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (left[(size_t) i], expectedLeft[(size_t) i]) << rate << " run " << run << " at " << i;
                ASSERT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << rate << " run " << run << " at " << i;
            }
        }
    }
}
