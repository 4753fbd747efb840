#pragma once

#include <cmath>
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

    // Four-point Catmull-Rom read at a fractional position. Inline: it runs per sample and channel.
    float readCubic (double position) const noexcept
    {
        const auto floorPos = std::floor (position);
        const auto j = static_cast<int> (floorPos);
        const auto t = static_cast<float> (position - floorPos);
        const auto y0 = at (j - 1), y1 = at (j), y2 = at (j + 1), y3 = at (j + 2);
        const auto k1 = 0.5f * (y2 - y0);
        const auto k2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const auto k3 = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
        return ((k3 * t + k2) * t + k1) * t + y1;
    }

    // Straight-line read at a fractional position.
    float readLinear (double position) const noexcept
    {
        const auto floorPos = std::floor (position);
        const auto j = static_cast<int> (floorPos);
        const auto t = static_cast<float> (position - floorPos);
        const auto a = at (j);
        return a + (at (j + 1) - a) * t;
    }
};
