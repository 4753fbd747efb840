#pragma once

#include "plugins/amp/AmpFilters.h"
#include "plugins/amp/AmpModel.h"
#include "plugins/amp/AmpSettings.h"
#include "plugins/amp/BassCompressor.h"
#include "plugins/amp/HalfBandBranch.h"
#include "plugins/amp/LinearRamp.h"
#include "plugins/amp/PlateReverb.h"

// The amp's signal chain: bass compressor, 2x half-band upsampling, the amp model (with a crossover that
// keeps a split bass model's lows clean), downsampling, cabinet with a cross-fade to the direct signal,
// room reverb and volume. Settings ramp; an instrument or model change fades out, switches, fades in.
class AmpChannel
{
public:
    AmpChannel();

    void prepare (double hostRate);
    void setParameters (const AmpSettings& s, bool force);

    // In place, n at most one chunk (32 samples); right may be null.
    void process (float* left, float* right, int n) noexcept;

    void reset() noexcept;
    void loadModel (const AmpSettings& s);
    void snapRamps (const AmpSettings& s);

    bool isPrepared() const noexcept { return prepared; }

    static constexpr int maxChunk = 32;

    // Read by the processor after the last chunk, and by tests.
    AmpSettings currentSettings, pendingSettings;
    float reverbPeak = 0.0f;
    bool modelChangePending = false;
    bool splitActive = false;
    bool reverbSilent = true;

    AmpModel ampModel;
    PlateReverb reverb;
    BassCompressor compressor;
    LinearRamp gainRamp, toneRamp, reverbOrCompRamp, volumeRamp, cabMixRamp, fadeRamp;

private:
    void startFade (float target) noexcept;
    void runCabinet (int n) noexcept;

    double fs = 48000.0;
    bool prepared = false;

    HalfBandBranch upA = HalfBandBranch::a(), upB = HalfBandBranch::b();
    HalfBandBranch downA = HalfBandBranch::a(), downB = HalfBandBranch::b();
    float delayedB = 0.0f;

    Biquad splitLowPass[2], splitHighPass[2];
    float oversampled[2 * maxChunk] {}, lows[2 * maxChunk] {};
    float direct[maxChunk] {}, wetLeft[maxChunk] {}, wetRight[maxChunk] {};
    Biquad cabinetFilters[cabinetRowCount];
    int cabinetActive[cabinetRowCount] {}; // rows that filter at all, in order
    int cabinetActiveCount = 0;
};
