/*
 * Sizes and zeroes the circular buffer, keeping its length a power of two so that mask can wrap
 * positions.
 */
#include "plugins/pedals/PedalDelayLine.h"

#include <algorithm>
#include <cmath>

int PedalDelayLine::lengthFor (double seconds, double sampleRate) noexcept
{
    const auto needed = 3 + static_cast<long long> (std::floor (seconds * sampleRate));
    long long length = 1;
    // Equality keeps doubling: 0.5 s at 48000 needs 24003 and gets 32768.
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
