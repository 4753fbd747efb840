#pragma once

#include "plugins/pedals/FennockProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace ks::test
{
// A play head that reports a fixed tempo, or none.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

// Switches the four pedals (compressor, drive, modulation, delay) as given.
inline void setPedals (FennockProcessor& p, bool comp, bool drive, bool mod, bool delay)
{
    p.setParameterValue ("comp_on", comp ? 1.0f : 0.0f);
    p.setParameterValue ("drive_on", drive ? 1.0f : 0.0f);
    p.setParameterValue ("chorus_on", mod ? 1.0f : 0.0f);
    p.setParameterValue ("delay_on", delay ? 1.0f : 0.0f);
}

inline std::unique_ptr<FennockProcessor> makePrepared (double rate, int block, bool comp, bool drive, bool mod, bool delay)
{
    auto p = std::make_unique<FennockProcessor>();
    setPedals (*p, comp, drive, mod, delay);
    p->prepareToPlay (rate, block);
    return p;
}

// Deterministic white noise in -amplitude..amplitude.
inline std::vector<float> noise (int length, float amplitude, int seed = 1)
{
    juce::Random random (seed);
    std::vector<float> v (static_cast<size_t> (length));
    for (auto& x : v)
        x = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
    return v;
}

// Runs a stereo signal (the same on both channels unless `right` is given) through the processor in blocks.
inline void processInBlocks (juce::AudioProcessor& p, std::vector<float>& left, std::vector<float>& right, int blockSize,
                             juce::AudioBuffer<float>& scratch)
{
    juce::MidiBuffer midi;
    const auto length = static_cast<int> (left.size());
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        scratch.setSize (2, n, false, false, true);
        scratch.copyFrom (0, 0, left.data() + start, n);
        scratch.copyFrom (1, 0, right.data() + start, n);
        p.processBlock (scratch, midi);
        std::copy (scratch.getReadPointer (0), scratch.getReadPointer (0) + n, left.begin() + start);
        std::copy (scratch.getReadPointer (1), scratch.getReadPointer (1) + n, right.begin() + start);
    }
}
} // namespace ks::test
