// The pedals' numbers: compressor reduction, drive gains and corners, modulation sweeps, delay echoes.

#include "plugins/pedals/DelayPedal.h"
#include "plugins/pedals/DrivePedal.h"
#include "plugins/pedals/ModulationPedal.h"
#include "plugins/pedals/PedalCompressor.h"
#include "plugins/pedals/PedalDelayLine.h"
#include "plugins/pedals/PedalTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
TEST (PedalCompressor, SettlesToTheKneeCurve)
{
    struct Case { float inputDb, expectedReduction; };
    // Expected reduction is the excess over the threshold times 1 - 1/ratio. At 0 dB the excess is
    // 38, and 38 * 0.875 = 33.25; at -35 dB it is 3, giving 2.625; at -41 dB the level is under
    // the threshold and nothing is reduced.
    for (const auto& c : { Case { 0.0f, 33.25f }, Case { -35.0f, 2.625f }, Case { -41.0f, 0.0f } })
    {
        PedalCompressor comp;
        comp.prepare (48000.0);
        comp.ratio = 8.0f;
        comp.threshold = -38.0f;
        comp.makeUp = 0.0f;
        const auto level = std::pow (10.0f, c.inputDb / 20.0f);
        float out = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            // process works in place, so the input is set afresh for each sample; otherwise the
            // compressor would be fed its own output.
            float x = level;
            float* ch[1] = { &x };
            comp.process (ch, 1, 0, 1.0f);
            out = x;
        }
        // The envelope holds the reduction as positive dB. With no make-up gain the output level
        // must show the same figure with its sign turned.
        EXPECT_NEAR (comp.envelope, c.expectedReduction, 0.01f) << c.inputDb << " dBFS";
        EXPECT_NEAR (20.0f * std::log10 (out / level), -c.expectedReduction, 0.01f);
    }
}

TEST (PedalCompressor, FadeBlendsTheGainLinearly)
{
    for (const float fade : { 0.0f, 0.5f, 1.0f })
    {
        PedalCompressor comp;
        comp.prepare (48000.0);
        comp.ratio = 8.0f;
        comp.threshold = -38.0f;
        comp.makeUp = 6.0f;
        float x = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            x = 1.0f;
            float* ch[1] = { &x };
            comp.process (ch, 1, 0, fade);
        }
        // Make-up less reduction is -27.25 dB, a gain of about 0.043. The blend is linear in gain,
        // not in dB: a fade of 0.5 gives about 0.52, where half the decibels would give about
        // 0.21.
        const auto gain = std::pow (10.0f, (6.0f - 33.25f) / 20.0f);
        EXPECT_NEAR (x, 1.0f + (gain - 1.0f) * fade, 1.0e-4f) << fade;
    }
}

TEST (DrivePedal, ShaperTanhMatchesTheLibrary)
{
    EXPECT_EQ (pedalTanh (0.0f), 0.0f);
    float worst = 0.0f;
    for (int i = -200000; i <= 200000; ++i)
    {
        const auto x = static_cast<float> (i) * 1.0e-4f;
        const auto err = std::fabs (pedalTanh (x) - std::tanh (x));
        // The error is relative, but the divisor is held at 1e-3 or more, so that values of x near
        // zero don't divide by almost nothing.
        worst = std::max (worst, err / std::max (std::fabs (std::tanh (x)), 1.0e-3f));
        // Odd symmetry has to be exact, not just close, so the sign of the input can't alter the
        // size of the result.
        ASSERT_EQ (pedalTanh (-x), -pedalTanh (x));
    }
    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_EQ (pedalTanh (50.0f), 1.0f);
    EXPECT_EQ (pedalTanh (-1.0e30f), -1.0f);
}

TEST (DrivePedal, PreGainsAndLevelTable)
{
    EXPECT_FLOAT_EQ (DrivePedal::preGainDb (DrivePedal::boost, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (DrivePedal::levelTableDb (DrivePedal::boost, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ (DrivePedal::preGainDb (DrivePedal::overdrive, 1.0f), 42.0f);
    EXPECT_FLOAT_EQ (DrivePedal::levelTableDb (DrivePedal::overdrive, 1.0f), -18.9f);
    EXPECT_FLOAT_EQ (DrivePedal::preGainDb (DrivePedal::distortion, 1.0f), 38.0f);
    EXPECT_FLOAT_EQ (DrivePedal::levelTableDb (DrivePedal::distortion, 1.0f), -19.1f);
    // 0.45 falls midway between two table entries, -17.8 and -18.3 dB, so linear interpolation
    // gives -18.05 dB.
    EXPECT_NEAR (DrivePedal::levelTableDb (DrivePedal::overdrive, 0.45f), (-17.8f - 18.3f) / 2.0f, 1.0e-4f);

    DrivePedal d;
    d.currentMode = DrivePedal::distortion;
    d.drive = 1.0f;
    d.level = 2.0f;
    // Mode, drive and level are set first because the gains are read straight after prepare, with
    // no audio run in between.
    d.prepare (48000.0, 64);
    EXPECT_NEAR (20.0f * std::log10 (d.stageTwoGain), 18.0f, 1.0e-4f);
    EXPECT_NEAR (20.0f * std::log10 (d.preGain), 38.0f, 1.0e-4f);
    // The level knob adds to the table in dB: -19.1 + 2 = -17.1 dB.
    EXPECT_NEAR (20.0f * std::log10 (d.levelGain), -19.1f + 2.0f, 1.0e-4f);
}

TEST (DrivePedal, ToneCornersAreCappedBelowNyquist)
{
    EXPECT_NEAR (DrivePedal::toneCorner (0, 0.0f, 48000.0), 1200.0, 1.0e-9);
    EXPECT_NEAR (DrivePedal::toneCorner (1, 0.0f, 48000.0), 700.0, 1.0e-9);
    EXPECT_NEAR (DrivePedal::toneCorner (2, 0.0f, 48000.0), 600.0, 1.0e-9);
    // The cap is 0.45 of the sample rate. At 44.1 kHz that is 19845 Hz, so the full 18 kHz corner
    // still fits.
    EXPECT_NEAR (DrivePedal::toneCorner (0, 1.0f, 44100.0), 18000.0, 1.0e-6);
    EXPECT_NEAR (DrivePedal::toneCorner (0, 1.0f, 96000.0), 18000.0, 1.0e-6);
    EXPECT_NEAR (DrivePedal::toneCorner (1, 1.0f, 96000.0), 8400.0, 1.0e-6);
    EXPECT_NEAR (DrivePedal::toneCorner (2, 1.0f, 96000.0), 5400.0, 1.0e-6);
    // Here the cap takes hold: 0.45 * 32000 = 14400 Hz, below the 18 kHz asked for and the 16 kHz
    // Nyquist limit.
    EXPECT_NEAR (DrivePedal::toneCorner (0, 1.0f, 32000.0), 0.45 * 32000.0, 1.0e-9);
}
TEST (PedalDelayLine, LengthsArePowersOfTwoWithRoom)
{
    struct Case { double rate; int modulation, delay; };
    // Each length is the first power of two above seconds times rate. At 44.1 kHz 0.03 s is 1323
    // samples, giving 2048, and 2.5 s is 110250, giving 131072. A power of two lets positions wrap
    // with a bit mask.
    for (const auto& c : { Case { 44100.0, 2048, 131072 }, Case { 48000.0, 2048, 131072 }, Case { 88200.0, 4096, 262144 },
                           Case { 96000.0, 4096, 262144 }, Case { 192000.0, 8192, 524288 } })
    {
        EXPECT_EQ (PedalDelayLine::lengthFor (0.03, c.rate), c.modulation) << c.rate;
        EXPECT_EQ (PedalDelayLine::lengthFor (2.5, c.rate), c.delay) << c.rate;
    }
    PedalDelayLine line;
    line.allocate (2.5, 44100.0);
    // 105840 samples are 2.4 s at 44.1 kHz.
    EXPECT_GT (static_cast<int> (line.samples.size()), 105840 + 2);
}

TEST (ModulationPedal, SweepsInSamplesAt48k)
{
    double flangerMin = 1e9, flangerMax = 0, chorusMin = 1e9, chorusMax = 0, phaserMin = 1e9, phaserMax = 0;
    // Steps of 0.001 include the quarter points of the cycle, so an extreme lying on one of them
    // is met exactly.
    for (int i = 0; i <= 1000; ++i)
    {
        const auto p = i / 1000.0;
        const auto f = ModulationPedal::flangerDelay (p, 1.0f, 48000.0);
        const auto c = ModulationPedal::chorusDelay (p, 1.0f, 48000.0);
        const auto h = ModulationPedal::phaserCorner (p, 0.0f, 48000.0);
        flangerMin = std::min (flangerMin, f), flangerMax = std::max (flangerMax, f);
        chorusMin = std::min (chorusMin, c), chorusMax = std::max (chorusMax, c);
        phaserMin = std::min (phaserMin, h), phaserMax = std::max (phaserMax, h);
    }
    // In time the flanger sweeps 0.3 to 6.3 ms: 14.4 and 302.4 samples at 48 kHz.
    EXPECT_NEAR (flangerMin, 14.4, 1e-6);
    EXPECT_NEAR (flangerMax, 302.4, 1e-6);
    EXPECT_NEAR (chorusMin, 336.0, 1e-3);
    EXPECT_NEAR (chorusMax, 768.0, 1e-3);
    EXPECT_NEAR (phaserMin, 200.0, 1e-3);
    EXPECT_NEAR (phaserMax, 600.0, 1e-3);
    EXPECT_NEAR (ModulationPedal::phaserCorner (0.25, 1.0f, 48000.0), 3000.0, 1e-2);
    EXPECT_NEAR (ModulationPedal::phaserCorner (0.25, 1.0f, 6000.0), 2400.0, 1e-2); // 0.4 fs cap
}

// The chorus reads a linear ramp exactly, so each output sample reveals the delay it was read at.
struct ChorusProbe
{
    // left and right hold delays in samples, not audio.
    std::vector<double> left, right, dryLeft;

    ChorusProbe (double rate, double lfoHz, int length)
    {
        ModulationPedal m;
        m.prepare (rate);
        // Both modes are set alike, so the current and the requested mode agree from the first
        // sample.
        m.currentMode = m.requestedMode = ModulationPedal::chorus;
        m.depth = 1.0f;
        m.phaseIncrement = lfoHz / rate;
        // The slope keeps the longest ramp, 192000 samples at 96 kHz, below 0.2. Neighbouring
        // floats there are about 1.5e-8 apart, or 0.015 of a sample once divided by the slope,
        // well inside the 0.1 tolerance used on the delays.
        constexpr float slope = 1.0e-6f;
        for (int i = 0; i < length; ++i)
        {
            const auto x = static_cast<float> (i) * slope;
            float l = x, r = x;
            float* ch[2] = { &l, &r };
            m.process (ch, 2, 0, 1.0f);
            dryLeft.push_back (l / 0.7);
            // out = 0.7 (x + x(n - D)) with x(n) = n slope, n counted from 1 after the write.
            left.push_back ((i + 1) - (l / 0.7 - x) / slope);
            // For example, at i = 999 a wet part of 0.000664 is 664 steps of the ramp, and 1000 -
            // 664 gives a delay of 336 samples.
            right.push_back ((i + 1) - (r / 0.7 - x) / slope);
        }
    }
};

TEST (ModulationPedal, RightChannelLeadsByAQuarterCycleAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto length = static_cast<int> (2.0 * rate);
        const ChorusProbe probe (rate, 1.0, length);
        // After 0.1 s the warm-up is over; at 1 Hz a quarter cycle is 0.25 s.
        const auto quarter = static_cast<int> (0.25 * rate);
        // The bound keeps i + quarter inside the probe. What the right channel reads now, the left
        // must read a quarter cycle later.
        for (int i = static_cast<int> (0.1 * rate); i < length - quarter; i += 501)
            ASSERT_NEAR (probe.right[static_cast<size_t> (i)], probe.left[static_cast<size_t> (i + quarter)], 0.1) << rate << " " << i;
        // The second half of the run is one second, a whole cycle at 1 Hz, so it holds both ends
        // of the sweep.
        double lo = 1e9, hi = 0;
        for (int i = length / 2; i < length; ++i)
            lo = std::min (lo, probe.left[static_cast<size_t> (i)]), hi = std::max (hi, probe.left[static_cast<size_t> (i)]);
        // 7 ms to 16 ms at depth 1: 336 to 768 samples at 48 kHz.
        EXPECT_NEAR (lo, 0.007 * rate, 0.1) << rate;
        EXPECT_NEAR (hi, 0.016 * rate, 0.1) << rate;
    }
}

TEST (ModulationPedal, ChorusStaysDryUntilItsLineHasFilled)
{
    ModulationPedal m;
    m.prepare (48000.0);
    m.currentMode = m.requestedMode = ModulationPedal::chorus;
    m.depth = 0.0f; // the delay stays within 336..365 samples
    // A frozen LFO keeps the delay constant, so the one value computed below holds for the whole
    // run.
    m.phaseIncrement = 0.0;
    std::vector<float> out;
    for (int i = 0; i < 2000; ++i)
    {
        float x = 0.25f, y = 0.25f;
        float* ch[2] = { &x, &y };
        m.process (ch, 2, 0, 1.0f);
        out.push_back (x);
    }
    const auto delay = ModulationPedal::chorusDelay (0.0, 0.0f, 48000.0);
    for (int i = 0; i < static_cast<int> (delay) - 1; ++i)
        ASSERT_FLOAT_EQ (out[static_cast<size_t> (i)], 0.7f * 0.25f) << i;
    // The wet part rises over 5 ms (240 samples) once the line holds the delay.
    const auto halfway = static_cast<size_t> (delay + 120.0);
    // 120 of the 240 fade samples have passed, so half the wet signal is in: 0.7 * (0.25 + 0.125)
    // = 0.2625. At the end it is all in, giving 0.35.
    EXPECT_NEAR (out[halfway], 0.7f * (0.25f + 0.5f * 0.25f), 0.01f);
    EXPECT_NEAR (out[1999], 0.7f * 0.5f, 1e-5f);
}

TEST (ModulationPedal, FlangerFeedbackNeverWritesBeyondFullScale)
{
    ModulationPedal m;
    m.prepare (48000.0);
    m.currentMode = m.requestedMode = ModulationPedal::flanger;
    m.depth = 1.0f;
    // The increment is in cycles per sample, so the second of audio below covers five sweeps at 5
    // Hz.
    m.phaseIncrement = 5.0 / 48000.0;
    for (int i = 0; i < 48000; ++i)
    {
        float x = 1.0f, y = 1.0f;
        float* ch[2] = { &x, &y };
        m.process (ch, 2, 0, 1.0f);
        // A steady full-scale input is where feedback would pile up. The newest sample sits just
        // before writePosition; the mask turns -1 into the last index when the position has
        // wrapped to 0.
        for (const auto& line : m.lines)
            ASSERT_LE (std::fabs (line.samples[static_cast<size_t> ((line.writePosition - 1) & line.mask)]), 1.0f);
    }
}

struct DelayRun
{
    DelayPedal pedal;
    PedalFade fade;

    explicit DelayRun (double rate, float delaySamples, float mix, float feedback)
    {
        // The target is set before prepare so that the delay starts there instead of gliding to
        // it.
        pedal.targetDelay = delaySamples;
        pedal.mix = mix;
        pedal.feedback = feedback;
        pedal.prepare (rate);
        // The fade moves by this much per sample and so takes 10 ms: 1/480 at 48 kHz.
        fade.step = static_cast<float> (1.0 / (0.01 * rate));
        fade.on = true;
        fade.value = 1.0f;
    }

    // The pedal and fade keep their state between calls, so successive runs act as one continuous
    // signal. The input is taken by value, as process overwrites it.
    std::vector<float> run (std::vector<float> input)
    {
        float* ch[1] = { input.data() };
        pedal.process (ch, 1, static_cast<int> (input.size()), fade);
        return input;
    }
};

TEST (DelayPedal, RepeatsZeroGivesExactlyOneEcho)
{
    DelayRun d (48000.0, 4800.0f, 0.5f, 0.0f);
    std::vector<float> in (48000, 0.0f);
    in[0] = 1.0f;
    const auto out = d.run (in);
    EXPECT_FLOAT_EQ (out[0], 1.0f);
    EXPECT_FLOAT_EQ (out[4800], 0.5f);
    for (size_t i = 1; i < out.size(); ++i)
    {
        if (i == 4800)
            continue;
        // The comparison is exact: a whole-sample delay must not leak into its neighbours, and
        // with no feedback nothing may return at 9600.
        ASSERT_EQ (out[i], 0.0f) << i;
    }
}

TEST (DelayPedal, MixZeroIsSilentYetTheLineFills)
{
    DelayRun d (48000.0, 4800.0f, 0.0f, 0.5f);
    std::vector<float> in (4800, 0.0f);
    in[0] = 0.8f;
    const auto out = d.run (in);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f);
    d.pedal.mix = 1.0f;
    const auto later = d.run (std::vector<float> (10, 0.0f));
    // The first run was exactly one delay long, so this is sample 4800 of the signal, where the
    // 0.8 impulse written while mix was 0 comes back.
    EXPECT_FLOAT_EQ (later[0], 0.8f);
}

TEST (DelayPedal, TimeChangesGlideWithAn80msConstant)
{
    const auto rate = 48000.0;
    DelayRun d (rate, static_cast<float> (0.38 * rate), 0.3f, 0.3f);
    const auto from = d.pedal.currentDelay;
    const auto to = static_cast<float> (1.2 * rate);
    d.pedal.targetDelay = to;
    d.run (std::vector<float> (static_cast<size_t> (0.08 * rate), 0.0f));
    // After one time constant 1 - 1/e, about 63.2 %, of the way is done: from 18240 towards 57600
    // the delay has reached about 43120 samples.
    EXPECT_NEAR ((d.pedal.currentDelay - from) / (to - from), 1.0 - std::exp (-1.0), 1e-3);
    d.run (std::vector<float> (static_cast<size_t> (rate), 0.0f));
    // One more second is 12.5 time constants, which leaves about 0.05 of a sample to go.
    EXPECT_NEAR (d.pedal.currentDelay, to, 0.5);
}

TEST (DelayPedal, SwitchingOffFadesTheEchoesWithinTenMilliseconds)
{
    // At 0.85 feedback ten repeats still leave about a fifth of the level, so silence within the
    // next run can only come from the fade.
    DelayRun d (48000.0, 480.0f, 1.0f, 0.85f);
    std::vector<float> loud (24000);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = std::sin (static_cast<float> (i) * 0.05f) * 0.9f;
    d.run (loud);
    d.fade.on = false;
    const auto out = d.run (std::vector<float> (4800, 0.0f));
    EXPECT_NE (out[100], 0.0f);
    // The fade takes 480 samples; two more allow for rounding, as 1/480 has no exact float value.
    for (size_t i = 482; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
}
} // namespace
