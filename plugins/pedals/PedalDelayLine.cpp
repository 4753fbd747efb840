#include "plugins/pedals/PedalDelayLine.h"

#include <algorithm>
#include <cmath>

int PedalDelayLine::lengthFor (double seconds, double sampleRate) noexcept
{
    const auto needed = 3 + static_cast<long long> (std::floor (seconds * sampleRate));
    long long length = 1;
    while (length <= needed)
        length <<= 1;
    return static_cast<int> (length);
}

void PedalDelayLine::allocate (double seconds, double sampleRate)
{
    const auto length = lengthFor (seconds, sampleRate);
    samples.assign (static_cast<size_t> (length), 0.0f);
    mask = length - 1;
    writePosition = 0;
}

void PedalDelayLine::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
}

float PedalDelayLine::readCubic (double position) const noexcept
{
    const auto floorPos = std::floor (position);
    const auto j = static_cast<int> (floorPos);
    const auto t = static_cast<float> (position - floorPos);
    const auto y0 = at (j - 1), y1 = at (j), y2 = at (j + 1), y3 = at (j + 2);
    const auto k1 = 0.5f * (y2 - y0);
    const auto k2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const auto k3 = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
    return ((k3 * t + k2) * t + k1) * t + y1;
}

float PedalDelayLine::readLinear (double position) const noexcept
{
    const auto floorPos = std::floor (position);
    const auto j = static_cast<int> (floorPos);
    const auto t = static_cast<float> (position - floorPos);
    const auto a = at (j);
    return a + (at (j + 1) - a) * t;
}
