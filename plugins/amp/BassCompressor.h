#pragma once

#include "plugins/amp/AmpFilters.h"
#include "plugins/amp/LinearRamp.h"

// The bass amp's one-knob compressor: one amount (0 to 1) sets threshold, ratio, knee and attack; the
// release lengthens under sustained reduction; make-up gives back 90 % of the average reduction.
class BassCompressor
{
public:
    void prepare (double hostRate);

    // Clears the envelope, the make-up and the meter; the amount ramp is left alone.
    void clearState() noexcept;

    // In place, n at most one chunk.
    void process (float* x, int n) noexcept;

    // The static curve: the gain change in dB for a side-chain level `overDb` above the threshold.
    static float computeTarget (float overDb, float kneeDb, float ratio) noexcept;

    static constexpr float floorDb = -18.0f;

    LinearRamp amountRamp;
    float thresholdDb = 0.0f, ratio = 1.0f, kneeDb = 0.0f, attackCoefficient = 1.0f;
    float gainDb = 0.0f;
    float releaseState = 0.0f;
    float makeupState = 0.0f;
    float level = 0.0f;
    float minGainDb = 0.0f; // meter: lowest gain change of the last chunk

private:
    void setAmount (float c) noexcept;

    double fs = 48000.0;
    float lastAmount = -1.0f;
    float releaseStateCoefficient = 0.0f, makeupCoefficient = 0.0f, levelCoefficient = 0.0f;
    Biquad sidechain;
};
