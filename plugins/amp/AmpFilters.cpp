/*
 * Turns corner frequencies, Q and decibels into the coefficients that Biquad and OnePole run on.
 * Each biquad designer works out its six terms in double and hands them to store, which scales
 * them and rounds to float. Only coefficients are written, never filter states, so a filter can be
 * redesigned while it runs.
 */
#include "plugins/amp/AmpFilters.h"

#include "plugins/amp/AmpModelRecord.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

void store (BiquadCoefficients& c, double b0, double b1, double b2, double a0, double a1, double a2)
{
    // Dividing by a0 makes the leading feedback term 1, which is why Biquad::process has no a0.
    c.b0 = (float) (b0 / a0);
    c.b1 = (float) (b1 / a0);
    c.b2 = (float) (b2 / a0);
    c.a1 = (float) (a1 / a0);
    c.a2 = (float) (a2 / a0);
}

// Low-pass, peak and high shelf would turn unstable near Nyquist, so they stay below 0.45 of the rate.
double capped (double fs, double f) { return std::min (f, 0.45 * fs); }
} // namespace

float OnePole::coefficientFor (double fs, double f)
{
    // The share of the distance to the input covered in one sample: 12 Hz at 96 kHz gives about
    // 0.000785.
    return (float) (1.0 - std::exp (-twoPi * std::min (f, 0.49 * fs) / fs));
}

// The numerator sums to zero, so a constant input dies away. The frequency is not capped here: the
// caller keeps it below half the rate.
void designHighPass (BiquadCoefficients& c, double fs, double f, double q)
{
    const double w = twoPi * f / fs, cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    store (c, (1.0 + cw) * 0.5, -(1.0 + cw), (1.0 + cw) * 0.5, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void designLowPass (BiquadCoefficients& c, double fs, double f, double q)
{
    const double w = twoPi * capped (fs, f) / fs, cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    store (c, (1.0 - cw) * 0.5, 1.0 - cw, (1.0 - cw) * 0.5, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void designPeak (BiquadCoefficients& c, double fs, double f, double q, double gainDb)
{
    const double w = twoPi * capped (fs, f) / fs, cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    // A is the square root of the linear gain; the centre gets A from the numerator and A from the
    // denominator. For 6 dB, A is about 1.41 and the gain about 2. At 0 dB both sides are equal
    // and the signal passes unchanged.
    const double A = std::pow (10.0, gainDb / 40.0);
    store (c, 1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
}

// The gain is A squared at 0 Hz and falls or rises to 1 at half the rate; designHighShelf is the
// mirror image.
void designLowShelf (BiquadCoefficients& c, double fs, double f, double gainDb)
{
    const double w = twoPi * f / fs, cw = std::cos (w);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double beta = std::sqrt (2.0) * std::sqrt (A) * std::sin (w);
    store (c,
           A * ((A + 1.0) - (A - 1.0) * cw + beta),
           2.0 * A * ((A - 1.0) - (A + 1.0) * cw),
           A * ((A + 1.0) - (A - 1.0) * cw - beta),
           (A + 1.0) + (A - 1.0) * cw + beta,
           -2.0 * ((A - 1.0) + (A + 1.0) * cw),
           (A + 1.0) + (A - 1.0) * cw - beta);
}

void designHighShelf (BiquadCoefficients& c, double fs, double f, double gainDb)
{
    const double w = twoPi * capped (fs, f) / fs, cw = std::cos (w);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double beta = std::sqrt (2.0) * std::sqrt (A) * std::sin (w);
    store (c,
           A * ((A + 1.0) + (A - 1.0) * cw + beta),
           -2.0 * A * ((A - 1.0) + (A + 1.0) * cw),
           A * ((A + 1.0) + (A - 1.0) * cw - beta),
           (A + 1.0) - (A - 1.0) * cw + beta,
           2.0 * ((A - 1.0) - (A + 1.0) * cw),
           (A + 1.0) - (A - 1.0) * cw - beta);
}

void designCabinetFilters (Biquad* filters, double fs, const CabinetRow* rows)
{
    // Both arrays need cabinetRowCount entries. A new filter type must also be added to the test
    // in AmpChannel::loadModel, or its row is designed but never run.
    for (int i = 0; i < cabinetRowCount; ++i)
    {
        const auto& row = rows[i];
        auto& c = filters[i].c;
        switch (row.filterType)
        {
            case 'h': designHighPass (c, fs, row.hz, row.q); break;
            case 'l': designLowPass (c, fs, row.hz, row.q); break;
            case 'p': designPeak (c, fs, row.hz, row.q, row.db); break;
            default: c = BiquadCoefficients{}; break;
        }
    }
}
