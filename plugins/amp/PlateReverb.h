#pragma once

#include "plugins/amp/AmpFilters.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// The guitar amp's room: a plate-style reverb with pre-delay, four input diffusers and a figure-eight
// tank of two cross-fed halves; the stereo output is tapped from inside the tank. Lengths are given at
// 29761 Hz and scaled to the host rate.
class PlateReverb
{
public:
    struct DelayLine
    {
        std::vector<float> buffer;
        int write = 0;
        int size = 0;

        void allocate (int n)
        {
            buffer.assign ((std::size_t) n, 0.0f);
            size = n;
            write = 0;
        }

        inline float behind (int t) const noexcept
        {
            int i = write - t;
            if (i < 0)
                i += size;
            return buffer[(std::size_t) i];
        }

        // The index t behind the write position as it will be k pushes from now (k - t > -size).
        inline int indexAhead (int k, int t) const noexcept
        {
            int i = write + k - t;
            if (i < 0)
                i += size;
            else if (i >= size)
                i -= size;
            return i;
        }

        // n values from indexAhead (k, t) on, in order, into out (n at most size).
        inline void read (int k, int t, float* out, int n) const noexcept
        {
            const int first = indexAhead (k, t);
            const int m = std::min (n, size - first);
            const float* b = buffer.data();
            for (int i = 0; i < m; ++i)
                out[i] = b[first + i];
            for (int i = m; i < n; ++i)
                out[i] = b[i - m];
        }

        // The same, adding (sign > 0) or subtracting each value from out.
        template <int sign>
        inline void accumulate (int k, int t, float* out, int n) const noexcept
        {
            const int first = indexAhead (k, t);
            const int m = std::min (n, size - first);
            const float* b = buffer.data();
            for (int i = 0; i < m; ++i)
                out[i] = sign > 0 ? out[i] + b[first + i] : out[i] - b[first + i];
            for (int i = m; i < n; ++i)
                out[i] = sign > 0 ? out[i] + b[i - m] : out[i] - b[i - m];
        }

        // n pushes at once (n at most size).
        inline void pushRun (const float* v, int n) noexcept
        {
            const int m = std::min (n, size - write);
            float* b = buffer.data();
            for (int i = 0; i < m; ++i)
                b[write + i] = v[i];
            for (int i = m; i < n; ++i)
                b[i - m] = v[i];
            write += n;
            if (write >= size)
                write -= size;
        }

        inline void push (float v) noexcept
        {
            buffer[(std::size_t) write] = v;
            if (++write == size)
                write = 0;
        }
    };

    // A line used as an all-pass with a fractional, changing delay.
    struct ModulatedAllpass
    {
        DelayLine line;

        inline float process (float x, float delay, float g) noexcept
        {
            const float d = delay < 1.0f ? 1.0f : (delay > (float) (line.size - 2) ? (float) (line.size - 2) : delay);
            const int whole = (int) d;
            float e = line.behind (whole);
            e += (line.behind (whole + 1) - e) * (d - (float) whole);
            const float w = x + g * e;
            line.push (w);
            return e - g * w;
        }
    };

    PlateReverb();

    void prepare (double hostRate);
    void clear() noexcept;

    struct Output
    {
        float left, right;
    };
    Output process (float x) noexcept;

    // The same as process over a run of samples: in[i] gives left[i] and right[i]. in may be one of the
    // outputs.
    void processBlock (const float* in, float* left, float* right, int n) noexcept;

    // The longest run processBlock takes stage by stage; longer runs go sample by sample.
    static constexpr int maxRun = 64;

    // Tank feedback; 0.5 until the amp channel sets it.
    float decay = 0.5f;

    // Lengths in samples at the prepared rate, for the channel's tests and tuning.
    int preDelay = 0;
    int diffuserLength[4] {};
    int modulatedNominal[2] {};
    int tankDelayLength[4] {}; // left 1, left 2, right 1, right 2
    int tankAllpassLength[2] {};
    int tap[14] {};
    float excursion = 0.0f;

private:
    double fs = 48000.0;

    DelayLine preDelayLine;
    DelayLine diffusers[4];
    ModulatedAllpass leftModulated, rightModulated;
    DelayLine leftDelay1, leftDelay2, rightDelay1, rightDelay2;
    DelayLine leftTankAllpass, rightTankAllpass;

    float phase = 0.0f, phaseIncrement = 0.0f;

    // True when every feedback path between the lines is longer than maxRun, so that a run can go line
    // by line: the tank's cross-feed and the taps only reach samples from before the run.
    bool runsByLine = false;
    float leftTankOut = 0.0f, rightTankOut = 0.0f;

    Biquad inputHighPass, leftOutputHighPass, rightOutputHighPass;
    OnePole bandwidth, leftDamping, rightDamping;
};
