/*
 * Checks the resampler against signals whose result at the new rate is known beforehand: silence,
 * a constant, and sines that are computed directly at that rate. Output lengths are pinned by a
 * table, and the tone, constant and stopband checks leave out the ends of the output. The last
 * test ties the two entry points together by requiring identical samples from both.
 */
#include "audio/Resampler.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
// Channel c starts c radians into the wave, so mixed-up channels are noticed. The phase at sample
// 0 doesn't depend on the rate, which lets the same call produce the expected output at another
// rate.
juce::AudioBuffer<float> sine (int channels, int n, double rate, double hz, double amplitude = 0.5)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate + c)));
    return b;
}
} // namespace

TEST (Resampler, OutputLengths)
{
    // Lengths fall slightly short of n * to / from: 44100 samples from 44100 to 48000 give 47996,
    // not 48000. Very short input yields 16, even where the ratio alone would give less than one
    // sample, as with 16 from 192000 to 8000.
    struct Case { int64_t n; double from, to; int64_t length; };
    for (const auto& c : { Case { 44100, 44100, 48000, 47996 }, Case { 48000, 48000, 44100, 44095 },
                           Case { 16, 44100, 48000, 16 }, Case { 16, 192000, 8000, 16 }, Case { 1000, 22050, 96000, 4349 } })
    {
        EXPECT_EQ (ks::resampledLength (c.n, c.from, c.to), c.length) << c.n << " " << c.from << " " << c.to;
        juce::AudioBuffer<float> source (2, (int) c.n), out;
        source.clear();
        ASSERT_TRUE (ks::resample (source, out, c.from, c.to));
        EXPECT_EQ (out.getNumSamples(), c.length);
        EXPECT_EQ (out.getNumChannels(), 2);
    }
}

// A tone well inside the pass band comes out as the same tone at the new rate, in phase.
TEST (Resampler, TonesKeepTheirShapeBothWays)
{
    struct Case { double from, to, hz; };
    for (const auto& c : { Case { 44100, 48000, 1000 }, Case { 48000, 44100, 1000 }, Case { 44100, 48000, 15000 },
                           Case { 48000, 44100, 16000 }, Case { 44100.3, 48000, 440 }, Case { 96000, 44100, 5000 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + " at " + juce::String (c.hz));
        // About one second of input; the fractional rate 44100.3 is cut to 44100 samples but still
        // used in full for the wave.
        const auto in = sine (2, (int) c.from, c.from, c.hz);
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (ks::resample (in, out, c.from, c.to));
        // Compared sample by sample, so a delay or a small drift in rate fails as surely as a
        // wrong level.
        const auto expected = sine (2, out.getNumSamples(), c.to, c.hz);
        double worst = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 200; i < out.getNumSamples() - 200; ++i) // away from the edges' zero margins
                worst = std::max (worst, (double) std::abs (out.getSample (ch, i) - expected.getSample (ch, i)));
        // Relative to the amplitude of 0.5 this is about -68 dB.
        EXPECT_LT (worst, 2e-4);
    }
}

TEST (Resampler, DirectCurrentIsExact)
{
    juce::AudioBuffer<float> in (1, 5000), out;
    for (int i = 0; i < 5000; ++i)
        in.setSample (0, i, 0.5f);
    ASSERT_TRUE (ks::resample (in, out, 44100, 48000));
    // A constant stays constant only if the filter weights sum to one at every fractional
    // position, so ripple between positions would show here.
    for (int i = 100; i < out.getNumSamples() - 100; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f, 2e-6f) << i;
}

// Tones above the new Nyquist frequency are removed, not folded back (30 kHz would fold to 14.1 kHz).
TEST (Resampler, DownsamplingRemovesWhatCannotBeKept)
{
    const auto in = sine (1, 96000, 96000, 30000, 0.9);
    juce::AudioBuffer<float> out;
    ASSERT_TRUE (ks::resample (in, out, 96000, 44100));
    // Skips 1000 samples at each end. The input's RMS is 0.9 / sqrt(2), about 0.636, so the limit
    // is about 6.4e-5.
    EXPECT_LT (out.getRMSLevel (0, 1000, out.getNumSamples() - 2000), 0.9 / std::sqrt (2.0) * 1e-4); // < -80 dB
}

TEST (Resampler, ClearedSourceAndPaddedInput)
{
    juce::AudioBuffer<float> in (2, 3000), out;
    in.clear();
    ASSERT_TRUE (ks::resample (in, out, 48000, 44100));
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    // The padded form gives what the plain form gives.
    const auto tone = sine (2, 3000, 44100, 3000);
    juce::AudioBuffer<float> plain, padded;
    ASSERT_TRUE (ks::resample (tone, plain, 44100, 48000));
    // The number of extra samples needed on each side of the input for this length and pair of
    // rates.
    const auto margin = ks::resamplerMargin (3000, 44100, 48000);
    juce::AudioBuffer<float> storage (2, 3000 + 2 * margin);
    // A new buffer's contents are undefined, and the margins have to be silent to match the plain
    // form.
    storage.clear();
    const float* pointers[2];
    for (int c = 0; c < 2; ++c)
    {
        storage.copyFrom (c, margin, tone, c, 0, 3000);
        // Points at the first real sample, so that reads up to margin samples before it or past
        // the end stay inside storage.
        pointers[c] = storage.getReadPointer (c) + margin;
    }
    ASSERT_TRUE (ks::resamplePadded (pointers, 2, 3000, 44100, 48000, padded));
    ASSERT_EQ (padded.getNumSamples(), plain.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < plain.getNumSamples(); ++i)
            ASSERT_EQ (padded.getSample (c, i), plain.getSample (c, i));
}
