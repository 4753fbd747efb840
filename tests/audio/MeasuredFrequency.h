#pragma once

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
} // namespace ks::test
