#include "plugins/pedals/DrivePedal.h"

#include "plugins/pedals/PedalTanh.h"

#include <algorithm>
#include <cmath>

namespace
{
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
    return std::min (0.45 * rate, row.toneBase * std::pow (row.toneSpan, static_cast<double> (toneAmount)));
}

void DrivePedal::prepare (double rate, int maximumBlockSize)
{
    sampleRate = rate;
    maximumBlock = std::max (maximumBlockSize, 1);

    using OS = juce::dsp::Oversampling<float>;
    auto os = std::make_unique<OS> (2);
    os->addOversamplingStage (OS::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f, -75.0f);
    os->addOversamplingStage (OS::filterHalfBandPolyphaseIIR, 0.10f, -80.0f, 0.12f, -65.0f);
    os->setUsingIntegerLatency (false);
    os->initProcessing (static_cast<size_t> (maximumBlock));
    oversampling = std::move (os);

    if (work.getNumChannels() != 2 || work.getNumSamples() != maximumBlock)
        work.setSize (2, maximumBlock);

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
    if (requestedMode != currentMode && modeFade <= 0.0f)
    {
        currentMode = clampMode (requestedMode);
        updateCoefficients();
        reset();
    }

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
            w[i] = ((x - low) + low * lowKeep) * preGain;
        }
    }

    juce::dsp::AudioBlock<float> block (work.getArrayOfWritePointers(), 2, static_cast<size_t> (length));
    auto up = oversampling->processSamplesUp (block);
    const auto upLength = static_cast<int> (up.getNumSamples());
    const auto mode = currentMode;

    // Both channels in one pass: their filter chains are independent, so they overlap in the pipeline.
    auto* h0 = up.getChannelPointer (0);
    auto* h1 = up.getChannelPointer (1);
    auto& f0 = filters[0];
    auto& f1 = filters[1];
    const auto aPre = coefficients[preShaper], aLow = coefficients[interLow], aHigh = coefficients[interHigh];
    if (mode == boost)
    {
        for (int i = 0; i < upLength; ++i)
        {
            h0[i] = 0.8f * pedalTanh (1.25f * f0[preShaper].process (h0[i], aPre));
            h1[i] = 0.8f * pedalTanh (1.25f * f1[preShaper].process (h1[i], aPre));
        }
    }
    else if (mode == overdrive)
    {
        for (int i = 0; i < upLength; ++i)
        {
            h0[i] = pedalTanh (f0[preShaper].process (h0[i], aPre) + 0.15f) - 0.148885f;
            h1[i] = pedalTanh (f1[preShaper].process (h1[i], aPre) + 0.15f) - 0.148885f;
        }
    }
    else
    {
        const auto stage = [&] (std::array<OnePoleFilter, numFilters>& f, float x) noexcept {
            auto u = pedalTanh (f[preShaper].process (x, aPre) + 0.1f) - 0.099668f;
            u = f[interLow].process (u, aLow);
            const auto w = f[interHigh].process (u, aHigh);
            return pedalTanh ((u - w) * stageTwoGain);
        };
        for (int i = 0; i < upLength; ++i)
        {
            h0[i] = stage (f0, h0[i]);
            h1[i] = stage (f1, h1[i]);
        }
    }

    oversampling->processSamplesDown (block);

    const auto channelsOut = std::min (numChannels, 2);
    const auto aOut = coefficients[output], aTone = coefficients[tone1], aDc = coefficients[dcBlock];
    for (int i = 0; i < length; ++i)
    {
        fade.advance();
        modeFade = currentMode == requestedMode ? std::min (modeFade + modeFadeStep, 1.0f)
                                                : std::max (modeFade - modeFadeStep, 0.0f);
        const auto weight = modeFade * fade.value;
        for (int k = 0; k < channelsOut; ++k)
        {
            auto& f = filters[static_cast<size_t> (k)];
            auto o = work.getSample (k, i);
            o = f[output].process (o, aOut);
            o = f[tone1].process (o, aTone);
            o = f[tone2].process (o, aTone);
            const auto d = o - f[dcBlock].process (o, aDc);
            auto& x = channels[k][offset + i];
            x = x + (d * levelGain - x) * weight;
        }
    }
}
