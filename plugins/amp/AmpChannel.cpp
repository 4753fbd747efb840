/*
 * Takes the mono input from left, runs it through the amp at twice the host rate and writes the
 * result to left and, if given, right. prepare sets the rates and ramp lengths; setParameters only
 * moves ramp targets, unless the instrument or model differs, when it marks the change as pending
 * and starts a fade-out. process carries out that switch itself, at the end of the chunk in which
 * the fade has reached zero. The two share the ramps and settings without a lock, so their calls
 * must not overlap.
 */
#include "plugins/amp/AmpChannel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// Decibels to a linear factor: 0 dB gives 1, -6 dB about 0.5, -20 dB 0.1.
float volumeGain (float db) { return std::pow (10.0f, 0.05f * db); }
// One knob value serves both instruments: for instrument 1 it is the compressor's amount, for the
// others the reverb's, so the compressor gets 0 there.
float compressorAmount (const AmpSettings& s) { return s.instrument == 1 ? std::clamp (s.reverbOrComp, 0.0f, 1.0f) : 0.0f; }
} // namespace

AmpChannel::AmpChannel()
{
    // The rate must be set before loadModel, whose filter designs depend on it.
    ampModel.setRate (2.0 * fs);
    loadModel (currentSettings);
    snapRamps (currentSettings);
    fadeRamp.snap (1.0f);
}

// Loads the model again because every filter coefficient depends on the rate. The ramps snap, so
// no glide is left over that was counted in samples of the old rate.
void AmpChannel::prepare (double hostRate)
{
    fs = hostRate;
    ampModel.setRate (2.0 * fs);
    reverb.prepare (fs);
    compressor.prepare (fs);

    // Ramps take 30 ms and the fade 8 ms: 1440 and 384 samples at 48 kHz. The lower bound of 1
    // keeps startFade from dividing by zero.
    const int rampLength = std::max (1, (int) std::floor (0.03 * fs));
    for (auto* r : { &gainRamp, &toneRamp, &reverbOrCompRamp, &cabMixRamp, &volumeRamp })
        r->length = rampLength;
    fadeRamp.length = std::max (1, (int) std::floor (0.008 * fs));

    loadModel (currentSettings);
    snapRamps (currentSettings);
    prepared = true;
}

// With force, or before prepare, the settings apply at once and all signal state is cleared.
// Otherwise values glide, and a change of instrument or model waits for the fade-out.
void AmpChannel::setParameters (const AmpSettings& s, bool force)
{
    // Kept on every call, so that the newest settings win if several arrive during one fade-out.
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
        // A fade-out already under way is left alone; restarting it on each call would put off the
        // switch.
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
    // Starts from the present level, so a fade that interrupts another makes no jump. It always
    // takes the full length: with 384 samples, from 1 to 0 the step is -1/384, from 0.5 to 0 it is
    // half that.
    fadeRamp.target = target;
    fadeRamp.remaining = fadeRamp.length;
    fadeRamp.step = (target - fadeRamp.current) / (float) fadeRamp.length;
}

void AmpChannel::loadModel (const AmpSettings& s)
{
    // prepare has to come before setGainTone: it changes the record from which the gains and tone
    // filters are worked out, and makes the model forget its last knob values.
    const auto& record = getModelRecord (s.instrument, s.model);
    ampModel.prepare (record);
    ampModel.setGainTone (gainRamp.current, toneRamp.current);

    splitActive = s.instrument == 1 && record.splitHz > 0.0f;
    if (splitActive)
    {
        // Two Butterworth pairs in series: a fourth-order crossover.
        const double rate = 2.0 * fs;
        // The crossover runs on the upsampled signal, hence the doubled rate. Each section has a Q
        // of about 0.707.
        const double q = 1.0 / std::sqrt (2.0);
        for (auto& lp : splitLowPass)
            designLowPass (lp.c, rate, std::min ((double) record.splitHz, 0.45 * rate), q);
        for (auto& hp : splitHighPass)
            designHighPass (hp.c, rate, record.splitHz, q);
    }

    // The cabinet comes after downsampling, so it is designed at the host rate.
    designCabinetFilters (cabinetFilters, fs, record.cabinet);
    cabinetActiveCount = 0;
    for (int i = 0; i < cabinetRowCount; ++i)
    {
        // Rows of another type got pass-through coefficients, so leaving them out changes nothing
        // in the sound. With types h, none, p the list is 0, 2 and the count 2.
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
    // loadModel gave the model the ramps' values from before the snap, so the new ones are handed
    // over here.
    ampModel.setGainTone (s.gain, s.tone);
}

// Clears the signal memory only; ramps, settings and coefficients stay as they are.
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
        // The work buffers hold one chunk, so a longer run is cut up: 100 samples become 32, 32,
        // 32 and 4.
        for (int start = 0; start < n; start += maxChunk)
            process (left + start, right != nullptr ? right + start : nullptr, std::min (maxChunk, n - start));
        return;
    }

    // Gain and tone move once per chunk, since each new value means new filter designs. Volume,
    // fade and cabinet mix move per sample.
    const float tone = toneRamp.advance (n);
    const float gain = gainRamp.advance (n);
    ampModel.setGainTone (gain, tone);

    const float g = reverbOrCompRamp.advance (n);
    const bool bass = currentSettings.instrument == 1;
    // The knob's curve is gentle at the low end: 0.5 gives a mix of about 0.097, 1 gives 0.24. The
    // lower bound keeps pow from a negative base, which would give NaN.
    const float mix = bass ? 0.0f : std::pow (std::max (g, 0.0f), 1.3f) * 0.24f;
    const bool runReverb = ! bass && (mix > 0.0f || ! reverbSilent);
    reverb.decay = 0.3f + 0.22f * std::clamp (g, 0.0f, 1.0f);

    if (bass)
        compressor.process (left, n);

    // Twice the rate: a0 then a1 for each host sample. The loops below work on local copies of their
    // filters and ramps, so that their states stay in registers while the chunk's buffers are written.
    {
        // Both branches get the same input sample; one makes the even output sample, the other the
        // odd one.
        HalfBandBranch a = upA, b = upB;
        for (int i = 0; i < n; ++i)
        {
            oversampled[2 * i] = a.process (left[i]);
            oversampled[2 * i + 1] = b.process (left[i]);
        }
        upA = a;
        upB = b;
    }

    const int m = 2 * n;
    if (splitActive)
    {
        // Only the band above the crossover goes through the model.
        Biquad lp0 = splitLowPass[0], lp1 = splitLowPass[1], hp0 = splitHighPass[0], hp1 = splitHighPass[1];
        for (int j = 0; j < m; ++j)
        {
            const float a = oversampled[j];
            // Both bands are taken from the same sample before it is overwritten. The lows wait in
            // their own buffer and are added back after the model.
            lows[j] = lp1.process (lp0.process (a));
            oversampled[j] = hp1.process (hp0.process (a));
        }
        splitLowPass[0] = lp0;
        splitLowPass[1] = lp1;
        splitHighPass[0] = hp0;
        splitHighPass[1] = hp1;
        ampModel.processBlock (oversampled, m);
        for (int j = 0; j < m; ++j)
            oversampled[j] += lows[j];
    }
    else
    {
        // Without a split nothing has to be added before downsampling, so the model does that
        // within its own last loop, on the same branch states.
        ampModel.processBlockDown (oversampled, m, downA, downB, delayedB, direct);
    }

    if (splitActive)
    {
        HalfBandBranch a = downA, b = downB;
        float delayed = delayedB;
        for (int i = 0; i < n; ++i)
        {
            // Each host sample joins the even sample of its pair with the odd one of the pair
            // before, through delayed. This must stay the same sum as in
            // AmpModel::processBlockDown, which shares these states.
            direct[i] = 0.5f * (a.process (oversampled[2 * i]) + delayed);
            delayed = b.process (oversampled[2 * i + 1]);
        }
        downA = a;
        downB = b;
        delayedB = delayed;
    }

    runCabinet (n);

    float peak = 0.0f;
    {
        LinearRamp volume = volumeRamp, fade = fadeRamp;
        if (runReverb)
        {
            reverb.processBlock (direct, wetLeft, wetRight, n);
            for (int i = 0; i < n; ++i)
            {
                const float e = direct[i];
                peak = std::max (peak, std::abs (wetLeft[i] * mix));
                const float v = volume.advance();
                const float f = fade.advance();
                left[i] = v * f * (e + wetLeft[i] * mix);
                if (right != nullptr)
                    right[i] = v * f * (e + wetRight[i] * mix);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float v = volume.advance();
                const float f = fade.advance();
                left[i] = v * f * direct[i];
                if (right != nullptr)
                    right[i] = v * f * direct[i];
            }
        }
        volumeRamp = volume;
        fadeRamp = fade;
    }

    // The peak is measured after the mix, so at mix 0 it is 0 too, and the reverb is skipped from
    // the next chunk on.
    reverbSilent = mix <= 0.0f && peak < 1e-6f;
    reverbPeak = peak;

    if (modelChangePending && fadeRamp.current <= 0.0f && fadeRamp.remaining == 0)
    {
        // The output is at zero here, so clearing states and snapping ramps cannot click.
        // pendingSettings may be newer than the change that began the fade.
        currentSettings = pendingSettings;
        reset();
        loadModel (currentSettings);
        snapRamps (currentSettings);
        modelChangePending = false;
        if (fadeRamp.target != 1.0f)
            startFade (1.0f);
    }
}

namespace
{
// The cabinet's rows that filter, all in one loop over the chunk, each sample through them in order; then
// the cross-fade from the direct signal y to the filtered k.
template <int count>
void cabinetRun (float* x, int n, Biquad* filters, const int* active, LinearRamp& mixRamp) noexcept
{
    // An array of length zero is not allowed, so a count of 0 still gets one unused filter.
    Biquad f[count > 0 ? count : 1];
    for (int r = 0; r < count; ++r)
        f[r] = filters[active[r]];
    LinearRamp mix = mixRamp;
    for (int i = 0; i < n; ++i)
    {
        const float c = mix.advance();
        const float y = x[i];
        float k = y;
        for (int r = 0; r < count; ++r)
            k = f[r].process (k);
        // A mix of 0 gives the direct sample, 1 the filtered one; y = 1, k = 0.6 and c = 0.25 give
        // 0.9. The filters run even at 0, so their states are current when the cabinet is switched
        // on.
        x[i] = y + (k - y) * c;
    }
    for (int r = 0; r < count; ++r)
        filters[active[r]] = f[r];
    mixRamp = mix;
}
} // namespace

void AmpChannel::runCabinet (int n) noexcept
{
    // Turns the run-time count into a template argument, so that the inner loop has a fixed
    // length. The default case reads cabinetRowCount entries of the list, so it relies on all rows
    // being active once the count passes 6.
    switch (cabinetActiveCount)
    {
        case 0: cabinetRun<0> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
        case 1: cabinetRun<1> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
        case 2: cabinetRun<2> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
        case 3: cabinetRun<3> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
        case 4: cabinetRun<4> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
        case 5: cabinetRun<5> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
        case 6: cabinetRun<6> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
        default: cabinetRun<cabinetRowCount> (direct, n, cabinetFilters, cabinetActive, cabMixRamp); break;
    }
}
