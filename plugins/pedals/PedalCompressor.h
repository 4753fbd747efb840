#pragma once

#include "plugins/pedals/PedalFade.h"

// Feed-forward compressor with a 6 dB soft knee; one sustain control sets threshold, ratio and make-up.
struct PedalCompressor
{
    double sampleRate = 44100.0;
    float attack = 0.0f;
    float release = 0.0f;
    float threshold = -20.0f; // dB
    float ratio = 4.0f;
    float makeUp = 0.0f;      // dB
    float envelope = 0.0f;    // smoothed gain reduction, dB

    void prepare (double rate) noexcept;

    // The static gain reduction in dB for a level this far above the threshold.
    float reductionFor (float over) const noexcept;

    // Compresses sample `index` of every channel, blended with the dry sample by `fade`.
    void process (float* const* channels, int numChannels, int index, float fade) noexcept;
    // `process` for every sample of a block, advancing the pedal's fade before each.
    void processSamples (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept;
};
