/*
 * Turns a mono input into a stereo reverb. The signal passes a high-pass, the pre-delay, a
 * low-pass and four all-passes in a row, then enters two tank halves that each feed the other one
 * sample later; the outputs are signed sums of taps from the tank's lines. prepare must come
 * first, since it sizes the lines, sets the filters and decides runsByLine; it allocates, while
 * clear and the process calls work in the existing buffers. process and processBlock advance the
 * same state, so a change to the arithmetic of one has to be made in the other.
 */
#include "plugins/amp/PlateReverb.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
constexpr double referenceRate = 29761.0;
constexpr float diffuserGain[4] = { 0.75f, 0.75f, 0.625f, 0.625f };
constexpr float tankAllpassGain = 0.5f;
constexpr float modulatedGain = -0.7f;
constexpr float twoPi = 6.28318530717958647692f;

constexpr int diffuserReference[4] = { 142, 107, 379, 277 };
constexpr int tapReference[14] = { 266, 2974, 1913, 1996, 1990, 187, 1066, 353, 3627, 1228, 2673, 2111, 335, 121 };
} // namespace

PlateReverb::PlateReverb() = default;

void PlateReverb::prepare (double hostRate)
{
    fs = hostRate;
    const double r = fs / referenceRate;
    // At 48 kHz r is about 1.6128, so 142 becomes a length of 229 in a buffer of 234. A length
    // must be at least 1, as behind (0) is the slot about to be overwritten, which holds the
    // oldest sample instead of the newest.
    const auto scaled = [&] (int n) { return std::max (1, (int) std::lround (fs * n / referenceRate)); };
    const auto bufferFor = [&] (int n) { return std::max (4, (int) std::ceil (n * r) + 4); };
    // Modulation only shortens the nominal length, but the line also reads one sample beyond the
    // whole delay to interpolate, which needs room past the nominal length.
    const auto modulatedBufferFor = [&] (int n)
    { return std::max (4, (int) std::ceil (n * r) + (int) std::ceil (16.0 * r) + 6); };

    preDelayLine.allocate (bufferFor (357));
    // 12 ms is about 357 samples at the reference rate, which is why that buffer holds it: 576
    // samples in 580 at 48 kHz.
    preDelay = (int) std::lround (0.012 * fs);

    for (int i = 0; i < 4; ++i)
    {
        diffusers[i].allocate (bufferFor (diffuserReference[i]));
        diffuserLength[i] = scaled (diffuserReference[i]);
    }

    leftModulated.line.allocate (modulatedBufferFor (672));
    rightModulated.line.allocate (modulatedBufferFor (908));
    modulatedNominal[0] = scaled (672);
    modulatedNominal[1] = scaled (908);

    leftDelay1.allocate (bufferFor (4453));
    leftDelay2.allocate (bufferFor (3720));
    rightDelay1.allocate (bufferFor (4217));
    rightDelay2.allocate (bufferFor (3163));
    tankDelayLength[0] = scaled (4453);
    tankDelayLength[1] = scaled (3720);
    tankDelayLength[2] = scaled (4217);
    tankDelayLength[3] = scaled (3163);

    leftTankAllpass.allocate (bufferFor (1800));
    rightTankAllpass.allocate (bufferFor (2656));
    tankAllpassLength[0] = scaled (1800);
    tankAllpassLength[1] = scaled (2656);

    for (int i = 0; i < 14; ++i)
        tap[i] = scaled (tapReference[i]);

    excursion = (float) (16.0 * r);
    phaseIncrement = (float) (0.8 / fs);

    designHighPass (inputHighPass.c, fs, 180.0, 0.7);
    designHighPass (leftOutputHighPass.c, fs, 150.0, 0.7);
    designHighPass (rightOutputHighPass.c, fs, 150.0, 0.7);
    bandwidth.a = OnePole::coefficientFor (fs, 7000.0);
    leftDamping.a = rightDamping.a = OnePole::coefficientFor (fs, 5000.0);

    // The cross-feed is read before the run is pushed, so each half's second delay must be at
    // least a run long for all its values to exist by then.
    runsByLine = tankDelayLength[1] >= maxRun && tankDelayLength[3] >= maxRun;
    // Same order as the taps in process; a tap moved to another line there has to move here and in
    // processBlock too.
    const DelayLine* tapLine[14] = { &rightDelay1, &rightDelay1, &rightTankAllpass, &rightDelay2, &leftDelay1,
                                     &leftTankAllpass, &leftDelay2, &leftDelay1, &leftDelay1, &leftTankAllpass,
                                     &leftDelay2, &rightDelay1, &rightTankAllpass, &rightDelay2 };
    // Taps are read after the whole run is pushed. The first sample then looks tap + n - 1 slots
    // back, which may be at most size, or the run would have overwritten it.
    for (int i = 0; i < 14; ++i)
        runsByLine = runsByLine && tapLine[i]->size - tap[i] + 1 >= maxRun;
    for (const auto* line : { &preDelayLine, &diffusers[0], &diffusers[1], &diffusers[2], &diffusers[3],
                              &leftModulated.line, &rightModulated.line, &leftDelay1, &leftDelay2, &rightDelay1,
                              &rightDelay2, &leftTankAllpass, &rightTankAllpass })
        runsByLine = runsByLine && line->size > maxRun;

    clear();
}

void PlateReverb::clear() noexcept
{
    for (auto* line : { &preDelayLine, &diffusers[0], &diffusers[1], &diffusers[2], &diffusers[3],
                        &leftModulated.line, &rightModulated.line, &leftDelay1, &leftDelay2, &rightDelay1,
                        &rightDelay2, &leftTankAllpass, &rightTankAllpass })
        std::fill (line->buffer.begin(), line->buffer.end(), 0.0f);

    inputHighPass.reset();
    leftOutputHighPass.reset();
    rightOutputHighPass.reset();
    bandwidth.reset();
    leftDamping.reset();
    rightDamping.reset();
    leftTankOut = rightTankOut = 0.0f;
    phase = 0.0f;
}

PlateReverb::Output PlateReverb::process (float x) noexcept
{
    const float h = inputHighPass.process (x);

    // Read before the push, so the delay is exactly preDelay samples; reading after it would give
    // one fewer.
    const float a = preDelayLine.behind (preDelay);
    preDelayLine.push (h);

    float v = bandwidth.lowPass (a);

    for (int i = 0; i < 4; ++i)
    {
        // An all-pass: a lone 1 entering the first stage leaves at once as -0.75 and, one length
        // later, as 1 - 0.75 * 0.75 = 0.4375.
        const float d = diffusers[i].behind (diffuserLength[i]);
        const float w = v + diffuserGain[i] * d;
        diffusers[i].push (w);
        v = d - diffuserGain[i] * w;
    }

    phase += phaseIncrement;
    if (phase >= 1.0f)
        phase -= 1.0f;
    const float s = std::sin (twoPi * phase);
    const float c = std::cos (twoPi * phase);

    // Each half is fed by the other half's output of the previous sample.
    const auto half = [&] (ModulatedAllpass& modulated, float nominal, float lfo, DelayLine& delay1, int length1,
                           OnePole& damping, DelayLine& allpass, int allpassLength, DelayLine& delay2, int length2,
                           float feedback)
    {
        // The delay runs from nominal at lfo -1 down to nominal - excursion at lfo 1: about 1084
        // to 1058.2 samples on the left at 48 kHz.
        const float m = modulated.process (v + decay * feedback, nominal - (0.5f * lfo + 0.5f) * excursion,
                                           modulatedGain);
        delay1.push (m);
        // Read after the push, so this delay is one sample shorter than length1; delay2 works the
        // same way.
        const float t = delay1.behind (length1);
        const float dl = damping.lowPass (t);
        const float d = allpass.behind (allpassLength);
        const float w = decay * dl + tankAllpassGain * d;
        allpass.push (w);
        delay2.push (d - tankAllpassGain * w);
        return delay2.behind (length2);
    };

    const float newLeft = half (leftModulated, (float) modulatedNominal[0], s, leftDelay1, tankDelayLength[0],
                                leftDamping, leftTankAllpass, tankAllpassLength[0], leftDelay2, tankDelayLength[1],
                                rightTankOut);
    const float newRight = half (rightModulated, (float) modulatedNominal[1], c, rightDelay1, tankDelayLength[2],
                                 rightDamping, rightTankAllpass, tankAllpassLength[1], rightDelay2,
                                 tankDelayLength[3], leftTankOut);
    // Stored only after both halves have run; set earlier, the left result would reach the right
    // half in the same sample.
    leftTankOut = newLeft;
    rightTankOut = newRight;

    float left = rightDelay1.behind (tap[0]) + rightDelay1.behind (tap[1]) - rightTankAllpass.behind (tap[2])
                 + rightDelay2.behind (tap[3]) - leftDelay1.behind (tap[4]) - leftTankAllpass.behind (tap[5])
                 - leftDelay2.behind (tap[6]);
    float right = leftDelay1.behind (tap[7]) + leftDelay1.behind (tap[8]) - leftTankAllpass.behind (tap[9])
                  + leftDelay2.behind (tap[10]) - rightDelay1.behind (tap[11]) - rightTankAllpass.behind (tap[12])
                  - rightDelay2.behind (tap[13]);

    return { leftOutputHighPass.process (left), rightOutputHighPass.process (right) };
}

// Line by line over the run, each step in the order process takes it for every sample. Within a line a
// sample may read what the same run wrote earlier; between the lines only the tank's cross-feed and the
// taps go back, and those reach at least maxRun samples, so they see the run's start.
void PlateReverb::processBlock (const float* in, float* left, float* right, int n) noexcept
{
    // The fallback covers the whole call and advances the same state as the staged path, so calls
    // of different lengths can follow each other.
    if (! runsByLine || n > maxRun)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto out = process (in[i]);
            left[i] = out.left;
            right[i] = out.right;
        }
        return;
    }

    // These arrays hold one run each, hence the n > maxRun test above. The input is used up into v
    // before any output is written, which lets in share memory with left or right.
    float v[maxRun], sine[maxRun], cosine[maxRun], fromRight[maxRun], fromLeft[maxRun];

    {
        Biquad hp = inputHighPass;
        OnePole band = bandwidth;
        for (int i = 0; i < n; ++i)
        {
            const float h = hp.process (in[i]);
            const float a = preDelayLine.behind (preDelay);
            preDelayLine.push (h);
            v[i] = band.lowPass (a);
        }
        inputHighPass = hp;
        bandwidth = band;
    }

    for (int k = 0; k < 4; ++k)
    {
        auto& line = diffusers[k];
        const int length = diffuserLength[k];
        const float g = diffuserGain[k];
        // With length 62 and a run of 64, samples 62 and 63 need what samples 0 and 1 push, so
        // such a line has to go one sample at a time.
        if (length >= n)
        {
            // Every sample reads what was there before the run.
            float d[maxRun], w[maxRun];
            line.read (0, length, d, n);
            for (int i = 0; i < n; ++i)
            {
                w[i] = v[i] + g * d[i];
                v[i] = d[i] - g * w[i];
            }
            line.pushRun (w, n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float d = line.behind (length);
                const float w = v[i] + g * d;
                line.push (w);
                v[i] = d - g * w;
            }
        }
    }

    {
        float p = phase;
        const float step = phaseIncrement;
        for (int i = 0; i < n; ++i)
        {
            p += step;
            if (p >= 1.0f)
                p -= 1.0f;
            sine[i] = std::sin (twoPi * p);
            cosine[i] = std::cos (twoPi * p);
        }
        phase = p;
    }

    // Each half's input is the other half's output of the sample before: the run's first from the last
    // run, the others read where that output was read, a delay-2 length back.
    fromRight[0] = rightTankOut;
    fromLeft[0] = leftTankOut;
    // k is 1 because process reads the output after its push: at 48 kHz sample 1 takes the slot
    // 5100 behind the run's start. This has to happen before half moves the write positions.
    rightDelay2.read (1, tankDelayLength[3], fromRight + 1, n - 1);
    leftDelay2.read (1, tankDelayLength[1], fromLeft + 1, n - 1);

    const auto half = [&] (ModulatedAllpass& modulated, float nominal, const float* lfo, const float* feedback,
                           DelayLine& delay1, int length1, OnePole& damping, DelayLine& allpass, int allpassLength,
                           DelayLine& delay2, int length2) noexcept
    {
        OnePole damp = damping;
        const float g = decay, ex = excursion;
        float out = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float m = modulated.process (v[i] + g * feedback[i], nominal - (0.5f * lfo[i] + 0.5f) * ex,
                                               modulatedGain);
            delay1.push (m);
            const float t = delay1.behind (length1);
            const float dl = damp.lowPass (t);
            const float d = allpass.behind (allpassLength);
            const float w = g * dl + tankAllpassGain * d;
            allpass.push (w);
            delay2.push (d - tankAllpassGain * w);
            // Only the last output is kept; it becomes the other half's feedback for the first
            // sample of the next run.
            out = delay2.behind (length2);
        }
        damping = damp;
        return out;
    };

    const float lastLeft = half (leftModulated, (float) modulatedNominal[0], sine, fromRight, leftDelay1,
                                 tankDelayLength[0], leftDamping, leftTankAllpass, tankAllpassLength[0], leftDelay2,
                                 tankDelayLength[1]);
    const float lastRight = half (rightModulated, (float) modulatedNominal[1], cosine, fromLeft, rightDelay1,
                                  tankDelayLength[2], rightDamping, rightTankAllpass, tankAllpassLength[1],
                                  rightDelay2, tankDelayLength[3]);
    leftTankOut = lastLeft;
    rightTankOut = lastRight;

    // Sample i's taps: i + 1 pushes after the run's start, that is i + 1 - n from its end.
    const int k = 1 - n;
    float l[maxRun], r[maxRun];
    // read overwrites l, so it has to come before the accumulate calls. For n 64 and tap[0] 429 at
    // 48 kHz, sample 0 reads 492 slots behind the end and sample 63 reads 429.
    rightDelay1.read (k, tap[0], l, n);
    rightDelay1.accumulate<1> (k, tap[1], l, n);
    rightTankAllpass.accumulate<-1> (k, tap[2], l, n);
    rightDelay2.accumulate<1> (k, tap[3], l, n);
    leftDelay1.accumulate<-1> (k, tap[4], l, n);
    leftTankAllpass.accumulate<-1> (k, tap[5], l, n);
    leftDelay2.accumulate<-1> (k, tap[6], l, n);
    // The right sum starts afresh with its own read; lines and signs must match process term by
    // term.
    leftDelay1.read (k, tap[7], r, n);
    leftDelay1.accumulate<1> (k, tap[8], r, n);
    leftTankAllpass.accumulate<-1> (k, tap[9], r, n);
    leftDelay2.accumulate<1> (k, tap[10], r, n);
    rightDelay1.accumulate<-1> (k, tap[11], r, n);
    rightTankAllpass.accumulate<-1> (k, tap[12], r, n);
    rightDelay2.accumulate<-1> (k, tap[13], r, n);

    Biquad hpLeft = leftOutputHighPass, hpRight = rightOutputHighPass;
    for (int i = 0; i < n; ++i)
    {
        left[i] = hpLeft.process (l[i]);
        right[i] = hpRight.process (r[i]);
    }
    leftOutputHighPass = hpLeft;
    rightOutputHighPass = hpRight;
}
