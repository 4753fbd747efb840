#pragma once

#include <cmath>

// Soft clipper v / sqrt(1 + v^2) with first-order antiderivative anti-aliasing. The output is shifted by
// the clipper's value at the bias, so that silence in gives silence out.
struct AdaaShaper
{
    double x1 = 0.0; // previous shaper input
    double F1 = 1.0; // antiderivative at x1
    float bias = 0.0f;
    float offset = 0.0f;

    void setBias (float b) noexcept
    {
        bias = b;
        offset = (float) (clip ((double) b));
    }

    void reset() noexcept
    {
        x1 = bias;
        F1 = std::sqrt (1.0 + (double) bias * (double) bias);
    }

    inline float process (float x) noexcept
    {
        const double a = (double) x + (double) bias;
        const double Fa = std::sqrt (1.0 + a * a);
        double y;
        if (std::abs (a - x1) > 1e-7)
            y = (Fa - F1) / (a - x1);
        else
            y = clip ((x1 + a) * 0.5);
        x1 = a;
        F1 = Fa;
        return (float) y - offset;
    }

    static inline double clip (double v) noexcept { return v / std::sqrt (1.0 + v * v); }
};
