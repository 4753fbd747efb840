/*
 * Runs up to two channels through delay lines whose repeats pass a low-pass and a high-pass before
 * they are fed back. prepare sizes the lines and sets the rate-dependent values, then process runs
 * per block. Old repeats are wiped at once by clear, or in shares by beginClear, continueClear and
 * finishClear, which hand the work on through clearCursor.
 */
#include "plugins/pedals/DelayPedal.h"

#include <algorithm>
#include <cmath>

void DelayPedal::prepare (double rate)
{
    sampleRate = rate;
    for (auto& line : lines)
        line.allocate (2.5, rate);
    // The gap to the target shrinks to about 37% in 80 ms, which is 3840 samples at 48 kHz.
    glide = std::exp (-1.0 / (0.08 * rate));
    lowPassCoefficient = OnePoleFilter::coefficientFor (4500.0, rate);
    highPassCoefficient = OnePoleFilter::coefficientFor (90.0, rate);
    clear();
}

void DelayPedal::clear() noexcept
{
    beginClear();
    finishClear();
}

void DelayPedal::beginClear() noexcept
{
    for (auto& f : lowPass)
        f.reset();
    for (auto& f : highPass)
        f.reset();
    currentDelay = targetDelay;
    clearing = true;
    clearCursor = 0;
}

void DelayPedal::continueClear (int samplesPerLine) noexcept
{
    if (! clearing)
        return;
    const auto length = lines[0].samples.size();
    const auto end = std::min (length, clearCursor + static_cast<size_t> (std::max (samplesPerLine, 1)));
    for (auto& line : lines)
        std::fill (line.samples.begin() + static_cast<std::ptrdiff_t> (clearCursor),
                   line.samples.begin() + static_cast<std::ptrdiff_t> (end), 0.0f);
    // Once everything is zeroed the cursor stays at the end, so finishClear finds nothing left to
    // fill.
    clearCursor = end;
    if (clearCursor >= length)
        clearing = false;
}

void DelayPedal::finishClear() noexcept
{
    for (auto& line : lines)
        std::fill (line.samples.begin() + static_cast<std::ptrdiff_t> (std::min (clearCursor, line.samples.size())),
                   line.samples.end(), 0.0f);
    clearing = false;
    clearCursor = 0;
    currentDelay = targetDelay;
}

void DelayPedal::process (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept
{
    const auto c = std::min (numChannels, 2);
    for (int i = 0; i < numSamples; ++i)
    {
        fade.advance();
        const auto v = fade.value;
        currentDelay = targetDelay + (currentDelay - targetDelay) * glide;

        for (int k = 0; k < c; ++k)
        {
            auto& line = lines[static_cast<size_t> (k)];
            auto& x = channels[k][i];
            const auto r = line.readLinear (line.writePosition - currentDelay);
            const auto l = lowPass[static_cast<size_t> (k)].process (r, lowPassCoefficient);
            const auto m = highPass[static_cast<size_t> (k)].process (l, highPassCoefficient);
            // The fade scales only the new input here, so at 0 the repeats already in the line
            // keep circulating while nothing new enters.
            auto q = (l - m) * feedback + v * x;
            // Samples within 1 pass unchanged and louder ones go through tanh, so what is stored
            // stays within -1 to 1.
            if (std::fabs (q) > 1.0f)
                q = std::tanh (q);
            line.write (q);
            x = x + v * mix * r;
        }
    }
}
