#pragma once

#include "plugins/amp/AdaaShaper.h"
#include "plugins/amp/AmpFilters.h"
#include "plugins/amp/AmpModelRecord.h"
#include "plugins/amp/HalfBandBranch.h"

// The amplifier proper, set up from one model record: input filters, up to three soft-clipping preamp
// stages, a three-band tone stack and a power stage with sag. Runs at twice the host rate.
class AmpModel
{
public:
    AmpModel();

    void setRate (double newRate) noexcept { fs = newRate; }
    double getRate() const noexcept { return fs; }

    void prepare (const AmpModelRecord& newRecord);
    void reset() noexcept;

    // Gain and tone from 0 to 1; recomputes only what changed.
    void setGainTone (float gain, float tone);

    // The factor that brings a 0.1-amplitude sine through the stages and power shaper back to its own RMS.
    double computeMakeupGain() const;

    inline float processSample (float x) noexcept
    {
        float v = inputHighPass.process (x);
        if (usePrePeak)
            v = prePeak.process (v);
        if (usePreShelf)
            v = preShelfCut.process (v);

        for (int i = 0; i < record->stageCount; ++i)
        {
            auto& st = stages[i];
            v = st.shaper.process (v * st.gain);
            v = st.lowPass.lowPass (v);
            v = st.highPass.highPass (v);
        }

        if (usePreShelf)
            v = preShelfRestore.process (v);
        v = toneLow.process (v);
        v = toneMid.process (v);
        v = toneHigh.process (v);

        const float u = drive / (record->sag * sagEnvelope + 1.0f) * v;
        const float r = powerShaper.processUnbiased (u);
        const float m = std::abs (r);
        sagEnvelope += (m - sagEnvelope) * (m > sagEnvelope ? sagAttack : sagRelease);

        float p = r;
        if (usePostShelf)
            p = postShelf.process (p);
        if (usePostPeak)
            p = postPeak.process (p);
        return dcBlocker.highPass (p) * outputGain;
    }

    // The same as processSample over a run of samples, in place, done filter group by filter group so
    // that consecutive samples overlap in the processor.
    void processBlock (float* x, int n) noexcept;

    // processBlock, then the channel's half-band downsampler over the run (n even): out[i] from x[2i] and
    // x[2i + 1] through branches a and b, with b's output delayed by one sample in delayed. The
    // downsampler runs inside the power stage's loop, where its filters fill the sag's wait.
    void processBlockDown (float* x, int n, HalfBandBranch& a, HalfBandBranch& b, float& delayed, float* out) noexcept;

    const AmpModelRecord& getRecord() const noexcept { return *record; }

    struct Stage
    {
        float gain = 1.0f;
        AdaaShaper shaper;
        OnePole lowPass, highPass;
    };

    // Read by tests and the editor's meters; written only here.
    Stage stages[maxStageCount];
    float drive = 1.0f;
    float outputGain = 1.0f;
    Biquad preShelfCut, preShelfRestore;

private:
    void runStages (float* x, int n) noexcept;
    template <typename Tail>
    void runPowerStage (float* x, int n, Tail&& tail) noexcept;

    double fs = 96000.0;
    const AmpModelRecord* record;

    Biquad inputHighPass, prePeak, toneLow, toneMid, toneHigh, postShelf, postPeak;
    AdaaShaper powerShaper;
    float sagEnvelope = 0.0f, sagAttack = 1.0f, sagRelease = 1.0f;
    OnePole dcBlocker;
    float lastGain = -1.0f, lastTone = -1.0f;

    // Filters a record leaves flat are skipped.
    bool usePrePeak = false, usePreShelf = false, usePostShelf = false, usePostPeak = false;
    double restingClip[maxStageCount] {};
};
