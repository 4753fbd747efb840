/*
 * Shapes the upsampled signal with a chain of biased soft clippers, then a tone stack and a power
 * stage whose drive sinks as its output grows. prepare chooses the record and designs the fixed
 * filters; setGainTone must follow it, since the stage gains, drive, tone filters and output gain
 * are set only there. Each block then goes through runStages and runPowerStage in place. Filter
 * states carry over from block to block until reset.
 */
#include "plugins/amp/AmpModel.h"

#include <cmath>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
float dbToGain (double db) { return (float) std::pow (10.0, 0.05 * db); }
double lerp (double a, double b, double t) { return a + (b - a) * t; }
} // namespace

AmpModel::AmpModel() : record (&guitarModelRecords[0])
{
}

void AmpModel::prepare (const AmpModelRecord& newRecord)
{
    // Only the address is kept, so the record must outlive its use here.
    record = &newRecord;
    const auto& r = *record;
    // These flags let the sample loops skip sections that would pass the signal unchanged. Their
    // conditions must match the ones that choose the designs below and in setGainTone.
    usePrePeak = r.prePeakDb > 0.0f;
    usePreShelf = r.preShelfDbPerGain < 0.0f;
    usePostShelf = r.postShelfDb > 0.0f;
    usePostPeak = r.postPeakDb > 0.0f;

    designHighPass (inputHighPass.c, fs, r.inputHighPassHz, 0.707);

    if (r.prePeakDb > 0.0f)
        designPeak (prePeak.c, fs, r.prePeakHz, r.prePeakQ, r.prePeakDb);
    else
        prePeak.c = {};

    for (int i = 0; i < maxStageCount; ++i)
    {
        stages[i].shaper.setBias (r.stages[i].bias);
        // The clipper's output for silence at this bias, which computeMakeupGain subtracts as the
        // running shaper does with its offset.
        restingClip[i] = AdaaShaper::clip (r.stages[i].bias);
        if (i < r.stageCount)
        {
            stages[i].lowPass.a = OnePole::coefficientFor (fs, r.stages[i].lowPassHz);
            stages[i].highPass.a = OnePole::coefficientFor (fs, r.stages[i].highPassHz);
        }
    }
    powerShaper.setBias (0.0f);

    if (r.postShelfDb > 0.0f)
        designHighShelf (postShelf.c, fs, r.postShelfHz, r.postShelfDb);
    else
        postShelf.c = {};

    if (r.postPeakDb > 0.0f)
        designPeak (postPeak.c, fs, r.postPeakHz, 1.0, r.postPeakDb);
    else
        postPeak.c = {};

    dcBlocker.a = OnePole::coefficientFor (fs, 12.0);
    // Time constants of 4 ms and 150 ms: at 96 kHz, about 0.0026 and 0.00007 of the distance per
    // sample.
    sagAttack = (float) (1.0 - std::exp (-1.0 / (0.004 * fs)));
    sagRelease = (float) (1.0 - std::exp (-1.0 / (0.15 * fs)));

    // Values outside the knobs' range from 0 to 1 make the next setGainTone work everything out
    // anew. reset comes after the biases are set, because each shaper starts from its own bias.
    lastGain = lastTone = -1.0f;
    reset();
}

void AmpModel::reset() noexcept
{
    for (auto* b : { &inputHighPass, &prePeak, &preShelfCut, &preShelfRestore, &toneLow, &toneMid, &toneHigh,
                     &postShelf, &postPeak })
        b->reset();

    for (auto& st : stages)
    {
        st.lowPass.reset();
        st.highPass.reset();
        st.shaper.reset();
    }
    powerShaper.reset();
    dcBlocker.reset();
    sagEnvelope = 0.0f;
}

// Each loop works on local copies of its filters, so that their states stay in registers rather than
// being reloaded after every store to the sample run.
void AmpModel::processBlock (float* x, int n) noexcept
{
    // The stages finish the whole block before the power stage starts; nothing feeds back from one
    // to the other.
    runStages (x, n);
    runPowerStage (x, n, [] (int, float) noexcept {});
}

// Downsamples while the power stage runs, so that no second pass over the block is needed. n must
// be even: a host sample is written only at the second of each pair, so 64 samples in give 32 out.
void AmpModel::processBlockDown (float* x, int n, HalfBandBranch& a, HalfBandBranch& b, float& delayed,
                                 float* out) noexcept
{
    runStages (x, n);
    HalfBandBranch da = a, db = b;
    float late = delayed, previous = 0.0f;
    runPowerStage (x, n, [&] (int i, float y) noexcept
    {
        if ((i & 1) != 0)
        {
            // The even sample kept in previous meets the filtered odd sample of the pair before,
            // held in late. At the end late goes back to the caller for the next block.
            out[i >> 1] = 0.5f * (da.process (previous) + late);
            late = db.process (y);
        }
        previous = y;
    });
    a = da;
    b = db;
    delayed = late;
}

void AmpModel::runStages (float* x, int n) noexcept
{
    {
        Biquad hp = inputHighPass, peak = prePeak, cut = preShelfCut;
        for (int i = 0; i < n; ++i)
        {
            float v = hp.process (x[i]);
            if (usePrePeak)
                v = peak.process (v);
            if (usePreShelf)
                v = cut.process (v);
            x[i] = v;
        }
        inputHighPass = hp;
        prePeak = peak;
        preShelfCut = cut;
    }

    // No stage needs a later one's output, so each runs over the whole block before the next
    // begins.
    for (int s = 0; s < record->stageCount; ++s)
    {
        Stage st = stages[s];
        int i = 0;
#if defined(__SSE2__)
        // Two samples' shapers at once: the square root and the division are the stage's costliest steps,
        // and neither waits for the sample before. The one-poles stay in sample order.
        {
            const __m128d bias = _mm_set1_pd ((double) st.shaper.bias), one = _mm_set1_pd (1.0);
            const __m128d signless = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
            const __m128d near = _mm_set1_pd (1e-7);
            // Only the upper lane is read as the sample before the first pair; the lower is filled
            // just to have a value.
            __m128d lastA = _mm_set1_pd (st.shaper.x1), lastF = _mm_set1_pd (st.shaper.F1);
            for (; i + 1 < n; i += 2)
            {
                // Loads eight bytes, which are the two floats x[i] and x[i + 1]; this load needs
                // no alignment.
                const __m128 g = _mm_mul_ps (_mm_castpd_ps (_mm_load_sd ((const double*) (x + i))),
                                             _mm_set1_ps (st.gain));
                const __m128d a = _mm_add_pd (_mm_cvtps_pd (g), bias);
                const __m128d F = _mm_sqrt_pd (_mm_add_pd (one, _mm_mul_pd (a, a)));
                // Pairs each sample with the one before it: the lower lane gets the last pair's
                // second value, the upper lane this pair's first.
                const __m128d previousA = _mm_shuffle_pd (lastA, a, 1);
                const __m128d previousF = _mm_shuffle_pd (lastF, F, 1);
                const __m128d step = _mm_sub_pd (a, previousA);
                // A step of zero gives an infinity or NaN in its lane; the block below replaces it
                // before it is used.
                __m128d y = _mm_div_pd (_mm_sub_pd (F, previousF), step);
                // Bit k is set when lane k moved far enough to divide by. The limit is the one in
                // AdaaShaper::process, so both paths choose alike. With a result of 1 only the
                // second sample takes the clipper's value at the midpoint.
                const int apart = _mm_movemask_pd (_mm_cmpgt_pd (_mm_and_pd (step, signless), near));
                if (apart != 3)
                {
                    alignas (16) double ys[2], as[2], ps[2];
                    _mm_store_pd (ys, y);
                    _mm_store_pd (as, a);
                    _mm_store_pd (ps, previousA);
                    for (int k = 0; k < 2; ++k)
                        if ((apart & (1 << k)) == 0)
                            ys[k] = AdaaShaper::clip ((ps[k] + as[k]) * 0.5);
                    y = _mm_load_pd (ys);
                }
                lastA = a;
                lastF = F;
                const __m128 shaped = _mm_cvtpd_ps (y);
                // The first sample must pass both one-poles before the second, which needs the
                // states it leaves.
                x[i] = st.highPass.highPass (st.lowPass.lowPass (_mm_cvtss_f32 (shaped) - st.shaper.offset));
                x[i + 1] = st.highPass.highPass (
                    st.lowPass.lowPass (_mm_cvtss_f32 (_mm_shuffle_ps (shaped, shaped, 1)) - st.shaper.offset));
            }
            // The upper lane holds the newest sample, from which the loop below and the next block
            // go on. If no pair was run it still holds the old value.
            _mm_store_sd (&st.shaper.x1, _mm_unpackhi_pd (lastA, lastA));
            _mm_store_sd (&st.shaper.F1, _mm_unpackhi_pd (lastF, lastF));
        }
#endif
        // Takes the last sample of an odd block, or the whole block where there is no SSE2.
        for (; i < n; ++i)
        {
            float v = st.shaper.process (x[i] * st.gain);
            v = st.lowPass.lowPass (v);
            x[i] = st.highPass.highPass (v);
        }
        stages[s] = st;
    }
}

// The power stage's sag makes each sample wait for the one before it; the tone stack ahead of it, the
// filters after it and the caller's tail (given each output sample) share its loop so that their work
// fills that wait.
template <typename Tail>
void AmpModel::runPowerStage (float* x, int n, Tail&& tail) noexcept
{
    {
        Biquad restore = preShelfRestore, low = toneLow, mid = toneMid, high = toneHigh;
        Biquad shelf = postShelf, peak = postPeak;
        OnePole dc = dcBlocker;
        AdaaShaper shaper = powerShaper;
        float envelope = sagEnvelope;
        const float sag = record->sag, d = drive, attack = sagAttack, release = sagRelease, gain = outputGain;
        for (int i = 0; i < n; ++i)
        {
            float v = x[i];
            if (usePreShelf)
                v = restore.process (v);
            v = low.process (v);
            v = mid.process (v);
            v = high.process (v);

            // The louder the output has been, the less drive: with sag 0.5 and an envelope of 0.6
            // the drive is divided by 1.3. The envelope is from the samples before this one, so
            // there is no loop to solve.
            const float r = shaper.processUnbiased (d / (sag * envelope + 1.0f) * v);
            const float m = std::abs (r);
            // A branch rather than a select: the envelope rises on a few samples of each period, and a
            // predicted branch keeps the comparison off the chain from one sample to the next.
            const float rise = m - envelope;
            if (__builtin_expect (m > envelope, 0))
                envelope += rise * attack;
            else
                envelope += rise * release;

            float p = r;
            if (usePostShelf)
                p = shelf.process (p);
            if (usePostPeak)
                p = peak.process (p);
            // Removes the constant part that the biased stages leave on an uneven wave, then
            // applies the make-up gain.
            const float y = dc.highPass (p) * gain;
            x[i] = y;
            tail (i, y);
        }
        preShelfRestore = restore;
        toneLow = low;
        toneMid = mid;
        toneHigh = high;
        powerShaper = shaper;
        sagEnvelope = envelope;
        postShelf = shelf;
        postPeak = peak;
        dcBlocker = dc;
    }
}

// Called for each chunk, so the costly designs run only when a value has changed; ramps at rest
// cost two comparisons.
void AmpModel::setGainTone (float gain, float tone)
{
    const auto& r = *record;

    if (gain != lastGain)
    {
        lastGain = gain;
        // Interpolates in decibels, not in factors: from 0 dB to 40 dB, half gain is 20 dB, a
        // factor of 10.
        for (int i = 0; i < r.stageCount; ++i)
            stages[i].gain = dbToGain (lerp (r.stages[i].gainAtZeroDb, r.stages[i].gainAtFullDb, gain));
        drive = dbToGain (lerp (r.driveAtZeroDb, r.driveAtFullDb, gain));

        if (r.preShelfDbPerGain < 0.0f)
        {
            // Half of the bass taken away before the stages is given back after them.
            designLowShelf (preShelfCut.c, fs, r.preShelfHz, (double) r.preShelfDbPerGain * gain);
            // With -6 dB per gain and a gain of 0.5 the cut is -3 dB and this boost 1.5 dB.
            designLowShelf (preShelfRestore.c, fs, r.preShelfHz, -0.5 * r.preShelfDbPerGain * gain);
        }
        else
        {
            preShelfCut.c = {};
            preShelfRestore.c = {};
        }

        // Has to come after the stage gains and the drive, which computeMakeupGain reads.
        outputGain = (float) (computeMakeupGain() * std::pow (10.0, 0.05 * r.trimDb));
    }

    if (tone != lastTone)
    {
        lastTone = tone;
        designLowShelf (toneLow.c, fs, r.toneLowHz, lerp (r.toneLowAtZeroDb, r.toneLowAtFullDb, tone));
        designPeak (toneMid.c, fs, r.toneMidHz, r.toneMidQ, lerp (r.toneMidAtZeroDb, r.toneMidAtFullDb, tone));
        designHighShelf (toneHigh.c, fs, r.toneHighHz, lerp (r.toneHighAtZeroDb, r.toneHighAtFullDb, tone));
    }
}

namespace
{
// The make-up's test sine: 64 points of a 0.1-amplitude period, at the middle of each step.
struct TestSine
{
    double v[64];
    TestSine()
    {
        for (int i = 0; i < 64; ++i)
            v[i] = 0.1 * std::sin (6.283185307179586476925286766559 * (i + 0.5) / 64.0);
    }
};
const TestSine testSine;
} // namespace

// Finds the factor that brings the test sine back to its own level after the clippers, so that
// turning up the gain adds distortion more than loudness. It uses the bare curves, without filters
// or sag, so it is an estimate.
double AmpModel::computeMakeupGain() const
{
    const auto& r = *record;
    double sum = 0.0;

    for (int i = 0; i < 64; ++i)
    {
        double v = testSine.v[i];
        for (int s = 0; s < r.stageCount; ++s)
            v = AdaaShaper::clip (v * stages[s].gain + r.stages[s].bias) - restingClip[s];
        const double p = AdaaShaper::clip (drive * v);
        sum += p * p;
    }

    // The tiny term keeps the division below finite if the sum is zero.
    const double rms = std::sqrt (sum / 64.0 + 1e-20);
    // The target is the sine's own RMS, about 0.0707: a clipped RMS of 0.707 gives a gain of 0.1.
    return (0.1 / std::sqrt (2.0)) / rms;
}
