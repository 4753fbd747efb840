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

    // The same for a shaper whose bias is 0, as the power stage's is. The division is done as a reciprocal
    // taken while the square root runs, so that it leaves the sample-to-sample chain of the power stage's
    // sag; the quotient can differ from a true division in the last bit of the double, which the rounding
    // to float almost always hides.
    inline float processUnbiased (float x) noexcept
    {
        const double a = (double) x;
        const double Fa = std::sqrt (1.0 + a * a);
        const double step = a - x1;
        const double inverse = 1.0 / step;
        const double y = std::abs (step) > 1e-7 ? (Fa - F1) * inverse : clip ((x1 + a) * 0.5);
        x1 = a;
        F1 = Fa;
        return (float) y;
    }

    static inline double clip (double v) noexcept { return v / std::sqrt (1.0 + v * v); }
};
