// One set of checks run over all seven amp models through the processor.

#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/TovarinProcessor.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>

// Counts allocations made on the thread that asks for it. The replaced operators pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
// Per thread, so allocations made meanwhile by other threads are not charged to the code under
// test.
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };

// Counts for as long as it lives, on the thread that made it. The total is shared and set to zero
// by the constructor, and the destructor switches counting off, so two counters must not overlap.
struct AllocationCounter
{
    AllocationCounter()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }
    int count() const { return allocationCount.load(); }
};
} // namespace

// Replaces the allocator for the whole test program, not just for this file's tests; the count
// moves only while a counter is alive on the calling thread.
void* operator new (std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    // malloc (0) may return null, which would look like a failure, while operator new must give a
    // valid pointer even for size 0.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[] (std::size_t size) { return operator new (size); }
// The nothrow forms too (the standard library's sorts take their buffers so): else they come from the
// runtime's allocator and reach the free below.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // This form must report failure as null, and an exception leaving a noexcept function would
    // end the program.
    try { return operator new (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new (size); } catch (...) { return nullptr; }
}
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// The compiler may call the sized forms instead of the plain ones, so they too must end in free to
// match the malloc above.
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
// Instrument 1 is the bass, with parameters prefixed b_; 0 is the guitar, with g_.
struct Model
{
    int instrument, model;
};

// GoogleTest builds the test names from this, so each model's name must be unique and hold only
// letters, digits and underscores.
std::string modelName (const testing::TestParamInfo<Model>& info)
{
    return getModelInfo (info.param.instrument, info.param.model).name;
}

class EveryModel : public testing::TestWithParam<Model>
{
protected:
    // A processor set to the model with the given gain; guitar reverb on, bass compressor at 5.
    std::unique_ptr<TovarinProcessor> make (double fs, int maxBlock, float gain = 10.0f)
    {
        auto p = std::make_unique<TovarinProcessor>();
        const auto m = GetParam();
        // The sound is chosen before prepareToPlay, so the processor is prepared with the tested
        // model already selected.
        p->applySound (m.instrument, m.model, gain, 6.0f, m.instrument == 1 ? 5.0f : 3.0f);
        p->prepareToPlay (fs, maxBlock);
        return p;
    }

    static void process (TovarinProcessor& p, juce::AudioBuffer<float>& buffer, int start, int n)
    {
        // The view refers to the caller's samples without copying, so the output replaces the
        // input in buffer. The allocation test counts during this call, so the view and the MIDI
        // buffer must not allocate either.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        juce::MidiBuffer midi;
        p.processBlock (view, midi);
    }
};
} // namespace

TEST_P (EveryModel, SilenceInGivesSilenceOut)
{
    auto p = make (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int block = 0; block < 400; ++block)
    {
        // The previous output was written here, so the input is cleared again for each block. The
        // 400 blocks last about 2.1 s.
        buffer.clear();
        process (*p, buffer, 0, 256);
        ASSERT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f) << block;
        ASSERT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f) << block;
    }
}

TEST_P (EveryModel, FullScaleSweepStaysFiniteAndBounded)
{
    // Lengths on both sides of powers of two, down to a single sample; the longest equals the
    // block size given to prepareToPlay. One round of the eleven adds up to 4180 samples.
    const int blockSizes[] = { 1, 7, 32, 33, 64, 100, 127, 256, 512, 1000, 2048 };
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        auto p = make (fs, 2048);
        const int n = (int) (fs * 0.75);
        juce::AudioBuffer<float> buffer (2, n);
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // An exponential sweep from 20 Hz to 20 kHz at full scale.
            const double f = 20.0 * std::pow (1000.0, (double) i / n);
            // The phase is summed sample by sample because the frequency changes; sine and cosine
            // then give the two channels different signals.
            phase += 2.0 * 3.14159265358979 * f / fs;
            buffer.setSample (0, i, (float) std::sin (phase));
            buffer.setSample (1, i, (float) std::cos (phase));
        }

        int start = 0, k = 0;
        while (start < n)
        {
            const int len = std::min (blockSizes[k++ % std::size (blockSizes)], n - start);
            // k already counts the current block, so the tone drops before the 20th block, at
            // sample 4800, and the volume rises before the 40th, at sample 12777. Both fall inside
            // the shortest sweep of 33075 samples.
            if (k == 20)
                p->setParameterValue (GetParam().instrument == 1 ? "b_tone" : "g_tone", 0.0f);
            if (k == 40)
                p->setParameterValue (GetParam().instrument == 1 ? "b_volume" : "g_volume", 12.0f);
            process (*p, buffer, start, len);
            start += len;
        }

        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v)) << fs << " ch " << ch << " at " << i;
                peak = std::max (peak, std::abs (v));
            }
        // At +12 dB volume a full-scale input may stay loud, but it is bounded.
        EXPECT_LT (peak, 8.0f) << fs;
        // The lower bound keeps a muted output from passing as finite and bounded.
        EXPECT_GT (peak, 0.05f) << fs;
    }
}

TEST_P (EveryModel, ProcessingAllocatesNothing)
{
    auto p = make (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    const auto m = GetParam();
    const juce::String prefix = m.instrument == 1 ? "b_" : "g_";
    int allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, noise (random));

        // Knob moves, a cabinet toggle, a model switch and an instrument switch while processing.
        if (block == 20)
            p->setParameterValue (prefix + "gain", 2.0f);
        if (block == 40)
            p->setParameterValue (prefix + "cab", 0.0f);
        // Always a different model, and one that both instruments have: 0, 1, 2 and 3 become 1, 2,
        // 0 and 1.
        if (block == 60)
            p->setParameterValue (prefix + "model", (float) ((m.model + 1) % 3));
        if (block == 100)
            p->setParameterValue ("instrument", m.instrument == 1 ? 0.0f : 1.0f);

        // Made after the noise and the parameter changes, which may allocate; only the processing
        // call is counted, and the count is read before the counter goes out of scope.
        AllocationCounter counter;
        process (*p, buffer, 0, 512);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST_P (EveryModel, BurstThenSilenceLeavesNoDenormals)
{
    auto p = make (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    // This register holds the flush-to-zero and denormals-are-zero bits, which belong to the
    // calling thread; it is read before the first block and compared after each one.
    const unsigned callerMode = _mm_getcsr();
    int denormalSamples = 0;
    for (int block = 0; block < 3000; ++block) // 8 s
    {
        for (int i = 0; i < 128; ++i)
        {
            // The burst lasts 40 blocks, about 107 ms; the remaining blocks let the tails decay
            // through the range where denormals would appear.
            const float x = block < 40 ? noise (random) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        process (*p, buffer, 0, 128);
        ASSERT_EQ (_mm_getcsr(), callerMode) << "the caller's floating-point mode is restored";
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                denormalSamples += std::fpclassify (buffer.getSample (ch, i)) == FP_SUBNORMAL ? 1 : 0;
    }
    EXPECT_EQ (denormalSamples, 0);

    // Inside the block, denormal input counts as zero: a resting amp stays exactly silent.
    p->reset();
    for (int i = 0; i < 128; ++i)
    {
        // The smallest normal float is about 1.18e-38, so both values are denormal, one of each
        // sign.
        buffer.setSample (0, i, 1e-40f);
        buffer.setSample (1, i, -1e-40f);
    }
    process (*p, buffer, 0, 128);
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);
}

// Each test above runs once per pair: three bass models, then four guitar models.
INSTANTIATE_TEST_SUITE_P (Tovarin, EveryModel,
                          testing::Values (Model { 1, 0 }, Model { 1, 1 }, Model { 1, 2 }, Model { 0, 0 },
                                           Model { 0, 1 }, Model { 0, 2 }, Model { 0, 3 }),
                          modelName);
