/*
 * Renders tones with known pitch, level and timing and measures what comes out, both through
 * ks::renderSpeedKeySegment and by driving ks::TimeStretcher directly. The render tests share one
 * path: synthesise a source, derive the output length from the speed, render one piece, then
 * compare the measured pitch, timing or samples with values worked out from speed and semitones.
 * The direct tests must call configure first, since it sets the sizes and latencies; where seek is
 * used, it takes the first input samples and process continues right behind them. The frequency
 * map test skips audio altogether, writing band energies by hand and then calling findPeaks before
 * updateOutputMap, which builds on the peaks found.
 */
#include <gtest/gtest.h>

#include "audio/SpeedKeyRender.h"
#include "audio/TimeStretcher.h"
#include "audio/Tuner.h"
#include "BassTones.h"
#include "MeasuredFrequency.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// The phase is offset by c radians per channel, so the channels of a stereo buffer differ and one
// rendered in place of the other would show.
juce::AudioBuffer<float> sineBuffer (double frequency, double rate, int n, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (2.0 * std::numbers::pi * frequency * i / rate + c));
    return b;
}

// Averages over from up to but not including to, so to must be greater than from; an empty range
// would divide by zero.
double rms (const float* x, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (to - from));
}
} // namespace

TEST (TimeStretcher, SizeTable)
{
    struct Row
    {
        double rate;
        int fft, bands, inLatency, outLatency, preRoll;
    };
    // In each row the two latencies add up to the pre-roll, which equals the block length: at 48
    // kHz 2881 + 2879 = 5760 = 0.12 s.
    for (const Row& row : { Row { 44100, 6144, 3072, 2647, 2645, 5292 }, Row { 48000, 6144, 3072, 2881, 2879, 5760 },
                            Row { 96000, 12288, 6144, 5761, 5759, 11520 } })
    {
        ks::TimeStretcher ts;
        // The sizes are truncated from a float product, so the rate has to be a float too. 44100 *
        // 0.12f rounds to 5292 in float, while in double it stays just below and would truncate to
        // 5291, missing the 44.1 kHz row.
        const float r = (float) row.rate;
        ts.configure (2, (int) (r * 0.12f), (int) (r * 0.03f));
        EXPECT_EQ (ts.fftSize(), row.fft) << row.rate;
        EXPECT_EQ (ts.bands, row.bands) << row.rate;
        EXPECT_EQ (ts.inputLatency(), row.inLatency) << row.rate;
        EXPECT_EQ (ts.outputLatency(), row.outLatency) << row.rate;
        EXPECT_EQ ((int) ((float) ts.outputLatency() * 1.0f + (float) ts.inputLatency()), row.preRoll) << row.rate;
        EXPECT_EQ (ts.stft.historyLength, ts.stft.block + ts.stft.interval + 1);
    }
}

// A sine keeps its pitch through every speed and is moved by exactly the key change, upward as downward,
// and the piece has exactly the length asked for.
TEST (TimeStretcher, SineKeepsPitchAtSpeedsAndShifts)
{
    struct Case
    {
        double rate, frequency, speed, semitones, cents;
    };
    const Case cases[] = {
        { 48000, 440, 0.75, 0, 0.01 },  { 48000, 440, 1.0, 12, 1 },   { 48000, 440, 0.8, 2, 1 },
        { 48000, 196, 0.6, 0, 0.01 },   { 48000, 330, 1.5, 7, 1.2 },  { 48000, 440, 0.5, 7, 1 },
        { 48000, 440, 1.0, -5, 1 },     { 48000, 440, 0.5, -12, 1 },  { 48000, 220, 1.25, -5, 1 },
        { 44100, 440, 1.0, 12, 1 },     { 44100, 440, 0.75, 0, 0.01 }, { 44100, 330, 0.5, 12, 1 },
        { 44100, 880, 1.5, -12, 1 },    { 44100, 523.25, 0.9, 3, 1 },  { 44100, 196, 0.75, 12, 1 },
        { 44100, 110, 0.5, -12, 1 },    { 48000, 110, 1.0, -12, 1 },  { 44100, 196, 1.5, -2, 1 },
        { 48000, 98, 0.5, -2, 1 },      { 44100, 82.41, 1.0, -12, 1 },
    };
    for (const auto& c : cases)
    {
        const int n = (int) (c.rate * 1.5);
        const auto source = sineBuffer (c.frequency, c.rate, n);
        // The speed alone sets the length, whatever the key change: 72000 samples at speed 0.75
        // give 96000.
        const int outLen = (int) std::llrint (n / c.speed);
        juce::AudioBuffer<float> piece (1, outLen);
        piece.clear();
        ks::renderSpeedKeySegment (source, piece, 0, n, outLen, c.rate, c.semitones);

        // Speed does not enter here: 440 Hz raised by 12 semitones is expected at 880 Hz whether
        // the piece is slowed or not.
        const double expected = c.frequency * std::pow (2.0, c.semitones / 12.0);
        const float* y = piece.getReadPointer (0);
        // Only the middle two thirds are measured, samples 16000 to 80000 of 96000, so the piece's
        // start and end do not colour the reading.
        const double got = ks::test::measuredFrequency (y, outLen / 6, outLen * 5 / 6, c.rate);
        const double cents = 1200.0 * std::log2 (got / expected);
        EXPECT_LT (std::abs (cents), c.cents) << c.frequency << " Hz at " << c.rate << ", speed " << c.speed << ", "
                                          << c.semitones << " semitones: " << got << " Hz";
        // A sine of amplitude 0.5 has an RMS of about 0.354, so this also catches a render that
        // keeps the pitch but loses or gains level.
        EXPECT_NEAR (rms (y, outLen / 6, outLen * 5 / 6), 0.5 / std::sqrt (2.0), 0.03) << c.frequency << " " << c.speed;
        // Covers the whole piece, including the edges left out of the measurements above. ASSERT
        // leaves the test at the first bad sample instead of reporting thousands.
        for (int i = 0; i < outLen; ++i)
            ASSERT_TRUE (std::isfinite (y[i]));
    }
}

// Plucked notes with many harmonics: downward shifts crowd the harmonics' peaks together, and every
// partial must still land on the shifted pitch. Read as the tuner reads it, the median of 0.1 s windows.
TEST (TimeStretcher, HarmonicNotesLandOnTheShiftedPitch)
{
    struct Case
    {
        double rate, frequency, speed, semitones;
    };
    const Case cases[] = {
        { 44100, 82.41, 1.0, -12 }, { 48000, 110, 1.0, -3 }, { 44100, 110, 0.5, -12 }, { 48000, 196, 1.5, 12 },
        { 44100, 146.83, 1.0, 3 },  { 48000, 82.41, 0.8, -2 }, { 44100, 220, 1.25, -12 },
    };
    for (const auto& c : cases)
    {
        const int n = (int) (c.rate * 2.0);
        juce::AudioBuffer<float> source (1, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / c.rate;
            double v = 0.0;
            // Each partial k starts at 1/k and decays at 0.5 + 0.4k per second, so the tenth fades
            // five times as fast as the first (4.5 against 0.9). The phase offset of 0.3k keeps
            // the partials from all starting at zero together.
            for (int k = 1; k <= 10; ++k)
                v += std::exp (-(0.5 + 0.4 * k) * t) / k * std::sin (2.0 * std::numbers::pi * c.frequency * k * t + 0.3 * k);
            source.setSample (0, i, (float) (0.3 * v));
        }
        const int outLen = (int) std::llrint (n / c.speed);
        juce::AudioBuffer<float> piece (1, outLen);
        piece.clear();
        ks::renderSpeedKeySegment (source, piece, 0, n, outLen, c.rate, c.semitones);

        std::vector<double> found;
        const int w = (int) (c.rate / 10);
        // Windows overlap by half. The shortest piece here, 64000 samples at speed 1.5, still
        // gives 16 windows of 4800 samples.
        for (int start = outLen / 6; start + w <= outLen * 5 / 6; start += w / 2)
        {
            const auto p = ks::detectPitch (piece.getReadPointer (0) + start, w, c.rate, 27.0, 1400.0);
            // Windows the detector is unsure of are dropped, so the median rests on clear readings
            // only.
            if (p.confidence > 0.8)
                found.push_back (p.frequency);
        }
        // Must stop the test rather than just record a failure, because the median below indexes
        // into found and would read out of bounds if it were empty.
        ASSERT_GT (found.size(), 10u) << c.frequency;
        std::sort (found.begin(), found.end());
        const double expected = c.frequency * std::pow (2.0, c.semitones / 12.0);
        const double cents = 1200.0 * std::log2 (found[found.size() / 2] / expected);
        EXPECT_LT (std::abs (cents), 1.0) << c.frequency << " Hz at " << c.rate << ", speed " << c.speed << ", "
                                          << c.semitones << " semitones";
    }
}

// Held bass notes below the guitar's range, where a tone's harmonics lie only a few bands apart, shifted
// by every step of the key: each 1 s lands within 2 cents and the pitch moves at most 1 cent from one
// 0.1 s window to the next.
TEST (TimeStretcher, LowBassNotesHoldTheShiftedPitch)
{
    for (double rate : { 44100.0, 48000.0 })
        for (double note : ks::test::lowBassNotes)
            for (int step = -12; step <= 12; ++step)
            {
                // Step 0 shifts nothing and is skipped. At 48 kHz only every third step runs, 8
                // shifts instead of the 24 at 44.1 kHz, which limits the number of 3 s renders.
                if (step == 0 || (rate == 48000.0 && step % 3 != 0))
                    continue;
                const int n = (int) (3.0 * rate);
                const auto tone = ks::test::bassTone (note, rate, n);
                juce::AudioBuffer<float> source (1, n), piece (1, n);
                source.copyFrom (0, 0, tone.data(), n);
                piece.clear();
                ks::renderSpeedKeySegment (source, piece, 0, n, n, rate, step);

                // The reference is the shifted pitch, so a render that is perfectly steady but off
                // key still fails on worstCents.
                const auto s = ks::test::pitchSteadiness (piece.getReadPointer (0), n, rate,
                                                          note * std::pow (2.0, step / 12.0));
                EXPECT_LT (s.worstCents, 2.0) << note << " Hz at " << rate << ", " << step << " semitones";
                EXPECT_LT (s.wobbleCents, 1.0) << note << " Hz at " << rate << ", " << step << " semitones";
            }
}

// The measure itself: the unshifted tone reads as its own pitch, steady.
TEST (TimeStretcher, LowBassMeasureReadsTheToneItself)
{
    // Factors 0.5 and 2 are the pitches that shifts of -12 and +12 semitones lead to, so the
    // measure is checked across the range it is used on. The 0.05 cent limits are far below the 2
    // and 1 cents allowed for renders, so a failure there comes from the stretcher and not from
    // the measure.
    for (double note : ks::test::lowBassNotes)
        for (double factor : { 0.5, 1.0, 2.0 })
        {
            const auto tone = ks::test::bassTone (note * factor, 44100.0, 3 * 44100);
            const auto s = ks::test::pitchSteadiness (tone.data(), (int) tone.size(), 44100.0, note * factor);
            EXPECT_LT (s.worstCents, 0.05) << note * factor;
            EXPECT_LT (s.wobbleCents, 0.05) << note * factor;
        }
}

// Short bursts come out at their input time divided by the speed: the seek folds the pre-roll onto the
// start instead of delaying the output.
TEST (TimeStretcher, OutputStartsAtTheStartOfTheMaterial)
{
    const double rate = 48000;
    const int n = (int) rate * 2;
    juce::AudioBuffer<float> source (1, n);
    source.clear();
    // Bursts of 480 samples, ten cycles of 1 kHz under a half-sine envelope, start at 24000, 48000
    // and 72000. The envelope is symmetric, so the energy of each is centred 240 samples after its
    // start.
    for (int k = 1; k <= 3; ++k)
        for (int i = 0; i < 480; ++i)
            source.setSample (0, k * 24000 + i,
                              0.8f * (float) (std::sin (2.0 * std::numbers::pi * 1000.0 * i / rate) * std::sin (std::numbers::pi * i / 480.0)));
    for (double speed : { 0.5, 0.8, 1.0, 1.5 })
        for (double semitones : { 0.0, 12.0 })
        {
            const int outLen = (int) std::llrint (n / speed);
            juce::AudioBuffer<float> piece (1, outLen);
            ks::renderSpeedKeySegment (source, piece, 0, n, outLen, rate, semitones);
            for (int k = 1; k <= 3; ++k)
            {
                // The first burst's centre, 24240, is expected at 48480 for speed 0.5 and at 16160
                // for speed 1.5.
                const double expected = (k * 24000 + 240) / speed;
                double s = 0.0, e = 0.0;
                // The window reaches 9600 samples to either side. Even at speed 1.5 the bursts lie
                // 16000 apart, so only one falls inside, and the window stays within the piece.
                for (int i = (int) (expected - 0.2 * rate); i < (int) (expected + 0.2 * rate); ++i)
                {
                    const double v = (double) piece.getSample (0, i) * piece.getSample (0, i);
                    s += v * i;
                    e += v;
                }
                // s / e is the energy-weighted mean position, which tolerates a smeared burst but
                // not a delayed one; the limit of 1 ms is 48 samples. A silent window gives 0 / 0,
                // and NaN fails the check as well.
                EXPECT_NEAR ((s / e - expected) / rate, 0.0, 0.001) << "speed " << speed << ", " << semitones << ", burst " << k;
            }
        }
}

// With speed 1 and no key change the render must return the waveform itself, not merely the same
// pitch, so samples are compared one by one. The two channels carry different phases of the 440 Hz
// tone, and 10000 samples at each end are left out.
TEST (TimeStretcher, UnchangedSpeedAndKeyReproducesTheInput)
{
    const double rate = 48000;
    const int n = 96000;
    auto source = sineBuffer (440.0, rate, n, 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            source.addSample (c, i, 0.3f * (float) std::sin (2.0 * std::numbers::pi * 1234.5 * i / rate));
    juce::AudioBuffer<float> piece (2, n);
    ks::renderSpeedKeySegment (source, piece, 0, n, n, rate, 0.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 10000; i < n - 10000; ++i)
            ASSERT_NEAR (piece.getSample (c, i), source.getSample (c, i), 1e-5) << c << " " << i;
}

// Equal counts keep the hop at one interval; twice the input re-analyses every block at time factor 0.5.
TEST (TimeStretcher, BlockFlagsFollowTheCallRatio)
{
    const auto source = sineBuffer (300.0, 48000, 96000);
    std::vector<float> out (48000);
    const float* in[1] = { source.getReadPointer (0) };
    float* o[1] = { out.data() };

    ks::TimeStretcher same;
    same.configure (1, 5760, 1440);
    // 5760 is the pre-roll at equal rates, output latency 2879 plus input latency 2881. The
    // process call then has to start at sample 5760, or material would be repeated or skipped.
    same.seek (in, 5760);
    const float* rest[1] = { source.getReadPointer (0) + 5760 };
    same.process (rest, 40000, o, 40000);
    EXPECT_FALSE (same.reanalysePrevious);
    // The tolerance leaves room for a hop one sample off: 1 in 1440 is about 0.00069, just under
    // 1/1400.
    EXPECT_NEAR (same.timeFactor, 1.0f, 1.0f / 1400.0f);

    ks::TimeStretcher twice;
    twice.configure (1, 5760, 1440);
    // The output latency counts double because two input samples are used per output sample: 2879
    // * 2 + 2881 = 8639, which is where rest2 picks up.
    twice.seek (in, (int) (2879 * 2.0f + 2881));
    const float* rest2[1] = { source.getReadPointer (0) + 8639 };
    twice.process (rest2, 80000, o, 40000);
    EXPECT_TRUE (twice.reanalysePrevious);
    EXPECT_FLOAT_EQ (twice.timeFactor, 0.5f);
}

// Calls below the energy floor are processed until two blocks of them have been counted; after that
// they pass through untouched.
TEST (TimeStretcher, SilencePassesThroughAfterTwoBlocks)
{
    ks::TimeStretcher ts;
    ts.configure (1, 5760, 1440);
    // The input is tiny but not zero, so a passed-through copy can be told from an output of
    // zeros. Each call is 5760 samples, exactly one block, so the third call is the first after
    // two counted blocks.
    std::vector<float> quiet (5760, 1e-10f), out (5760, 0.0f);
    const float* in[1] = { quiet.data() };
    float* o[1] = { out.data() };
    ts.process (in, 5760, o, 5760);
    ts.process (in, 5760, o, 5760);
    EXPECT_NE (out, quiet);
    ts.process (in, 5760, o, 5760);
    EXPECT_EQ (out, quiet);
}

TEST (TimeStretcher, RaisedStopFlagEndsProcessAtTheNextBlock)
{
    ks::TimeStretcher ts;
    ts.configure (1, 5760, 1440);
    std::atomic<bool> stop { true };
    ts.setStopFlags (nullptr, &stop);
    const auto source = sineBuffer (300.0, 48000, 48000);
    // Filled with 7, a value the 0.5 amplitude sine does not reach, so the comparison shows that
    // nothing was written, not even silence.
    std::vector<float> out (48000, 7.0f);
    const float* in[1] = { source.getReadPointer (0) };
    float* o[1] = { out.data() };
    ts.process (in, 48000, o, 48000);
    EXPECT_EQ (out, std::vector<float> (48000, 7.0f));
}

TEST (TimeStretcher, FrequencyMapFromPeaks)
{
    ks::TimeStretcher ts;
    ts.configure (1, 5760, 1440);
    const float n = (float) ts.fftSize();
    ts.transposeFactor = 2.0f;
    ts.scaleLimit = 1.0f;
    std::fill (ts.energy.begin(), ts.energy.end(), 0.0f);
    // A flat baseline of 0.1 under zero energy leaves only the bands raised by hand standing above
    // it.
    std::fill (ts.smoothedEnergy.begin(), ts.smoothedEnergy.end(), 0.1f);

    // One loud band: one peak at that band, moved to 2 * 100.5 - 0.5.
    ts.energy[100] = 1.0f;
    ts.findPeaks();
    ASSERT_EQ (ts.peaks.size(), 1u);
    EXPECT_FLOAT_EQ (ts.peaks[0].input, 100.0f);
    EXPECT_NEAR (ts.peaks[0].output, 200.5f, 1e-3f);
    // With a single peak the whole map is shifted by that peak's move, 100 - 200.5 = -100.5 bands,
    // at slope 1: output band 201 reads from 100.5 and band 150 from 49.5.
    ts.updateOutputMap();
    EXPECT_NEAR (ts.outputMap[201].inputBand, 100.5f, 1e-3f);
    EXPECT_FLOAT_EQ (ts.outputMap[201].slope, 1.0f);
    EXPECT_NEAR (ts.outputMap[150].inputBand, 49.5f, 1e-3f);

    // Two equal neighbours: one peak halfway; a second peak higher up bends the map between them.
    ts.energy[101] = 1.0f;
    ts.energy[300] = 1.0f;
    ts.findPeaks();
    ASSERT_EQ (ts.peaks.size(), 2u);
    EXPECT_FLOAT_EQ (ts.peaks[0].input, 100.5f);
    EXPECT_NEAR (ts.peaks[1].output, ts.mapFrequency (300.5f / n) * n - 0.5f, 1e-3f);
    ts.updateOutputMap();
    // The peaks move to about 201.5 and 600.5, so halfway is near band 401. Between them 199.5
    // input bands spread over 399 output bands, an average slope of 0.5. The tone checks below
    // look one band to either side, as the midpoint itself is a tie.
    const int halfway = (int) std::ceil ((ts.peaks[0].output + ts.peaks[1].output) / 2.0f);
    EXPECT_LT (ts.outputMap[(size_t) halfway].slope, 1.0f);
    // Each output band moves with the nearest peak.
    EXPECT_EQ (ts.toneOf[(size_t) halfway - 1], 0);
    EXPECT_EQ (ts.toneOf[(size_t) halfway + 1], 1);
    EXPECT_EQ (ts.toneOf[3071], 1);
    // Above the last peak the map keeps that peak's offset: band 601 reads from about 601 + 300 -
    // 600.5 = 300.5.
    EXPECT_NEAR (ts.outputMap[(size_t) std::ceil (ts.peaks[1].output)].inputBand
                     - std::ceil (ts.peaks[1].output),
                 ts.peaks[1].input - ts.peaks[1].output, 1e-2f);

    // No transposition: identity map and no peak search.
    ts.transposeFactor = 1.0f;
    // Emptied so that the identity map cannot depend on peaks left from the transposed case.
    ts.peaks.clear();
    ts.updateOutputMap();
    for (int b : { 0, 1, 777, 3071 })
    {
        EXPECT_FLOAT_EQ (ts.outputMap[(size_t) b].inputBand, (float) b);
        EXPECT_FLOAT_EQ (ts.outputMap[(size_t) b].slope, 1.0f);
    }
}
