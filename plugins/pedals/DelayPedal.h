#pragma once

#include "plugins/pedals/OnePoleFilter.h"
#include "plugins/pedals/PedalDelayLine.h"
#include "plugins/pedals/PedalFade.h"

#include <array>

// Echo of up to 2.4 s with band-limited, softly saturated repeats and a gliding delay time.
struct DelayPedal
{
    double sampleRate = 44100.0;
    // Double precision: in float the glide stalls several samples short of a long target.
    double currentDelay = 1000.0; // samples
    float targetDelay = 1000.0f;  // samples
    double glide = 0.999;
    float mix = 0.3f;
    float feedback = 0.3f;
    float lowPassCoefficient = 0.0f;  // 4500 Hz
    float highPassCoefficient = 0.0f; // 90 Hz, used by subtraction
    std::array<PedalDelayLine, 2> lines;
    std::array<OnePoleFilter, 2> lowPass {};
    std::array<OnePoleFilter, 2> highPass {};
    bool clearing = false;
    size_t clearCursor = 0;

    void prepare (double rate);
    void clear() noexcept;

    // Clearing spread over the blocks in which the pedal is silent, so that no one block pays for the
    // whole line: begin, then continue a share per block; finish before the pedal sounds again.
    void beginClear() noexcept;
    void continueClear (int samplesPerLine) noexcept;
    void finishClear() noexcept;
    bool isClearing() const noexcept { return clearing; }

    // Processes the block in place, advancing the pedal's fade per sample.
    void process (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept;
};
