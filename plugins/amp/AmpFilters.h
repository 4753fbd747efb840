#pragma once

// The small filter forms the amp, its reverb and its compressor share: a biquad in transposed direct
// form II, a one-pole smoother, and the cookbook designers that compute in double and store floats.

struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct Biquad
{
    BiquadCoefficients c;
    float s1 = 0.0f, s2 = 0.0f;

    inline float process (float x) noexcept
    {
        const float y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

// s += (x - s) * a; the high-pass form returns x - s after the step.
struct OnePole
{
    float a = 1.0f;
    float s = 0.0f;

    inline float lowPass (float x) noexcept
    {
        s += (x - s) * a;
        return s;
    }

    // x - s after the step, written as (x - s)(1 - a) to keep the signal path short.
    inline float highPass (float x) noexcept
    {
        const float d = x - s;
        s += d * a;
        return d * (1.0f - a);
    }

    void reset() noexcept { s = 0.0f; }

    // The coefficient for a corner at f Hz, kept below 0.49 of the rate.
    static float coefficientFor (double fs, double f);
};

void designHighPass (BiquadCoefficients& c, double fs, double f, double q);
void designLowPass (BiquadCoefficients& c, double fs, double f, double q);
void designPeak (BiquadCoefficients& c, double fs, double f, double q, double gainDb);
void designLowShelf (BiquadCoefficients& c, double fs, double f, double gainDb);
void designHighShelf (BiquadCoefficients& c, double fs, double f, double gainDb);

struct CabinetRow;
void designCabinetFilters (Biquad* filters, double fs, const CabinetRow* rows);
