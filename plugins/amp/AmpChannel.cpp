#include "plugins/amp/AmpChannel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
float volumeGain (float db) { return std::pow (10.0f, 0.05f * db); }
float compressorAmount (const AmpSettings& s) { return s.instrument == 1 ? std::clamp (s.reverbOrComp, 0.0f, 1.0f) : 0.0f; }
} // namespace

AmpChannel::AmpChannel()
{
    ampModel.setRate (2.0 * fs);
    loadModel (currentSettings);
    snapRamps (currentSettings);
    fadeRamp.snap (1.0f);
}

void AmpChannel::prepare (double hostRate)
{
    fs = hostRate;
    ampModel.setRate (2.0 * fs);
    reverb.prepare (fs);
    compressor.prepare (fs);

    const int rampLength = std::max (1, (int) std::floor (0.03 * fs));
    for (auto* r : { &gainRamp, &toneRamp, &reverbOrCompRamp, &cabMixRamp, &volumeRamp })
        r->length = rampLength;
    fadeRamp.length = std::max (1, (int) std::floor (0.008 * fs));

    loadModel (currentSettings);
    snapRamps (currentSettings);
    prepared = true;
}

void AmpChannel::setParameters (const AmpSettings& s, bool force)
{
    pendingSettings = s;

    if (force || ! prepared)
    {
        currentSettings = s;
        loadModel (s);
        snapRamps (s);
        reset();
        fadeRamp.snap (1.0f);
        modelChangePending = false;
        return;
    }

    if (s.instrument != currentSettings.instrument || s.model != currentSettings.model)
    {
        modelChangePending = true;
        if (fadeRamp.target != 0.0f)
            startFade (0.0f);
    }

    // While a change waits for the fade-out, the old sound keeps its settings.
    if (! modelChangePending)
        currentSettings = s;

    gainRamp.setTarget (currentSettings.gain);
    toneRamp.setTarget (currentSettings.tone);
    reverbOrCompRamp.setTarget (currentSettings.reverbOrComp);
    volumeRamp.setTarget (volumeGain (currentSettings.volumeDb));
    cabMixRamp.setTarget (currentSettings.cabOn ? 1.0f : 0.0f);
    compressor.amountRamp.setTarget (compressorAmount (currentSettings));
}

void AmpChannel::startFade (float target) noexcept
{
    fadeRamp.target = target;
    fadeRamp.remaining = fadeRamp.length;
    fadeRamp.step = (target - fadeRamp.current) / (float) fadeRamp.length;
}

void AmpChannel::loadModel (const AmpSettings& s)
{
    const auto& record = getModelRecord (s.instrument, s.model);
    ampModel.prepare (record);
    ampModel.setGainTone (gainRamp.current, toneRamp.current);

    splitActive = s.instrument == 1 && record.splitHz > 0.0f;
    if (splitActive)
    {
        // Two Butterworth pairs in series: a fourth-order crossover.
        const double rate = 2.0 * fs;
        const double q = 1.0 / std::sqrt (2.0);
        for (auto& lp : splitLowPass)
            designLowPass (lp.c, rate, std::min ((double) record.splitHz, 0.45 * rate), q);
        for (auto& hp : splitHighPass)
            designHighPass (hp.c, rate, record.splitHz, q);
    }

    designCabinetFilters (cabinetFilters, fs, record.cabinet);
    cabinetActiveCount = 0;
    for (int i = 0; i < cabinetRowCount; ++i)
    {
        const char t = record.cabinet[i].filterType;
        if (t == 'h' || t == 'l' || t == 'p')
            cabinetActive[cabinetActiveCount++] = i;
    }
}

void AmpChannel::snapRamps (const AmpSettings& s)
{
    gainRamp.snap (s.gain);
    toneRamp.snap (s.tone);
    reverbOrCompRamp.snap (s.reverbOrComp);
    volumeRamp.snap (volumeGain (s.volumeDb));
    cabMixRamp.snap (s.cabOn ? 1.0f : 0.0f);
    compressor.amountRamp.snap (compressorAmount (s));
    ampModel.setGainTone (s.gain, s.tone);
}

void AmpChannel::reset() noexcept
{
    ampModel.reset();
    for (auto* b : { &upA, &upB, &downA, &downB })
        b->reset();
    delayedB = 0.0f;
    for (auto& b : splitLowPass)
        b.reset();
    for (auto& b : splitHighPass)
        b.reset();
    for (auto& b : cabinetFilters)
        b.reset();
    reverb.clear();
    compressor.clearState();
}

void AmpChannel::process (float* left, float* right, int n) noexcept
{
    if (n > maxChunk)
    {
        for (int start = 0; start < n; start += maxChunk)
            process (left + start, right != nullptr ? right + start : nullptr, std::min (maxChunk, n - start));
        return;
    }

    const float tone = toneRamp.advance (n);
    const float gain = gainRamp.advance (n);
    ampModel.setGainTone (gain, tone);

    const float g = reverbOrCompRamp.advance (n);
    const bool bass = currentSettings.instrument == 1;
    const float mix = bass ? 0.0f : std::pow (std::max (g, 0.0f), 1.3f) * 0.24f;
    const bool runReverb = ! bass && (mix > 0.0f || ! reverbSilent);
    reverb.decay = 0.3f + 0.22f * std::clamp (g, 0.0f, 1.0f);

    if (bass)
        compressor.process (left, n);

    // Twice the rate: a0 then a1 for each host sample.
    for (int i = 0; i < n; ++i)
    {
        oversampled[2 * i] = upA.process (left[i]);
        oversampled[2 * i + 1] = upB.process (left[i]);
    }

    const int m = 2 * n;
    if (splitActive)
    {
        // Only the band above the crossover goes through the model.
        for (int j = 0; j < m; ++j)
        {
            const float a = oversampled[j];
            lows[j] = splitLowPass[1].process (splitLowPass[0].process (a));
            oversampled[j] = splitHighPass[1].process (splitHighPass[0].process (a));
        }
        ampModel.processBlock (oversampled, m);
        for (int j = 0; j < m; ++j)
            oversampled[j] += lows[j];
    }
    else
    {
        ampModel.processBlock (oversampled, m);
    }

    for (int i = 0; i < n; ++i)
    {
        const float y = 0.5f * (downA.process (oversampled[2 * i]) + delayedB);
        delayedB = downB.process (oversampled[2 * i + 1]);

        const float c = cabMixRamp.advance();
        float k = y;
        for (int r = 0; r < cabinetActiveCount; ++r)
            k = cabinetFilters[cabinetActive[r]].process (k);
        direct[i] = y + (k - y) * c;
    }

    float peak = 0.0f;
    if (runReverb)
    {
        reverb.processBlock (direct, wetLeft, wetRight, n);
        for (int i = 0; i < n; ++i)
        {
            const float e = direct[i];
            peak = std::max (peak, std::abs (wetLeft[i] * mix));
            const float v = volumeRamp.advance();
            const float f = fadeRamp.advance();
            left[i] = v * f * (e + wetLeft[i] * mix);
            if (right != nullptr)
                right[i] = v * f * (e + wetRight[i] * mix);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float v = volumeRamp.advance();
            const float f = fadeRamp.advance();
            left[i] = v * f * direct[i];
            if (right != nullptr)
                right[i] = v * f * direct[i];
        }
    }

    reverbSilent = mix <= 0.0f && peak < 1e-6f;
    reverbPeak = peak;

    if (modelChangePending && fadeRamp.current <= 0.0f && fadeRamp.remaining == 0)
    {
        currentSettings = pendingSettings;
        reset();
        loadModel (currentSettings);
        snapRamps (currentSettings);
        modelChangePending = false;
        if (fadeRamp.target != 1.0f)
            startFade (1.0f);
    }
}
