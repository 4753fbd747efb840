#pragma once

#include "plugins/amp/AmpFilters.h"

#include <cmath>
#include <complex>

namespace amptest
{
constexpr double pi = 3.14159265358979323846;

// |H| of a biquad at frequency f.
inline double magnitudeAt (const BiquadCoefficients& c, double fs, double f)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto z2 = z1 * z1;
    const auto num = (double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2;
    const auto den = 1.0 + (double) c.a1 * z1 + (double) c.a2 * z2;
    return std::abs (num / den);
}

inline double db (double gain) { return 20.0 * std::log10 (gain); }

// Amplitude of frequency f in x (a single-bin DFT over whole periods).
inline double amplitudeOf (const float* x, int n, double fs, double f)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * std::polar (1.0, -2.0 * pi * f * i / fs);
    return 2.0 * std::abs (sum) / n;
}
} // namespace amptest
