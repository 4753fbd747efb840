/*
 * Runs whole amplifier channels in short chunks and checks how a change of settings takes effect
 * over time. A channel is first prepared and given its settings at once; later changes are passed
 * with false, so that they ramp, cross-fade or wait for a fade-out. Several tests feed the same
 * input to a second channel that was not changed, or that had the new settings from the start, and
 * predict the output from it sample by sample. The expected sample counts follow from the rate,
 * 48000 Hz unless a test says otherwise.
 */
#include "AmpTestSupport.h"

#include "plugins/amp/AmpChannel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace amptest;

namespace
{
AmpSettings guitar (int model, float gain = 0.55f, float reverb = 0.0f)
{
    AmpSettings s;
    s.instrument = 0;
    s.model = model;
    s.gain = gain;
    s.tone = 0.6f;
    s.reverbOrComp = reverb;
    return s;
}

AmpSettings bass (int model, float gain = 0.4f, float comp = 0.0f)
{
    // Both instruments share one field for their last control: it is the reverb mix for a guitar
    // and the compressor amount for a bass.
    AmpSettings s = guitar (model, gain, comp);
    s.instrument = 1;
    return s;
}

// A channel that starts settled: prepare must come first because the ramp lengths depend on the
// rate, and the true flag applies the settings without a ramp.
struct Prepared
{
    explicit Prepared (const AmpSettings& s, double fs = 48000.0)
    {
        channel.prepare (fs);
        channel.setParameters (s, true);
    }
    AmpChannel channel;
};

std::vector<float> sine (double fs, double f, float amplitude, int n, int offset = 0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * f * (i + offset) / fs);
    return x;
}

// Processes x in place; right is optional and advances along with it. The last chunk is shortened
// to what is left: 400 samples in chunks of 32 are twelve full chunks and one of 16.
void runChunks (AmpChannel& c, float* x, int n, int chunk = 32, float* right = nullptr)
{
    for (int i = 0; i < n; i += chunk)
        c.process (x + i, right != nullptr ? right + i : nullptr, std::min (chunk, n - i));
}
} // namespace

TEST (AmpChannel, RampAndFadeLengthsFollowTheRate)
{
    struct Case
    {
        double fs;
        int ramp, fade, comp;
    };
    // The lengths are 30 ms, 8 ms and 50 ms. At 44100 Hz the fade comes to 352.8 samples and is
    // cut down to 352, not rounded up.
    for (const auto& k : { Case { 48000.0, 1440, 384, 2400 }, Case { 44100.0, 1323, 352, 2205 } })
    {
        AmpChannel c;
        c.prepare (k.fs);
        for (auto* r : { &c.gainRamp, &c.toneRamp, &c.reverbOrCompRamp, &c.volumeRamp, &c.cabMixRamp })
            EXPECT_EQ (r->length, k.ramp);
        EXPECT_EQ (c.fadeRamp.length, k.fade);
        EXPECT_EQ (c.compressor.amountRamp.length, k.comp);
    }
}

TEST (AmpChannel, GainRampsInChunkSteps)
{
    Prepared p (guitar (0, 0.5f));
    auto& c = p.channel;
    c.setParameters (guitar (0, 0.6f), false);
    // Silence is enough here, since the ramp moves on with each chunk whatever the input is.
    std::vector<float> x (32, 0.0f);
    int chunks = 0;
    float previous = c.gainRamp.current;
    while (c.gainRamp.remaining > 0)
    {
        c.process (x.data(), nullptr, 32);
        EXPECT_GT (c.gainRamp.current, previous);
        previous = c.gainRamp.current;
        ++chunks;
    }
    EXPECT_EQ (chunks, 45); // 1440 samples
    EXPECT_EQ (c.gainRamp.current, 0.6f);
}

TEST (AmpChannel, VolumeIsAPureGainOnceSettled)
{
    const int n = 48000;
    const auto input = sine (48000.0, 196.0, 0.5f, n);

    Prepared reference (guitar (0, 0.55f, 0.15f));
    Prepared quiet (guitar (0, 0.55f, 0.15f));
    auto turned = guitar (0, 0.55f, 0.15f);
    turned.volumeDb = -24.0f;
    quiet.channel.setParameters (turned, false);

    auto a = input, b = input;
    std::vector<float> ar ((size_t) n), br ((size_t) n);
    runChunks (reference.channel, a.data(), n, 32, ar.data());
    runChunks (quiet.channel, b.data(), n, 32, br.data());

    // -24 dB is 10^(-24/20), about 0.0631.
    EXPECT_NEAR (quiet.channel.volumeRamp.current, 0.0630957f, 1e-6f);
    for (int i = 1440; i < n; ++i)
    {
        // The relative part of the tolerance covers loud samples, the fixed part those near zero,
        // where a purely relative limit would be too strict.
        ASSERT_NEAR (b[(size_t) i], a[(size_t) i] * 0.0630957f, 1e-6f + 1e-5f * std::abs (a[(size_t) i])) << i;
        ASSERT_NEAR (br[(size_t) i], ar[(size_t) i] * 0.0630957f, 1e-6f + 1e-5f * std::abs (ar[(size_t) i])) << i;
    }
    // During the 30 ms ramp the output moves between the two.
    EXPECT_GT (std::abs (b[700]), std::abs (a[700]) * 0.07f);
}

TEST (AmpChannel, CabinetOffCrossFadesToTheDirectSignal)
{
    const int n = 9600;
    const auto input = sine (48000.0, 3000.0, 0.3f, n);
    auto noCab = guitar (1);
    noCab.cabOn = false;

    // The third channel starts out like the first and must end up exactly like the second, which
    // requires the switch to leave the amplifier's own state untouched.
    Prepared on (guitar (1)), off (noCab), switched (guitar (1));
    switched.channel.setParameters (noCab, false);

    auto a = input, b = input, s = input;
    runChunks (on.channel, a.data(), n);
    runChunks (off.channel, b.data(), n);
    runChunks (switched.channel, s.data(), n);

    for (int i = 1440; i < n; ++i)
        ASSERT_FLOAT_EQ (s[(size_t) i], b[(size_t) i]) << i;
    // Makes sure the cabinet is audible at all; otherwise the comparisons would hold without any
    // fade.
    EXPECT_NE (a[5000], b[5000]);
    // Half-way through the fade the output lies between the two.
    const int i = 720;
    // Sample 720 is the 721st step of the ramp, so the cabinet's share is 1 - 721/1440, about
    // 0.499.
    const float c = 1.0f - 721.0f / 1440.0f;
    EXPECT_NEAR (s[(size_t) i], b[(size_t) i] + (a[(size_t) i] - b[(size_t) i]) * c, 1e-5f);
}

TEST (AmpChannel, ModelSwitchFadesOutSwitchesAndFadesIn)
{
    // Chunks of 20 put the end of the 384-sample fade-out inside a chunk.
    const int chunk = 20, n = 4000, switchAt = 400;
    const auto input = sine (48000.0, 330.0, 0.4f, n);

    Prepared british (guitar (0, 0.55f, 0.2f)), switching (guitar (0, 0.55f, 0.2f));
    auto x = input, ref = input;
    runChunks (switching.channel, x.data(), switchAt, chunk);
    runChunks (british.channel, ref.data(), switchAt, chunk);

    // Gain changed too: it is not ramped, the new model starts at it.
    switching.channel.setParameters (guitar (3, 0.85f, 0.2f), false);
    // The change is only noted at this point. The old model keeps playing through the fade-out,
    // which is why the old reference below still predicts the output.
    EXPECT_TRUE (switching.channel.modelChangePending);

    std::vector<float> y (input.begin() + switchAt, input.end()), oldRef = y;
    const int rest = n - switchAt;
    // The fade reaches 0 at sample 384 after the change, inside the chunk 380..399: it switches at its end.
    runChunks (switching.channel, y.data(), 400, chunk);
    runChunks (british.channel, oldRef.data(), 400, chunk);
    EXPECT_FALSE (switching.channel.modelChangePending);
    EXPECT_EQ (switching.channel.currentSettings.model, 3);
    EXPECT_EQ (switching.channel.gainRamp.current, 0.85f);

    // The factor falls from 383/384 at the first sample to 1/384 at sample 382 and is 0 from
    // sample 383 on.
    for (int i = 0; i < 383; ++i)
    {
        const float f = 1.0f - (float) (i + 1) / 384.0f;
        ASSERT_NEAR (y[(size_t) i], oldRef[(size_t) i] * f, 1e-4f) << i;
    }
    // The model is exchanged only at a chunk's end, so the output stays exactly silent up to
    // sample 399 and the fade-in starts at sample 400.
    for (int i = 383; i < 400; ++i)
        ASSERT_EQ (y[(size_t) i], 0.0f) << i;

    // Fade-in: a freshly set Modern channel fed the same input, scaled by the rising fade.
    Prepared modern (guitar (3, 0.85f, 0.2f));
    // The reference starts at the input position where the switch took place, because the new
    // model begins there with cleared state.
    std::vector<float> newRef (input.begin() + switchAt + 400, input.end());
    runChunks (switching.channel, y.data() + 400, rest - 400, chunk);
    runChunks (modern.channel, newRef.data(), rest - 400, chunk);
    for (int i = 0; i < rest - 400; ++i)
    {
        const float f = std::min (1.0f, (float) (i + 1) / 384.0f);
        ASSERT_NEAR (y[(size_t) (400 + i)], newRef[(size_t) i] * f, 1e-4f) << i;
    }
}

TEST (AmpChannel, InstrumentChangeIsAModelChange)
{
    Prepared p (guitar (0));
    p.channel.setParameters (bass (0), false);
    EXPECT_TRUE (p.channel.modelChangePending);
    EXPECT_EQ (p.channel.currentSettings.instrument, 0);
    std::vector<float> x (32, 0.1f);
    // 12 chunks of 32 are exactly the 384 samples of the fade-out, so the new instrument is in
    // place after the last of them.
    for (int i = 0; i < 12; ++i)
        p.channel.process (x.data(), nullptr, 32);
    EXPECT_EQ (p.channel.currentSettings.instrument, 1);
    EXPECT_FALSE (p.channel.splitActive);
    p.channel.setParameters (bass (2), false);
    // 1280 samples leave room for a full fade-out and fade-in of 384 samples each, so the fade
    // must be back at 1 afterwards.
    for (int i = 0; i < 40; ++i)
        p.channel.process (x.data(), nullptr, 32);
    EXPECT_TRUE (p.channel.splitActive);
    EXPECT_EQ (p.channel.fadeRamp.current, 1.0f);
}

TEST (AmpChannel, GrowlPassesItsLowsUndistorted)
{
    // A loud 40 Hz note at full gain, cabinet off: Growl keeps it nearly clean, Vintage does not.
    const double fs = 48000.0;
    // The first half second is skipped to let the start of the note die away. The 24000 samples
    // that remain hold exactly 20 cycles of 40 Hz, so the harmonics fit in whole cycles too and do
    // not leak into each other.
    const int n = 48000, skip = 24000;
    double thd[2] {};
    for (int k = 0; k < 2; ++k)
    {
        auto s = bass (k == 0 ? 2 : 0, 1.0f, 0.0f);
        s.cabOn = false;
        Prepared p (s, fs);
        auto x = sine (fs, 40.0, 0.7f, n);
        runChunks (p.channel, x.data(), n);
        const float* tail = x.data() + skip;
        const double fundamental = amplitudeOf (tail, n - skip, fs, 40.0);
        double harmonics = 0.0;
        for (int h = 2; h <= 8; ++h)
            harmonics += std::pow (amplitudeOf (tail, n - skip, fs, 40.0 * h), 2.0);
        // The distortion is the root of the summed squares of harmonics 2 to 8, relative to the
        // fundamental. The check below keeps a nearly silent output from passing as a clean one.
        thd[k] = std::sqrt (harmonics) / fundamental;
        EXPECT_GT (fundamental, 0.1) << k;
    }
    EXPECT_LT (thd[0], 0.03);
    EXPECT_GT (thd[1], 0.1);
}

TEST (AmpChannel, ReverbIsSkippedOnceSilentAndKeepsItsLines)
{
    Prepared p (guitar (1, 0.3f, 0.5f));
    auto& c = p.channel;
    auto x = sine (48000.0, 440.0, 0.5f, 9600);
    runChunks (c, x.data(), 9600);
    EXPECT_GT (c.reverbPeak, 0.0f);
    EXPECT_FALSE (c.reverbSilent);

    c.setParameters (guitar (1, 0.3f, 0.0f), false);
    std::vector<float> silence (32, 0.0f);
    bool silentBefore = true;
    while (c.reverbOrCompRamp.current > 0.0f)
    {
        // Keeps the state from before the latest chunk, so that after the loop it tells whether
        // the reverb was still running when the mix reached 0.
        silentBefore = c.reverbSilent;
        c.process (silence.data(), nullptr, 32);
    }
    // The first chunk with mix 0 still runs the reverb (adding nothing); after it the reverb is skipped.
    EXPECT_FALSE (silentBefore);
    EXPECT_TRUE (c.reverbSilent);
    EXPECT_EQ (c.reverbPeak, 0.0f);
    // Even a loud input must not wake the reverb while its mix is 0.
    std::vector<float> dry (32, 0.25f);
    c.process (dry.data(), nullptr, 32);
    EXPECT_TRUE (c.reverbSilent);
}

TEST (AmpChannel, BassMetersTheCompressor)
{
    Prepared p (bass (0, 0.4f, 0.8f));
    auto x = sine (48000.0, 82.0, 0.8f, 24000);
    runChunks (p.channel, x.data(), 24000);
    // The meter holds a gain in decibels, so a value below -1 means that the compressor took away
    // more than 1 dB. The reverb meter stays at 0 although the shared control is at 0.8, as a bass
    // uses it for compression.
    EXPECT_LT (p.channel.compressor.minGainDb, -1.0f);
    EXPECT_EQ (p.channel.reverbPeak, 0.0f);
}
