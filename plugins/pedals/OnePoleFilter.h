#pragma once

#include <cmath>

// A one-pole low-pass; x minus its output is the matching high-pass.
struct OnePoleFilter
{
    float y = 0.0f;

    static float coefficientFor (double cornerHz, double sampleRate) noexcept
    {
        return static_cast<float> (std::exp (-2.0 * 3.14159265358979323846 * cornerHz / sampleRate));
    }

    float process (float x, float a) noexcept
    {
        y = (y - x) * a + x;
        return y;
    }

    void reset() noexcept { y = 0.0f; }
};
