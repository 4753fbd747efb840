/*
 * Processes a flanger, chorus or phaser in place for up to two channels. processSamples advances
 * the pedal's fade and calls process for each sample, which makes a wet signal in the current
 * mode, mixes it with the dry one and moves the shared LFO phase. prepare has to run first, as it
 * allocates the delay lines.
 */
#include "plugins/pedals/ModulationPedal.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 2.0 * 3.14159265358979323846;
}

// A triangle sweep, 1 at p = 0 and 0 at p = 0.5. At full depth the delay runs from 0.3 to 6.3 ms.
double ModulationPedal::flangerDelay (double p, float d, double rate) noexcept
{
    const auto tri = 2.0 * std::abs (p - std::floor (p) - 0.5);
    return (0.0003 + tri * (0.0004 + 0.0056 * d)) * rate;
}

double ModulationPedal::chorusDelay (double p, float d, double rate) noexcept
{
    const auto s = 0.5 + 0.5 * std::sin (twoPi * p);
    return (0.007 + s * (0.0006 + 0.0084 * d)) * rate;
}

double ModulationPedal::phaserCorner (double p, float d, double rate) noexcept
{
    return phaserCornerFast (p, std::log (3.0f + 12.0f * d), rate);
}

double ModulationPedal::phaserCornerFast (double p, float logSweep, double rate) noexcept
{
    // Single precision: this runs per sample and channel, and float is plenty for a corner frequency.
    const auto s = 0.5f + 0.5f * std::sin (static_cast<float> (twoPi * (p - std::floor (p))));
    // Sweeps from 200 Hz to 200 x (3 + 12 x depth), so up to 1800 Hz at depth 0.5. The cap at 0.4
    // of the rate keeps the angle in process below a quarter turn, where its tangent is finite.
    return std::min (0.4 * rate, 200.0 * static_cast<double> (std::exp (s * logSweep)));
}

void ModulationPedal::prepare (double rate)
{
    sampleRate = rate;
    // 30 ms leaves room above the longest delay read, the chorus's 16 ms at full depth.
    for (auto& line : lines)
        line.allocate (0.03, rate);
    modeFadeStep = static_cast<float> (1.0 / (0.01 * rate));
    reset();
}

void ModulationPedal::reset() noexcept
{
    for (auto& line : lines)
        line.clear();
    for (auto& states : allPass)
        states.fill (0.0f);
    phaserFeedback.fill (0.0f);
    warmUp = 0.0f;
    phase = 0.0;
}

void ModulationPedal::process (float* const* channels, int numChannels, int index, float fade) noexcept
{
    // A mode switches only at zero gain: the old one fades out over 10 ms, its state is emptied,
    // and the new one fades in.
    if (requestedMode != currentMode && modeFade <= 0.0f)
    {
        currentMode = requestedMode;
        reset();
    }

    modeFade = currentMode == requestedMode ? std::min (modeFade + modeFadeStep, 1.0f)
                                            : std::max (modeFade - modeFadeStep, 0.0f);
    // Counts samples since the last reset. Flanger and chorus stay dry until the read point
    // reaches written samples, then ramp in over 5 ms to avoid a click: at 48 kHz a delay of 336
    // samples opens at 336 and is full at 576.
    warmUp = std::min (warmUp + 1.0f, 1000000.0f);
    const auto e = modeFade * fade;
    const auto rampLength = 0.005 * sampleRate;
    if (currentMode == phaser && depth != logSweepDepth)
    {
        logSweepDepth = depth;
        logSweep = std::log (3.0f + 12.0f * depth);
    }

    for (int k = 0; k < std::min (numChannels, 2); ++k)
    {
        auto& x = channels[k][index];
        const auto dry = x;
        const auto p = channelPhase (k);
        auto& line = lines[static_cast<size_t> (k)];
        float wet = 0.0f;

        if (currentMode == flanger)
        {
            const auto delay = flangerDelay (p, depth, sampleRate);
            const auto ramp = static_cast<float> (std::clamp ((warmUp - delay) / rampLength, 0.0, 1.0));
            wet = ramp * line.readCubic (line.writePosition - delay);
            auto v = dry + (0.35f + 0.5f * depth) * wet;
            if (std::fabs (v) > 1.0f)
                v = std::tanh (v);
            line.write (v);
        }
        else if (currentMode == chorus)
        {
            line.write (dry);
            const auto delay = chorusDelay (p, depth, sampleRate);
            const auto ramp = static_cast<float> (std::clamp ((warmUp - delay) / rampLength, 0.0, 1.0));
            wet = ramp * line.readCubic (line.writePosition - delay);
        }
        else
        {
            // tan as sin / cos: the library's tanf costs about as much as the rest of the phaser.
            const auto w = static_cast<float> (3.14159265358979323846 * phaserCornerFast (p, logSweep, sampleRate) / sampleRate);
            const auto g = std::sin (w) / std::cos (w);
            const auto a = (g - 1.0f) / (g + 1.0f);
            auto v = dry + (0.1f + 0.6f * depth) * phaserFeedback[static_cast<size_t> (k)];
            if (std::fabs (v) > 1.0f)
                v = std::tanh (v);
            // Six first-order all-pass stages in series shift phase but not level; the notches
            // appear when the dry signal is added below.
            for (auto& z : allPass[static_cast<size_t> (k)])
            {
                const auto y = a * v + z;
                z = v - a * y;
                v = y;
            }
            phaserFeedback[static_cast<size_t> (k)] = v;
            wet = v;
        }

        // e = 0 gives exactly the dry sample, and e = 1 gives 0.7 x (dry + wet).
        x = dry + ((dry + wet) * 0.7f - dry) * e;
    }

    phase += phaseIncrement;
    if (phase >= 1.0)
        phase -= 1.0;
}

void ModulationPedal::processSamples (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        fade.advance();
        process (channels, numChannels, i, fade.value);
    }
}
