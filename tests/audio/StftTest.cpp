/*
 * Checks the short-time Fourier transform with blocks of 5760 samples taken every 1440, so four
 * blocks overlap at each sample. The first test fixes the window's shape, the second the running
 * sum of window products, and the last passes noise through the whole chain. They build on each
 * other: reconstruction needs both the window's squares and the running sum to come out even.
 */
#include <gtest/gtest.h>

#include "audio/Stft.h"

#include <cmath>
#include <numbers>
#include <random>

namespace
{
ks::Stft renderStft (uint64_t channels = 1)
{
    ks::Stft s;
    s.setSize (channels, 5760, 6144);
    s.setInterval (1440, ks::Stft::Window::kaiser);
    s.reset (0.1f);
    return s;
}
} // namespace

TEST (Stft, KaiserWindowOfTheRenderBlock)
{
    // Both ratios are 4, so the two block sizes must give the same beta.
    EXPECT_NEAR (ks::kaiserBeta (5760.0 / 1440.0), 5.735618, 1e-6);
    EXPECT_NEAR (ks::kaiserBeta (5292.0 / 1323.0), 5.735618, 1e-6);
    EXPECT_DOUBLE_EQ (ks::besselI0 (0.0), 1.0);
    EXPECT_NEAR (ks::besselI0 (2.0), 2.2795853, 1e-4); // truncated series, within its last term

    auto s = renderStft();
    EXPECT_EQ (s.analysisOffset, 2879u);
    EXPECT_EQ (s.synthesisOffset, 2879u);
    EXPECT_EQ (s.historyLength, 5760u + 1440u + 1u);
    // The two halves mirror around the peak: index 2879 - k equals 2879 + k.
    for (int k = 1; k < 2879; k += 97)
        EXPECT_NEAR (s.synthesisWindow[(size_t) (2879 - k)], s.synthesisWindow[(size_t) (2879 + k)], 1e-6);
    // The window is applied twice, in analysis and synthesis, so its squares at four places 1440
    // apart must sum to 1.
    for (size_t i = 0; i < 1440; ++i)
    {
        double sum = 0.0;
        for (size_t k = 0; k < 4; ++k)
            sum += (double) s.synthesisWindow[i + 1440 * k] * s.synthesisWindow[i + 1440 * k];
        ASSERT_NEAR (sum, 1.0, 2e-6) << "residue " << i;
    }
    EXPECT_EQ (s.analysisWindow, s.synthesisWindow);
}

TEST (Stft, ResetPrimesTheWindowProductSum)
{
    auto s = renderStft();
    EXPECT_EQ (s.outputReadPos, 1440u);
    EXPECT_EQ (s.inputWritePos, 5760u);
    const float n = 6144.0f;
    for (size_t i = 0; i < 1440; ++i)
        ASSERT_EQ (s.windowProductSum[i], 1e-30f);
    for (size_t i = 1440; i < 5760; ++i)
    {
        double folded = 0.0;
        // Sums the window products from i onwards: i = 1440 takes 1440, 2880 and 4320, while i =
        // 4320 takes only itself.
        for (size_t j = i; j < 5760; j += 1440)
            folded += (double) s.synthesisWindow[j] * s.synthesisWindow[j] * n;
        ASSERT_NEAR (s.windowProductSum[i], 0.1 * folded + 1e-30, 1e-3) << i;
    }

    // One block every interval: the sum at the positions read next settles at N.
    for (int block = 0; block < 8; ++block)
    {
        s.addWindowProduct();
        // From block 3 on, four added blocks cover the positions read next, and the primed 0.1
        // share has moved out.
        if (block >= 3)
        {
            for (uint64_t i = 0; i < 1440; ++i)
                ASSERT_NEAR (s.windowProductSum[(s.outputReadPos + i) % 5760], n, n * 1e-5) << block << " " << i;
        }
        s.moveOutput (1440);
    }
}

// Unchanged spectra reproduce the input, block - interval samples late, for both channels.
TEST (Stft, AnalysisThenSynthesisReconstructs)
{
    auto s = renderStft (2);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    const uint64_t hop = 1440, blocks = 12;
    std::vector<float> x[2];
    for (auto& v : x)
    {
        v.resize (hop * blocks);
        for (auto& e : v)
            e = d (rng);
    }
    std::vector<float> y[2];
    for (auto& v : y)
        v.resize (hop * blocks);
    for (uint64_t k = 0; k < blocks; ++k)
    {
        for (uint64_t c = 0; c < 2; ++c)
            s.writeInput (c, hop, x[c].data() + k * hop);
        // The input position is shared by the channels, so both must be written before it
        // advances.
        s.advanceInput (hop);
        for (uint64_t c = 0; c < 2; ++c)
            s.analyse (c, 0);
        for (uint64_t c = 0; c < 2; ++c)
            s.synthesise (c);
        for (uint64_t c = 0; c < 2; ++c)
            s.readOutput (c, 0, hop, y[c].data() + k * hop);
        s.moveOutput (hop);
    }
    const uint64_t delay = 5760 - hop;
    // Starts at output 5760, which is compared with input 5760 - 4320 = 1440; the start-up before
    // it is left out.
    for (uint64_t c = 0; c < 2; ++c)
        for (uint64_t i = 4 * hop; i < hop * blocks; ++i)
            ASSERT_NEAR (y[c][i], x[c][i - delay], 2e-5) << "channel " << c << " sample " << i;
}
