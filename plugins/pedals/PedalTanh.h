#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

// tanh for the drive's shapers, which run it up to four times per sample and channel at four times the
// host rate: the library's tanhf goes through expm1f and dominated the pedal board's cost. A branch-free
// odd rational fit on a clamped range, within a few parts in 1e7 of tanh; a zero input gives zero.
inline float pedalTanh (float x) noexcept
{
    const auto c = std::clamp (x, -7.90531110763549805f, 7.90531110763549805f);
    const auto x2 = c * c;
    auto p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    p *= c;
    auto q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return std::fabs (x) < 0.0004f ? x : p / q;
}

// pedalTanh over a whole buffer in place, four samples at a time where the compiler has vector types: the
// same operations in the same order as the scalar form, so the results are identical.
inline void pedalTanhInPlace (float* x, int n) noexcept
{
    int i = 0;
#if defined(__GNUC__)
    using Float4 = float __attribute__ ((vector_size (16)));
    const auto splat = [] (float v) noexcept { return Float4 { v, v, v, v }; };
    const auto lo = splat (-7.90531110763549805f), hi = splat (7.90531110763549805f);
    const auto small = splat (0.0004f), minusSmall = splat (-0.0004f);
    for (; i + 4 <= n; i += 4)
    {
        Float4 v;
        std::memcpy (&v, x + i, sizeof (v));
        auto c = v < lo ? lo : v;
        c = hi < c ? hi : c;
        const auto x2 = c * c;
        auto p = splat (-2.76076847742355e-16f);
        p = p * x2 + 2.00018790482477e-13f;
        p = p * x2 - 8.60467152213735e-11f;
        p = p * x2 + 5.12229709037114e-08f;
        p = p * x2 + 1.48572235717979e-05f;
        p = p * x2 + 6.37261928875436e-04f;
        p = p * x2 + 4.89352455891786e-03f;
        p *= c;
        auto q = splat (1.19825839466702e-06f);
        q = q * x2 + 1.18534705686654e-04f;
        q = q * x2 + 2.26843463243900e-03f;
        q = q * x2 + 4.89352518554385e-03f;
        const auto r = p / q;
        const auto y = (v < small && v > minusSmall) ? v : r;
        std::memcpy (x + i, &y, sizeof (y));
    }
#endif
    for (; i < n; ++i)
        x[i] = pedalTanh (x[i]);
}
