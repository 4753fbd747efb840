/*
 * Filters and clips a two-channel copy of the input at a raised rate, then crossfades the result
 * into the channels in place. prepare builds the oversampler and buffers, so it has to run before
 * process. Changed drive, tone or level values take effect at the next updateCoefficients, which
 * process calls by itself only on a mode change. Blocks are split into chunks that fit the
 * buffers, and a mode change waits until modeFade has brought the output down to the dry signal.
 */
#include "plugins/pedals/DrivePedal.h"

#include "plugins/pedals/PedalTanh.h"

#include <algorithm>
#include <cmath>

namespace
{
// Voicing of one mode, with the rows in the order of Mode: lowKeep is the share of the bass below
// lowCut that stays, the caps are upper corner frequencies in Hz, and toneBase times toneSpan to
// the power of tone gives the tone corner.
struct ModeRow
{
    float lowKeep;
    double lowCut, preShaperCap, outputCap, toneBase, toneSpan;
};

constexpr ModeRow modeRows[3] = {
    { 1.0f, 320.0, 20000.0, 20000.0, 1200.0, 15.0 },
    { 0.35f, 320.0, 7000.0, 20000.0, 700.0, 12.0 },
    { 0.6f, 160.0, 5000.0, 7000.0, 600.0, 9.0 },
};

// One row per mode, in dB, at drive steps of 0.1 from 0 to 1.
constexpr float levelTable[3][11] = {
    { 0.2f, -0.3f, -0.8f, -1.4f, -1.8f, -2.3f, -2.7f, -3.0f, -3.3f, -3.6f, -3.7f },
    { -14.1f, -15.3f, -16.3f, -17.2f, -17.8f, -18.3f, -18.7f, -18.9f, -19.0f, -19.0f, -18.9f },
    { -18.6f, -19.3f, -19.7f, -20.0f, -20.1f, -20.1f, -20.0f, -19.8f, -19.6f, -19.4f, -19.1f },
};

int clampMode (int mode) noexcept { return std::clamp (mode, 0, 2); }

float decibelsToGain (float dB) noexcept { return std::pow (10.0f, dB / 20.0f); }
} // namespace

float DrivePedal::levelTableDb (int mode, float driveAmount) noexcept
{
    const auto& row = levelTable[clampMode (mode)];
    const auto x = std::clamp (driveAmount * 10.0f, 0.0f, 10.0f);
    // Index 9 is the last with a right neighbour, so a drive of 1 reaches row[10] through a
    // fraction of 1. Overdrive at 0.25 gives x = 2.5, halfway between -16.3 and -17.2, which is
    // -16.75 dB.
    const auto i = std::min (static_cast<int> (x), 9);
    return row[i] + (row[i + 1] - row[i]) * (x - static_cast<float> (i));
}

float DrivePedal::preGainDb (int mode, float driveAmount) noexcept
{
    switch (clampMode (mode))
    {
        case boost: return 15.0f * driveAmount;
        case overdrive: return 20.0f + 22.0f * driveAmount;
        default: return 20.0f + 18.0f * driveAmount;
    }
}

double DrivePedal::toneCorner (int mode, float toneAmount, double rate) noexcept
{
    const auto& row = modeRows[clampMode (mode)];
    // Boost runs from 1200 Hz at tone 0 to 18000 Hz at tone 1. At a 32 kHz rate the limit of 14400
    // Hz takes over near the top.
    return std::min (0.45 * rate, row.toneBase * std::pow (row.toneSpan, static_cast<double> (toneAmount)));
}

void DrivePedal::prepare (double rate, int maximumBlockSize)
{
    sampleRate = rate;
    // process steps by this value, so 0 would keep its loop from ending.
    maximumBlock = std::max (maximumBlockSize, 1);

    using OS = juce::dsp::Oversampling<float>;
    // The 2 is the channel count. Each stage added below doubles the rate, which gives the factor
    // of 4 that updateCoefficients counts on.
    auto os = std::make_unique<OS> (2);
    os->addOversamplingStage (OS::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f, -75.0f);
    os->addOversamplingStage (OS::filterHalfBandPolyphaseIIR, 0.10f, -80.0f, 0.12f, -65.0f);
    os->setUsingIntegerLatency (false);
    os->initProcessing (static_cast<size_t> (maximumBlock));
    oversampling = std::move (os);

    if (work.getNumChannels() != 2 || work.getNumSamples() != maximumBlock)
        work.setSize (2, maximumBlock);
    fadeWeights.assign (static_cast<size_t> (maximumBlock), 0.0f);

    modeFadeStep = static_cast<float> (1.0 / (0.01 * rate));
    coefficients[dcBlock] = OnePoleFilter::coefficientFor (15.0, rate);
    updateCoefficients();
    reset();
}

void DrivePedal::reset() noexcept
{
    if (oversampling != nullptr)
        oversampling->reset();
    for (auto& channel : filters)
        for (auto& f : channel)
            f.reset();
}

void DrivePedal::updateCoefficients() noexcept
{
    const auto mode = clampMode (currentMode);

    // Called every block: the exponentials and powers are only worth redoing when a setting moved.
    const CoefficientInputs inputs { mode, drive, tone, level, sampleRate };
    if (inputs == coefficientInputs)
        return;
    coefficientInputs = inputs;

    const auto& row = modeRows[mode];
    const auto fastRate = 4.0 * sampleRate;

    preGain = decibelsToGain (preGainDb (mode, drive));
    lowKeep = row.lowKeep;
    if (mode == distortion)
        stageTwoGain = decibelsToGain (8.0f + 10.0f * drive);

    coefficients[lowCut] = OnePoleFilter::coefficientFor (row.lowCut, sampleRate);
    coefficients[preShaper] = OnePoleFilter::coefficientFor (std::min (0.45 * fastRate, row.preShaperCap), fastRate);
    coefficients[interLow] = OnePoleFilter::coefficientFor (4000.0, fastRate);
    coefficients[interHigh] = OnePoleFilter::coefficientFor (120.0, fastRate);
    coefficients[output] = OnePoleFilter::coefficientFor (std::min (0.45 * sampleRate, row.outputCap), sampleRate);
    coefficients[tone1] = coefficients[tone2] = OnePoleFilter::coefficientFor (toneCorner (mode, tone, sampleRate), sampleRate);

    levelGain = decibelsToGain (levelTableDb (mode, drive) + level);
}

void DrivePedal::process (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept
{
    for (int offset = 0; offset < numSamples; offset += maximumBlock)
        processChunk (channels, numChannels, offset, std::min (maximumBlock, numSamples - offset), fade);
}

void DrivePedal::processChunk (float* const* channels, int numChannels, int offset, int length, PedalFade& fade) noexcept
{
    // The swap waits for a chunk that starts fully dry, because the new gains and emptied filters
    // would otherwise make an audible jump. Until then the old mode goes on sounding as it fades.
    if (requestedMode != currentMode && modeFade <= 0.0f)
    {
        currentMode = clampMode (requestedMode);
        updateCoefficients();
        reset();
    }

    // With one channel both sources are channel 0, so the two-channel code below needs no mono
    // case.
    const float* sources[2] = { channels[0] + offset, channels[std::min (numChannels - 1, 1)] + offset };
    for (int k = 0; k < 2; ++k)
    {
        auto* w = work.getWritePointer (k);
        auto& lp = filters[static_cast<size_t> (k)][lowCut];
        const auto a = coefficients[lowCut];
        for (int i = 0; i < length; ++i)
        {
            const auto x = sources[k][i];
            const auto low = lp.process (x, a);
            // Splits the sample at the low-cut corner and puts back only part of the bass:
            // overdrive keeps 0.35 of it, about 9 dB down, and boost keeps it all.
            w[i] = ((x - low) + low * lowKeep) * preGain;
        }
    }

    juce::dsp::AudioBlock<float> block (work.getArrayOfWritePointers(), 2, static_cast<size_t> (length));
    // The result points into the oversampler's own buffer, where the shaping happens in place;
    // processSamplesDown later reads it from there and writes to work.
    auto up = oversampling->processSamplesUp (block);
    const auto upLength = static_cast<int> (up.getNumSamples());
    const auto mode = currentMode;

    // The filters run sample by sample with their states in registers, both channels in one pass so their
    // chains overlap; the shapers run over the whole buffer between them, which vectorises.
    float* h[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
    const auto aPre = coefficients[preShaper], aLow = coefficients[interLow], aHigh = coefficients[interHigh];
    const auto preFilter = [&] (float scale, float offset) noexcept {
        auto y0 = filters[0][preShaper].y, y1 = filters[1][preShaper].y;
        for (int i = 0; i < upLength; ++i)
        {
            y0 = (y0 - h[0][i]) * aPre + h[0][i];
            y1 = (y1 - h[1][i]) * aPre + h[1][i];
            h[0][i] = scale * y0 + offset;
            h[1][i] = scale * y1 + offset;
        }
        filters[0][preShaper].y = y0;
        filters[1][preShaper].y = y1;
    };
    const auto shape = [&] (float scale, float offset) noexcept {
        for (auto* x : h)
        {
            pedalTanhInPlace (x, upLength);
            for (int i = 0; i < upLength; ++i)
                x[i] = scale * x[i] + offset;
        }
    };

    if (mode == boost)
    {
        // The two scales cancel for small signals (1.25 x 0.8 = 1), while the ceiling comes down
        // to 0.8.
        preFilter (1.25f, 0.0f);
        shape (0.8f, 0.0f);
    }
    else if (mode == overdrive)
    {
        // The bias makes the two half-waves clip unevenly. tanh (0.15) is about 0.148885, so
        // subtracting that returns silence to nearly zero.
        preFilter (1.0f, 0.15f);
        shape (1.0f, -0.148885f);
    }
    else
    {
        preFilter (1.0f, 0.1f);
        shape (1.0f, -0.099668f);
        auto l0 = filters[0][interLow].y, l1 = filters[1][interLow].y;
        auto w0 = filters[0][interHigh].y, w1 = filters[1][interHigh].y;
        const auto g = stageTwoGain;
        // Between the two shapers mainly the band from 120 to 4000 Hz passes, as the difference of
        // two low-passes. That also strips what is left of the bias before the second gain.
        for (int i = 0; i < upLength; ++i)
        {
            l0 = (l0 - h[0][i]) * aLow + h[0][i];
            l1 = (l1 - h[1][i]) * aLow + h[1][i];
            w0 = (w0 - l0) * aHigh + l0;
            w1 = (w1 - l1) * aHigh + l1;
            h[0][i] = (l0 - w0) * g;
            h[1][i] = (l1 - w1) * g;
        }
        filters[0][interLow].y = l0;
        filters[1][interLow].y = l1;
        filters[0][interHigh].y = w0;
        filters[1][interHigh].y = w1;
        for (auto* x : h)
            pedalTanhInPlace (x, upLength);
    }

    oversampling->processSamplesDown (block);

    // The fade weights first, then each channel's output filters with their states in registers.
    const auto channelsOut = std::min (numChannels, 2);
    auto* weights = fadeWeights.data();
    for (int i = 0; i < length; ++i)
    {
        // Worked out once for both channels: advancing inside the channel loop would run the fades
        // twice as fast in stereo.
        fade.advance();
        modeFade = currentMode == requestedMode ? std::min (modeFade + modeFadeStep, 1.0f)
                                                : std::max (modeFade - modeFadeStep, 0.0f);
        weights[i] = modeFade * fade.value;
    }

    const auto aOut = coefficients[output], aTone = coefficients[tone1], aDc = coefficients[dcBlock];
    const auto gain = levelGain;
    for (int k = 0; k < channelsOut; ++k)
    {
        auto& f = filters[static_cast<size_t> (k)];
        auto yOut = f[output].y, yTone1 = f[tone1].y, yTone2 = f[tone2].y, yDc = f[dcBlock].y;
        const auto* w = work.getReadPointer (k);
        auto* x = channels[k] + offset;
        for (int i = 0; i < length; ++i)
        {
            yOut = (yOut - w[i]) * aOut + w[i];
            yTone1 = (yTone1 - yOut) * aTone + yOut;
            yTone2 = (yTone2 - yTone1) * aTone + yTone1;
            // yDc follows what lies below about 15 Hz; subtracting it removes the steady offset
            // that uneven clipping leaves.
            yDc = (yDc - yTone2) * aDc + yTone2;
            const auto d = yTone2 - yDc;
            x[i] = x[i] + (d * gain - x[i]) * weights[i];
        }
        f[output].y = yOut;
        f[tone1].y = yTone1;
        f[tone2].y = yTone2;
        f[dcBlock].y = yDc;
    }
}
