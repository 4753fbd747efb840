#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

namespace ks
{
// Polyphase windowed-sinc sample-rate conversion, run on up to 8 threads.

// Output length for n source samples: max(16, floor(n / (sourceRate / destinationRate)) - 4).
int64_t resampledLength (int64_t numSourceSamples, double sourceRate, double destinationRate) noexcept;

// Zero samples the converter needs on each side of a source of numSourceSamples (its padded margin).
int resamplerMargin (int64_t numSourceSamples, double sourceRate, double destinationRate) noexcept;

// Fills destination (resized to source channels x resampledLength) with source at destinationRate.
// False, with destination cleared, when the threads could not be started.
bool resample (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
               double sourceRate, double destinationRate);

// The same from input already padded in place: padded[c] points at the first source sample of channel
// c, with at least resamplerMargin() readable zeros before it and after its numSamples samples. This
// saves the padded copy of a whole song.
bool resamplePadded (const float* const* padded, int numChannels, int numSamples, double sourceRate,
                     double destinationRate, juce::AudioBuffer<float>& destination);
} // namespace ks
