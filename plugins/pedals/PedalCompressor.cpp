#include "plugins/pedals/PedalCompressor.h"

#include <cmath>

void PedalCompressor::prepare (double rate) noexcept
{
    sampleRate = rate;
    attack = static_cast<float> (std::exp (-1.0 / (0.004 * rate)));
    release = static_cast<float> (std::exp (-1.0 / (0.15 * rate)));
    envelope = 0.0f;
}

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

    const auto over = 20.0f * std::log10 (peak + 0.000001f) - threshold;
    const auto r = reductionFor (over);
    envelope = r + (envelope - r) * (r > envelope ? attack : release);

    const auto gain = std::pow (10.0f, (makeUp - envelope) / 20.0f);
    const auto g = 1.0f + (gain - 1.0f) * fade;
    for (int k = 0; k < numChannels; ++k)
        channels[k][index] *= g;
}
