/*
 * Compresses the channels in place: the loudest channel's level sets one gain reduction, smoothed
 * by attack and release, and the same gain goes to every channel, which keeps the stereo balance.
 */
#include "plugins/pedals/PedalCompressor.h"

#include <cmath>

void PedalCompressor::prepare (double rate) noexcept
{
    sampleRate = rate;
    attack = static_cast<float> (std::exp (-1.0 / (0.004 * rate)));
    release = static_cast<float> (std::exp (-1.0 / (0.15 * rate)));
    envelope = 0.0f;
}

// A soft knee 6 dB wide. With ratio 4 the slope is 0.75: 9 dB over gives 6.75 dB, 0 gives 0.56,
// and at +3 both formulas give 2.25, so the curve has no step.
float PedalCompressor::reductionFor (float over) const noexcept
{
    const auto slope = 1.0f - 1.0f / ratio;
    if (over > 3.0f)
        return slope * over;
    if (over > -3.0f)
        return slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
    return 0.0f;
}

void PedalCompressor::process (float* const* channels, int numChannels, int index, float fade) noexcept
{
    float peak = 0.0f;
    for (int k = 0; k < numChannels; ++k)
        peak = std::fmax (peak, std::fabs (channels[k][index]));

    // The small offset keeps the logarithm finite on silence, at -120 dB.
    const auto over = 20.0f * std::log10 (peak + 0.000001f) - threshold;
    const auto r = reductionFor (over);
    envelope = r + (envelope - r) * (r > envelope ? attack : release);

    // 10^(dB / 20), as an exponential: cheaper than pow once per sample.
    const auto gain = std::exp ((makeUp - envelope) * 0.11512925464970229f);
    const auto g = 1.0f + (gain - 1.0f) * fade;
    for (int k = 0; k < numChannels; ++k)
        channels[k][index] *= g;
}

void PedalCompressor::processSamples (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        fade.advance();
        process (channels, numChannels, i, fade.value);
    }
}
