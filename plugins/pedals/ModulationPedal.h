#pragma once

#include "plugins/pedals/PedalDelayLine.h"
#include "plugins/pedals/PedalFade.h"

#include <array>

// Stereo flanger, chorus or phaser on one LFO; the right channel runs a quarter cycle ahead.
struct ModulationPedal
{
    enum Mode { flanger = 0, chorus = 1, phaser = 2 };

    double sampleRate = 44100.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    float depth = 0.5f;
    float warmUp = 0.0f;
    int currentMode = 0;
    int requestedMode = 0;
    float modeFade = 1.0f;
    float modeFadeStep = 0.0f;
    std::array<PedalDelayLine, 2> lines;
    std::array<std::array<float, 6>, 2> allPass {};
    std::array<float, 2> phaserFeedback {};
    float logSweepDepth = -1.0f; // the depth logSweep was worked out for
    float logSweep = 0.0f;       // ln(3 + 12 x depth)

    void prepare (double rate);
    void reset() noexcept;

    // Processes sample `index` of every channel in place with the pedal's fade value, then moves the LFO.
    void process (float* const* channels, int numChannels, int index, float fade) noexcept;
    // `process` for every sample of a block, advancing the pedal's fade before each.
    void processSamples (float* const* channels, int numChannels, int numSamples, PedalFade& fade) noexcept;

    // The LFO phase of a channel: the right one leads by a quarter cycle.
    double channelPhase (int channel) const noexcept { return channel == 1 ? phase + 0.25 : phase; }

    // Read delays in samples and the phaser corner in Hz for an LFO phase.
    static double flangerDelay (double p, float depth, double rate) noexcept;
    static double chorusDelay (double p, float depth, double rate) noexcept;
    static double phaserCorner (double p, float depth, double rate) noexcept;
    // The same from ln(3 + 12 x depth), which the pedal works out once per sample for both channels.
    static double phaserCornerFast (double p, float logSweep, double rate) noexcept;
};
