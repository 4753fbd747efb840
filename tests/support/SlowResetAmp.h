#pragma once

#include "support/ProbeProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace ks::test
{
// A stand-in amp: a gain of 0.1 whose reset takes 50 ms. blowOnce makes its next block end in one NaN,
// so that the chain asks the message thread to reset it.
class SlowResetAmp final : public ProbeProcessor
{
public:
    SlowResetAmp() : ProbeProcessor ("Slow reset amp") {}

    static constexpr float gain = 0.1f;
    std::atomic<bool> blowOnce { false };
    std::atomic<bool> resetting { false };
    std::atomic<int> resets { 0 };

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (gain);
        if (blowOnce.exchange (false))
            buffer.setSample (0, buffer.getNumSamples() - 1, std::numeric_limits<float>::quiet_NaN());
    }

    void reset() override
    {
        resetting = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        ++resets;
        resetting = false;
    }
};

// What a chunk of a constant input `level` came out as: louder than the amp lets through is the input
// passing raw (or nearly).
inline bool isRawChunk (const juce::AudioBuffer<float>& out, int channels, int samples, float level)
{
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        peak = std::max (peak, out.getMagnitude (c, 0, samples));
    return peak > level * SlowResetAmp::gain * 1.5f;
}
} // namespace ks::test
