#pragma once

#include "plugins/pedals/OnePoleFilter.h"
#include "plugins/pedals/PedalFade.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

// Boost, overdrive or distortion; the shaper runs at four times the host rate and the output level is
// compensated per mode from a fixed table.
struct DrivePedal
{
    enum Mode { boost = 0, overdrive = 1, distortion = 2 };

    // Indices into the filter bank.
    enum Filter { lowCut = 0, preShaper, interLow, interHigh, tone1, tone2, output, dcBlock, numFilters };

    double sampleRate = 44100.0;
    int maximumBlock = 512;
    float drive = 0.5f;
    float tone = 0.5f;
    float level = 0.0f; // dB
    float preGain = 1.0f;
    float lowKeep = 0.35f;
    float stageTwoGain = 1.0f;
    float levelGain = 1.0f;
    int currentMode = 0;
    int requestedMode = 0;
    float modeFade = 1.0f;
    float modeFadeStep = 0.0f;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    juce::AudioBuffer<float> work;
    std::vector<float> fadeWeights; // a chunk's fade x mode-fade weights
    std::array<float, numFilters> coefficients {};
    std::array<std::array<OnePoleFilter, numFilters>, 2> filters {};

    void prepare (double rate, int maximumBlockSize);
    void reset() noexcept;
    void updateCoefficients() noexcept;

    // Processes the block in place, advancing the pedal's fade per sample.
    void process (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept;

    // The output level compensation in dB for a mode at a drive of 0..1.
    static float levelTableDb (int mode, float drive) noexcept;
    static float preGainDb (int mode, float drive) noexcept;
    static double toneCorner (int mode, float tone, double rate) noexcept;

private:
    // The settings the coefficients were last worked out from; mode -1 before the first time.
    struct CoefficientInputs
    {
        int mode = -1;
        float drive = 0.0f, tone = 0.0f, level = 0.0f;
        double rate = 0.0;
        bool operator== (const CoefficientInputs&) const = default;
    };
    CoefficientInputs coefficientInputs;

    void processChunk (float* const* channels, int numChannels, int offset, int length, PedalFade& fade) noexcept;
};
