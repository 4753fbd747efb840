#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace ks::test
{
// Frequency from a straight-line fit of the upward zero crossings, interpolated between samples;
// 0 when there are fewer than three crossings.
inline double measuredFrequency (const float* x, int from, int to, double rate)
{
    std::vector<double> t;
    for (int i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            t.push_back ((i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]));
    if (t.size() < 3)
        return 0.0;
    const double n = (double) t.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        sx += (double) i;
        sy += t[i];
        sxx += (double) i * (double) i;
        sxy += (double) i * t[i];
    }
    return rate / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
}
// Frequency of a periodic tone near expected, from the lag within 3 % of its period at which samples
// from ... to best match themselves (least squared difference over a fixed span), refined by a parabola.
// Unlike the zero crossings it holds for tones with strong harmonics; 0 when the span is too short.
inline double periodicFrequency (const float* x, int from, int to, double rate, double expected)
{
    const double period = rate / expected;
    const int low = std::max (2, (int) std::floor (period * 0.97)), high = (int) std::ceil (period * 1.03);
    const int span = to - from - high - 1;
    if (span < high / 2)
        return 0.0;
    std::vector<double> d ((size_t) (high - low + 1));
    for (int lag = low; lag <= high; ++lag)
    {
        double s = 0.0;
        for (int i = from; i < from + span; ++i)
        {
            const double v = (double) x[i] - (double) x[i + lag];
            s += v * v;
        }
        d[(size_t) (lag - low)] = s;
    }
    const size_t best = (size_t) (std::min_element (d.begin() + 1, d.end() - 1) - d.begin());
    const double a = d[best - 1], b = d[best], c = d[best + 1], den = a - 2.0 * b + c;
    const double lag = (double) low + (double) best + (den > 0.0 ? 0.5 * (a - c) / den : 0.0);
    return rate / lag;
}
} // namespace ks::test
