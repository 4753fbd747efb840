#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <utility>
#include <vector>

namespace ks
{
// A recorded take as a plain value (the recorder's Take::Snapshot): what take files and documents deal
// in, without the recorder itself.
struct TakeSnapshot
{
    juce::AudioBuffer<float> audio;  // first recorded sample to the end of the last range, gaps silent
    int64_t offset = 0;              // song position of audio's first sample
    int64_t songLength = 0;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int32_t mode = 0;                // 2 when the take was switched on, else 0
};
} // namespace ks
