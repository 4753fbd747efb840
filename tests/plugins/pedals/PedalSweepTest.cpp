// Every pedal and every mode through the same checks, at three rates and many block sizes.

#include "AllocationCounter.h"
#include "PedalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <xmmintrin.h>

namespace
{
// A case gives modes for pedals it leaves off as well; they are still set on the processor.
struct PedalCase
{
    const char* name;
    bool comp, drive, mod, delay;
    int driveMode, modMode;
    bool sync;
};

const PedalCase pedalCases[] = {
    { "Compressor", true, false, false, false, 1, 1, true },
    { "Boost", false, true, false, false, 0, 1, true },
    { "Overdrive", false, true, false, false, 1, 1, true },
    { "Distortion", false, true, false, false, 2, 1, true },
    { "Flanger", false, false, true, false, 1, 0, true },
    { "Chorus", false, false, true, false, 1, 1, true },
    { "Phaser", false, false, true, false, 1, 2, true },
    { "SyncedDelay", false, false, false, true, 1, 1, true },
    { "FreeDelay", false, false, false, true, 1, 1, false },
    { "AllOn", true, true, true, true, 2, 2, true },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PedalCase. Without it a failure would print the struct as raw bytes.
void PrintTo (const PedalCase& c, std::ostream* os) { *os << c.name; }

using Param = std::tuple<PedalCase, double>;

class PedalSweep : public ::testing::TestWithParam<Param>
{
protected:
    // Sets all parameters before prepareToPlay, so the board is prepared with the settings under
    // test. Values are in each parameter's own units, such as 100 for a full delay mix, not scaled
    // to 0..1.
    std::unique_ptr<FennockProcessor> make (int block, bool extreme = false)
    {
        const auto& [c, rate] = GetParam();
        auto p = std::make_unique<FennockProcessor>();
        ks::test::setPedals (*p, c.comp, c.drive, c.mod, c.delay);
        p->setParameterValue ("drive_mode", static_cast<float> (c.driveMode));
        p->setParameterValue ("chorus_mode", static_cast<float> (c.modMode));
        p->setParameterValue ("delay_sync", c.sync ? 1.0f : 0.0f);
        if (extreme)
        {
            for (auto* id : { "comp_sustain", "drive_drive", "drive_tone", "chorus_depth", "delay_repeats" })
                p->setParameterValue (id, 10.0f);
            for (auto* id : { "comp_level", "drive_level" })
                p->setParameterValue (id, 12.0f);
            p->setParameterValue ("delay_mix", 100.0f);
            p->setParameterValue ("chorus_rate", 5.0f);
            p->setParameterValue ("delay_time", 40.0f);
        }
        p->prepareToPlay (rate, block);
        return p;
    }

    int samples (double seconds) const { return static_cast<int> (seconds * std::get<1> (GetParam())); }
};

TEST_P (PedalSweep, SilenceInGivesSilenceOut)
{
    auto p = make (128);
    std::vector<float> l (static_cast<size_t> (samples (0.5))), r (l.size());
    juce::AudioBuffer<float> scratch (2, 128);
    ks::test::processInBlocks (*p, l, r, 128, scratch);
    float peak = 0.0f;
    // processInBlocks writes its output back over l and r, so these are no longer the zeros that
    // went in.
    for (size_t i = 0; i < l.size(); ++i)
        peak = std::max ({ peak, std::fabs (l[i]), std::fabs (r[i]) });
    EXPECT_LT (peak, 1.0e-6f);
}

TEST_P (PedalSweep, HostileInputAtExtremeSettingsStaysFinite)
{
    auto p = make (256, true);
    auto l = ks::test::noise (samples (0.5), 8.0f, 3);
    auto r = ks::test::noise (samples (0.5), 8.0f, 4);
    // 997 shares no factor with the block size of 256, so the spikes land at shifting places
    // within the blocks. They go to the left channel alone.
    for (size_t i = 0; i < l.size(); i += 997)
        l[i] = 1.0e4f; // spikes
    juce::AudioBuffer<float> scratch (2, 256);
    ks::test::processInBlocks (*p, l, r, 256, scratch);
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "sample " << i;
        // The bound is 100 times the largest spike: loud output is allowed, runaway growth is not.
        ASSERT_LT (std::fabs (l[i]), 1.0e6f);
    }
}

TEST_P (PedalSweep, BlockSizeDoesNotChangeTheSoundAndNothingIsAllocated)
{
    const auto input = ks::test::noise (samples (0.25), 0.5f, 7);
    std::vector<float> reference;
    // 128 comes first and becomes the reference for the others.
    for (const int block : { 128, 1, 37, 2048 })
    {
        // Prepared for 512 at most: a 2048 block exercises the drive's chunking.
        auto p = make (std::min (block, 512));
        auto l = input, r = input;
        // The buffer gets its full size before counting starts. Later blocks can only be as long
        // or shorter, as with the last 785 of 11025 samples at a block of 2048, and reuse its
        // memory.
        juce::AudioBuffer<float> scratch (2, block);
        int allocations = 0;
        {
            // The counter lives only around the processing, so neither the setup nor the checks
            // are counted.
            ks::test::AllocationCounter counter;
            ks::test::processInBlocks (*p, l, r, block, scratch);
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0) << "block " << block;
        if (reference.empty())
        {
            reference = l;
            continue;
        }
        float worst = 0.0f;
        for (size_t i = 0; i < l.size(); ++i)
            worst = std::max (worst, std::fabs (l[i] - reference[i]));
        EXPECT_LT (worst, 1.0e-4f) << "block " << block;
    }
}

TEST_P (PedalSweep, TailsDecayWithoutDenormalsAndTheFloatModeIsRestored)
{
    auto p = make (128, true);
    auto l = ks::test::noise (samples (3.0), 0.8f, 9);
    // 0.2 s of noise fills the delay lines and filters, then 2.8 s of silence lets them decay
    // towards zero, where subnormal values would turn up.
    std::fill (l.begin() + samples (0.2), l.end(), 0.0f);
    auto r = l;
    // MXCSR holds the SSE flush-to-zero and denormals-are-zero bits, which belong to the calling
    // thread. A change left behind by processBlock would alter the host's own arithmetic. The
    // whole register is compared, its exception flags included.
    const auto csrBefore = _mm_getcsr();
    juce::AudioBuffer<float> scratch (2, 128);
    ks::test::processInBlocks (*p, l, r, 128, scratch);
    EXPECT_EQ (_mm_getcsr(), csrBefore);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NE (std::fpclassify (l[i]), FP_SUBNORMAL) << "sample " << i;

    // Nor do the recirculating states hold any.
    for (const auto* lines : { &p->delay.lines, &p->modulation.lines })
        for (const auto& line : *lines)
            for (const auto x : line.samples)
                ASSERT_NE (std::fpclassify (x), FP_SUBNORMAL);
    // Filter states are checked apart from the output, since a subnormal kept inside can slow each
    // later sample without ever being heard.
    for (const auto& channel : p->drivePedal.filters)
        for (const auto& f : channel)
            ASSERT_NE (std::fpclassify (f.y), FP_SUBNORMAL);
    for (const auto& states : p->modulation.allPass)
        for (const auto z : states)
            ASSERT_NE (std::fpclassify (z), FP_SUBNORMAL);
}

// Ten cases at three rates give 30 runs of each test above.
INSTANTIATE_TEST_SUITE_P (AllPedals, PedalSweep,
                          ::testing::Combine (::testing::ValuesIn (pedalCases), ::testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& info) {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, and they must be unique. The cast to int drops the decimal
                              // point that to_string writes for a double, giving Chorus_44100.
                              return std::string (std::get<0> (info.param).name) + "_"
                                   + std::to_string (static_cast<int> (std::get<1> (info.param)));
                          });
} // namespace
