/*
 * Compresses the bass in place, sample by sample, with a high-passed side-chain steering a gain
 * held in dB. prepare must come first, as it fixes the coefficients for the rate. process then
 * follows the amount ramp, recomputes the curve when the amount moves, smooths the gain towards
 * the curve's target and adds make-up from its slow average.
 */
#include "plugins/amp/BassCompressor.h"

#include <algorithm>
#include <cmath>

namespace
{
float smoothingCoefficient (double seconds, double fs) { return (float) (1.0 - std::exp (-1.0 / (seconds * fs))); }
} // namespace

void BassCompressor::prepare (double hostRate)
{
    fs = hostRate;
    amountRamp.length = std::max (1, (int) std::floor (0.05 * fs));
    amountRamp.snap (0.0f);
    // Outside the 0 to 1 range, so the next sample calls setAmount and the attack is recomputed
    // for the new rate.
    lastAmount = -1.0f;

    releaseStateCoefficient = smoothingCoefficient (2.0, fs);
    makeupCoefficient = smoothingCoefficient (0.6, fs);
    levelCoefficient = smoothingCoefficient (0.05, fs);
    designHighPass (sidechain.c, fs, 40.0, 0.707);

    clearState();
}

void BassCompressor::clearState() noexcept
{
    gainDb = releaseState = makeupState = level = minGainDb = 0.0f;
    sidechain.reset();
}

void BassCompressor::setAmount (float c) noexcept
{
    lastAmount = c;
    const float open = 1.0f - c;
    // At c = 0.5 this gives -25 dB, with ratio 2.95, knee 9 dB and a 8 ms attack.
    thresholdDb = -10.0f - 20.0f * (1.0f - open * open);
    ratio = 1.6f + 5.4f * c * c;
    kneeDb = 12.0f - 6.0f * c;
    attackCoefficient = smoothingCoefficient (0.012 - 0.008 * c, fs);
}

float BassCompressor::computeTarget (float overDb, float k, float ratioValue) noexcept
{
    const float slope = 1.0f / ratioValue - 1.0f;
    float target;
    if (overDb <= -k * 0.5f)
        target = 0.0f;
    else if (overDb < k * 0.5f)
    {
        // The parabola meets both neighbours: 0 at -k/2 and slope * k/2 at +k/2.
        const float o = overDb + k * 0.5f;
        target = slope * o * o / (2.0f * k);
    }
    else
        target = slope * overDb;
    return std::max (target, floorDb);
}

void BassCompressor::process (float* x, int n) noexcept
{
    minGainDb = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float c = amountRamp.advance();
        if (c != lastAmount)
            setAmount (c);

        if (c <= 0.0f)
        {
            // At rest the compressor holds no state.
            if (gainDb != 0.0f || makeupState != 0.0f)
                clearState();
            continue;
        }

        const float s = std::abs (sidechain.process (x[i]));
        const float over = 20.0f * std::log10 (s + 1e-9f) - thresholdDb;
        const float target = computeTarget (over, kneeDb, ratio);

        if (gainDb > target)
            gainDb += (target - gainDb) * attackCoefficient;
        else
            gainDb += (target - gainDb)
                      * (1.0f - std::exp (-1.0f / ((releaseState * releaseState + 0.08f) * (float) fs)));

        level += (s - level) * levelCoefficient;
        // Sustained reduction of 6 dB or more drives this towards 1, stretching the release time
        // constant from 0.08 to 1.08 s.
        releaseState += (std::min (-gainDb / 6.0f, 1.0f) - releaseState) * releaseStateCoefficient;

        // In quiet passages the make-up holds instead of drifting back to zero.
        if (20.0f * std::log10 (level + 1e-9f) > thresholdDb - 20.0f)
            makeupState += (gainDb - makeupState) * makeupCoefficient;

        const float makeup = std::min (-0.9f * makeupState, 15.0f);
        // The gain fades in over the first 5 % of the amount, avoiding a jump where the c <= 0
        // bypass ends.
        x[i] *= std::pow (10.0f, 0.05f * (gainDb + makeup) * std::min (20.0f * c, 1.0f));
        minGainDb = std::min (minGainDb, gainDb);
    }
}
