#pragma once

#include <cstddef>
#include <vector>

// A circular buffer of a power-of-two length; positions wrap with the mask.
struct PedalDelayLine
{
    std::vector<float> samples;
    int mask = 0;
    int writePosition = 0;

    // The smallest power of two greater than 3 + floor(seconds x sampleRate), all zeros.
    void allocate (double seconds, double sampleRate);
    static int lengthFor (double seconds, double sampleRate) noexcept;

    void clear() noexcept;

    void write (float value) noexcept
    {
        samples[static_cast<std::size_t> (writePosition)] = value;
        writePosition = (writePosition + 1) & mask;
    }

    float at (int index) const noexcept { return samples[static_cast<std::size_t> (index & mask)]; }

    // Four-point Catmull-Rom read at a fractional position.
    float readCubic (double position) const noexcept;
    // Straight-line read at a fractional position.
    float readLinear (double position) const noexcept;
};
