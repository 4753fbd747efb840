/*
 * Checks the parts of the amplifier from the bottom up: filter design, the clipper, the ramp,
 * whole models and the tables that describe them. Filters are judged by their magnitude at chosen
 * frequencies or by comparing coefficients. The model tests call setRate, then prepare with a
 * record, then setGainTone, before they run samples or read the results. Where two ways of running
 * a model must agree, two instances are prepared alike, fed the same input and compared for exact
 * equality, so a change in the order of rounding is enough to fail them.
 */
#include "AmpTestSupport.h"

#include "plugins/amp/AdaaShaper.h"
#include "plugins/amp/AmpFilters.h"
#include "plugins/amp/AmpModel.h"
#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/AmpModelRecord.h"
#include "plugins/amp/AmpProgram.h"
#include "plugins/amp/LinearRamp.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace amptest;

TEST (AmpFilters, DesignersHitTheirGainAtTheCornerFrequency)
{
    const double fs = 48000.0;
    BiquadCoefficients c;

    // The bell has its whole gain at its centre. The check at 20 Hz is looser because the skirt
    // only approaches 0 dB and never quite gets there.
    designPeak (c, fs, 1000.0, 1.0, 6.0);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 1000.0)), 6.0, 1e-3);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 20.0)), 0.0, 0.05);

    designPeak (c, fs, 2400.0, 1.4, -4.0);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 2400.0)), -4.0, 1e-3);

    // Shelves reach half their gain at the corner and the full gain far from it.
    designLowShelf (c, fs, 120.0, -6.0);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 120.0)), -3.0, 1e-3);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 5.0)), -6.0, 0.05);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 15000.0)), 0.0, 0.05);

    designHighShelf (c, fs, 3000.0, 7.0);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 3000.0)), 3.5, 1e-3);
    EXPECT_NEAR (db (magnitudeAt (c, fs, 20.0)), 0.0, 0.05);

    // High- and low-pass have magnitude Q at the corner.
    designHighPass (c, fs, 75.0, 0.9);
    // Compared as a plain factor, not in decibels: a Q of 0.9 means a magnitude of 0.9 at the
    // corner, about -0.9 dB.
    EXPECT_NEAR (magnitudeAt (c, fs, 75.0), 0.9, 1e-4);
    EXPECT_NEAR (magnitudeAt (c, fs, 10000.0), 1.0, 1e-3);

    designLowPass (c, fs, 5200.0, 0.75);
    EXPECT_NEAR (magnitudeAt (c, fs, 5200.0), 0.75, 1e-4);
    EXPECT_NEAR (magnitudeAt (c, fs, 20.0), 1.0, 1e-4);
}

TEST (AmpFilters, LowPassPeakAndHighShelfStayBelowTheCap)
{
    // 5000 Hz lies above both the cap and the Nyquist frequency of 4000 Hz, while 3800 Hz lies
    // between the two, so a design that is not capped still has a usable corner.
    const double fs = 8000.0; // 0.45·fs = 3600 Hz
    // Comparing bytes demands the same coefficients to the last bit, with no tolerance that could
    // hide a slightly different corner.
    const auto same = [] (const BiquadCoefficients& a, const BiquadCoefficients& b)
    { return std::memcmp (&a, &b, sizeof a) == 0; };
    BiquadCoefficients above, atCap;

    designLowPass (above, fs, 5000.0, 0.7);
    designLowPass (atCap, fs, 3600.0, 0.7);
    EXPECT_TRUE (same (above, atCap));

    designPeak (above, fs, 5000.0, 1.0, 3.0);
    designPeak (atCap, fs, 3600.0, 1.0, 3.0);
    EXPECT_TRUE (same (above, atCap));

    designHighShelf (above, fs, 5000.0, 3.0);
    designHighShelf (atCap, fs, 3600.0, 3.0);
    EXPECT_TRUE (same (above, atCap));

    // High-pass and low shelf are not capped, so 3800 Hz must give other coefficients than 3600
    // Hz.
    designHighPass (above, fs, 3800.0, 0.7);
    designHighPass (atCap, fs, 3600.0, 0.7);
    EXPECT_FALSE (same (above, atCap));

    designLowShelf (above, fs, 3800.0, 3.0);
    designLowShelf (atCap, fs, 3600.0, 3.0);
    EXPECT_FALSE (same (above, atCap));

    // A cabinet designed at a low rate: rows above the cap are limited, high-pass rows are not.
    const CabinetRow rows[cabinetRowCount] = { { 'h', 3800, 0.7f, 0 }, { 'l', 5000, 0.7f, 0 }, { 'p', 5000, 1, 3 },
                                               { 0, 0, 0, 0 }, { 'x', 100, 1, 1 }, { 'l', 3600, 0.7f, 0 },
                                               { 'p', 3600, 1, 3 } };
    // Rows 5 and 6 repeat rows 1 and 2 with the corner already at 3600 Hz, so capped and uncapped
    // requests can be compared within one cabinet. The empty row 3 and the unknown kind 'x' in row
    // 4 must leave their filters at the default coefficients.
    Biquad cabinet[cabinetRowCount];
    designCabinetFilters (cabinet, fs, rows);
    EXPECT_TRUE (same (cabinet[1].c, cabinet[5].c));
    EXPECT_TRUE (same (cabinet[2].c, cabinet[6].c));
    designHighPass (above, fs, 3800.0, 0.7);
    EXPECT_TRUE (same (cabinet[0].c, above));
    EXPECT_TRUE (same (cabinet[3].c, BiquadCoefficients {}));
    EXPECT_TRUE (same (cabinet[4].c, BiquadCoefficients {}));
}

TEST (AmpFilters, OnePoleCornerIsHeldBelowNyquist)
{
    // 30000 Hz is above the Nyquist frequency of 24000 Hz, so it must give the same coefficient as
    // the limit, 0.49 times the rate or 23520 Hz.
    EXPECT_FLOAT_EQ (OnePole::coefficientFor (48000.0, 30000.0), OnePole::coefficientFor (48000.0, 0.49 * 48000.0));
    // Far below the limit the exact exponential formula holds: 12 Hz at 96000 Hz gives about
    // 0.000785.
    EXPECT_NEAR (OnePole::coefficientFor (96000.0, 12.0), 1.0 - std::exp (-2.0 * pi * 12.0 / 96000.0), 1e-9);
}

TEST (AdaaShaper, RestsAtZeroAndFollowsTheClipper)
{
    for (float bias : { 0.0f, 0.05f, 0.15f, 0.3f })
    {
        AdaaShaper s;
        s.setBias (bias);
        s.reset();
        // Even the first sample after the reset must be exactly zero. A bias moves the clipper's
        // operating point, and neither a constant offset nor a start-up click may reach the
        // output.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (s.process (0.0f), 0.0f) << "bias " << bias;
    }

    // A slowly moving input gives the clipper's value at the midpoint, less the value at the bias.
    AdaaShaper s;
    s.setBias (0.2f);
    s.reset();
    float x = 0.0f, y = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        x = 3.0f * (float) i / 2000.0f;
        y = s.process (x);
    }
    // The shaper averages the clipper between two neighbouring inputs. The input rises by 3/2000 =
    // 0.0015 a sample, so the midpoint lies 0.00075 behind the last x of 2.9985; with the bias
    // added, the clipper is read at 3.19775.
    const double mid = (double) x - 1.5 / 2000.0 + 0.2;
    EXPECT_NEAR (y, AdaaShaper::clip (mid) - AdaaShaper::clip (0.2), 1e-5);
    EXPECT_LT (y, 1.0f);
}

TEST (LinearRamp, BlockAndSampleStepsLandExactly)
{
    LinearRamp r;
    // 1440 samples in steps of 32 make exactly 45 chunks, each moving the value by 0.1 * 32 /
    // 1440, about 0.0022.
    r.length = 1440;
    r.snap (0.5f);
    r.setTarget (0.6f);
    int chunks = 0;
    while (r.remaining > 0)
    {
        const float before = r.current;
        r.advance (32);
        ++chunks;
        // The last chunk is left out of the step check because it must land on the target itself,
        // which can differ from one more regular step by rounding.
        if (r.remaining > 0)
        {
            EXPECT_NEAR (r.current - before, 32.0f * 0.1f / 1440.0f, 1e-6f);
        }
    }
    EXPECT_EQ (chunks, 45);
    EXPECT_EQ (r.current, 0.6f);

    // The length is set before the target, since the ramp starts with setTarget. After 383 of 384
    // steps about 0.6 / 384 = 0.0016 is left; the last step must return exactly 0, not a rounding
    // residue.
    r.length = 384;
    r.setTarget (0.0f);
    for (int i = 0; i < 383; ++i)
        r.advance();
    EXPECT_GT (r.current, 0.0f);
    EXPECT_EQ (r.advance(), 0.0f);
    EXPECT_EQ (r.remaining, 0);

    // Setting the same target again does not restart the ramp.
    r.setTarget (0.0f);
    EXPECT_EQ (r.remaining, 0);
}

TEST (AmpModel, MakeupBringsTheTestSineBackToItsRms)
{
    for (int instrument : { 0, 1 })
        for (int m = 0; m < (instrument == 1 ? bassModelCount : guitarModelCount); ++m)
            for (float gain : { 0.0f, 0.55f, 1.0f })
            {
                AmpModel model;
                model.setRate (96000.0);
                model.prepare (getModelRecord (instrument, m));
                model.setGainTone (gain, 0.5f);

                const auto& r = model.getRecord();
                // The loop below repeats by hand what the makeup gain has to undo: one cycle of a
                // sine of amplitude 0.1 goes through the clipping stages without any filters.
                // After makeup its RMS must again be 0.1 / sqrt(2), about 0.0707.
                const double makeup = model.computeMakeupGain();
                double sum = 0.0;
                for (int i = 0; i < 64; ++i)
                {
                    // The half-sample offset spreads the 64 points symmetrically over the cycle,
                    // with none on a zero crossing.
                    double v = 0.1 * std::sin (2.0 * pi * (i + 0.5) / 64.0);
                    // Taking away the clipper's value at the bias makes zero in give zero out, as
                    // AdaaShaper does. Stages are chained, so each one clips what the one before
                    // it left.
                    for (int s = 0; s < r.stageCount; ++s)
                        v = AdaaShaper::clip (v * model.stages[s].gain + r.stages[s].bias)
                            - AdaaShaper::clip (r.stages[s].bias);
                    const double p = AdaaShaper::clip (model.drive * v) * makeup;
                    sum += p * p;
                }
                EXPECT_NEAR (std::sqrt (sum / 64.0), 0.1 / std::sqrt (2.0), 1e-6);
                // The output gain is the makeup with the record's trim on top; 0.05 * dB is dB /
                // 20, so a trim of 6 dB would nearly double it. The tolerance scales with the
                // gain, as the gain differs between models.
                EXPECT_NEAR (model.outputGain, makeup * std::pow (10.0, 0.05 * r.trimDb), 1e-3 * model.outputGain);
            }
}

TEST (AmpModel, VintagePreShelfCutsAndHalfRestoresWithGain)
{
    AmpModel model;
    model.setRate (96000.0);
    model.prepare (bassModelRecords[0]);

    model.setGainTone (1.0f, 0.5f);
    // 1 Hz is far enough below the 110 Hz corner to show the whole shelf gain. At full gain the
    // pair cuts 6 dB and gives back 3 dB, a net loss of 3 dB in the lows.
    EXPECT_NEAR (db (magnitudeAt (model.preShelfCut.c, 96000.0, 1.0)), -6.0, 0.05);
    EXPECT_NEAR (db (magnitudeAt (model.preShelfRestore.c, 96000.0, 1.0)), 3.0, 0.05);
    EXPECT_NEAR (db (magnitudeAt (model.preShelfCut.c, 96000.0, 110.0)), -3.0, 1e-3);

    model.setGainTone (0.0f, 0.5f);
    EXPECT_NEAR (db (magnitudeAt (model.preShelfCut.c, 96000.0, 1.0)), 0.0, 1e-4);
    EXPECT_NEAR (db (magnitudeAt (model.preShelfRestore.c, 96000.0, 1.0)), 0.0, 1e-4);

    // Only Vintage and British have the pair; the others keep identity shelves.
    model.prepare (guitarModelRecords[3]);
    // The same model object is prepared again, so nothing of the previous record's shelves may
    // remain. a1 is checked as well as b0 because a shelf with 0 dB of gain can have a b0 of 1
    // while its poles and zeros merely cancel.
    model.setGainTone (1.0f, 0.5f);
    EXPECT_EQ (model.preShelfCut.c.b0, 1.0f);
    EXPECT_EQ (model.preShelfCut.c.a1, 0.0f);
}

TEST (AmpModel, StagesBeyondTheCountHaveNoEffect)
{
    // Studio uses one stage: changing the unused rows changes nothing.
    AmpModelRecord altered = bassModelRecords[1];
    altered.stages[1] = { 30, 40, 0.9f, 100, 1000 };
    altered.stages[2] = { 30, 40, 0.9f, 100, 1000 };

    AmpModel a, b;
    a.setRate (96000.0);
    b.setRate (96000.0);
    a.prepare (bassModelRecords[1]);
    b.prepare (altered);
    a.setGainTone (0.7f, 0.3f);
    b.setGainTone (0.7f, 0.3f);
    for (int i = 0; i < 2000; ++i)
    {
        // 2000 samples are about four and a half cycles, so the models are compared with their
        // filters in motion. One equal sample would prove little, as a difference in state can
        // show up later.
        const float x = 0.8f * (float) std::sin (2.0 * pi * 220.0 * i / 96000.0);
        ASSERT_EQ (a.processSample (x), b.processSample (x));
    }
}

// Every model of both instruments prepared twice alike at a rate: one to run one way, one the other.
template <typename Fn>
void forEveryModelTwice (double rate, Fn&& fn)
{
    // The models live only for one call of fn, so no state passes from one model to the next. Gain
    // and tone are left to fn, which must set them before it runs samples.
    for (int instrument : { 0, 1 })
        for (int m = 0; m < (instrument == 1 ? bassModelCount : guitarModelCount); ++m)
        {
            AmpModel a, b;
            for (auto* model : { &a, &b })
            {
                model->setRate (rate);
                model->prepare (getModelRecord (instrument, m));
            }
            fn (a, b, instrument, m);
        }
}

TEST (AmpModel, RunsOfSamplesMatchSingleSamples)
{
    // A failed ASSERT in the lambda leaves only the lambda, so the remaining models are still run
    // and reported.
    forEveryModelTwice (88200.0, [] (AmpModel& a, AmpModel& b, int instrument, int m) {
            float x[64];
            for (int chunk = 0; chunk < 200; ++chunk)
            {
                // The gain climbs from 0.3 to about 0.7 over the 200 chunks, so the settings
                // change while the filters hold a signal, as they do during a ramp.
                const float gain = 0.3f + 0.002f * (float) chunk;
                a.setGainTone (gain, 0.4f);
                b.setGainTone (gain, 0.4f);
                for (int i = 0; i < 64; ++i)
                    x[i] = 0.9f * (float) std::sin (2.0 * pi * 150.0 * (chunk * 64 + i) / 88200.0);
                float single[64];
                for (int i = 0; i < 64; ++i)
                    single[i] = a.processSample (x[i]);
                // processBlock writes its result over its input, so the single samples must be
                // taken from x before this call.
                b.processBlock (x, 64);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (x[i], single[i]) << instrument << "/" << m << " chunk " << chunk << " at " << i;
            }
    });
}

TEST (AmpModel, RunsMatchSingleSamplesThroughSilenceHeldValuesAndOddLengths)
{
    // Silence and held values make a shaper's input stand still, so that it takes the clipper's own value;
    // the lengths put that on either sample of a pair and leave single samples at a run's end.
    struct Case
    {
        const char* name;
        float (*input) (int i);
    };
    // Each case freezes the input at a different place. The note falls silent at index 3001, an
    // odd sample. The held steps last 37 samples, an odd length, so they change on even and odd
    // samples in turn. i / 2 is equal for samples 0 and 1, (i + 1) / 2 for samples 1 and 2.
    const Case cases[] = {
        { "silence", [] (int) { return 0.0f; } },
        { "note that stops", [] (int i) { return i < 3001 ? 0.7f * (float) std::sin (0.031 * i) : 0.0f; } },
        { "held steps", [] (int i) { return 0.2f * (float) ((i / 37) % 5) - 0.4f; } },
        { "held pairs", [] (int i) { return 0.5f * (float) std::sin (0.02 * (i / 2)); } },
        { "held from odd samples", [] (int i) { return 0.5f * (float) std::sin (0.02 * ((i + 1) / 2)); } },
    };
    // No length may exceed 64, the size of the buffers below. The odd lengths leave a sample over
    // when a run is worked through in pairs.
    const int lengths[] = { 64, 63, 1, 2, 17 };

    for (const auto& c : cases)
        for (int length : lengths)
            forEveryModelTwice (96000.0, [&] (AmpModel& a, AmpModel& b, int instrument, int m) {
                    a.setGainTone (0.8f, 0.5f);
                    b.setGainTone (0.8f, 0.5f);
                    float x[64];
                    for (int start = 0; start < 6000; start += length)
                    {
                        float single[64];
                        for (int i = 0; i < length; ++i)
                        {
                            x[i] = c.input (start + i);
                            single[i] = a.processSample (x[i]);
                        }
                        b.processBlock (x, length);
                        for (int i = 0; i < length; ++i)
                            ASSERT_EQ (x[i], single[i]) << c.name << ", runs of " << length << ", " << instrument
                                                        << "/" << m << " at " << start + i;
                    }
            });
}

TEST (AmpModel, DownsampledRunsMatchRunsThenTheDownsampler)
{
    forEveryModelTwice (96000.0, [] (AmpModel& a, AmpModel& b, int instrument, int m) {
            // Each path has its own branch filters and its own delayed sample, because these carry
            // state from chunk to chunk.
            auto downA1 = HalfBandBranch::a(), downB1 = HalfBandBranch::b();
            auto downA2 = HalfBandBranch::a(), downB2 = HalfBandBranch::b();
            float delayed1 = 0.0f, delayed2 = 0.0f;
            for (int chunk = 0; chunk < 150; ++chunk)
            {
                const float gain = 0.2f + 0.004f * (float) chunk;
                a.setGainTone (gain, 0.6f);
                b.setGainTone (gain, 0.6f);
                float x[64], y[64], expected[32], out[32];
                for (int i = 0; i < 64; ++i)
                    x[i] = y[i] = 0.8f * (float) std::sin (2.0 * pi * 97.0 * (chunk * 64 + i) / 96000.0)
                                  * (float) std::exp (-0.002 * (chunk % 40));
                a.processBlock (x, 64);
                for (int i = 0; i < 32; ++i)
                {
                    // One output is the mean of the even sample through the first branch and the
                    // previous pair's odd sample through the second. The very first output
                    // therefore uses a delayed value of 0, and the last odd sample of a chunk is
                    // carried into the next chunk.
                    expected[i] = 0.5f * (downA1.process (x[2 * i]) + delayed1);
                    delayed1 = downB1.process (x[2 * i + 1]);
                }
                // The combined call has two results: y must hold the full-rate output, just as
                // processBlock leaves it in x, and out the 32 samples at half the rate.
                b.processBlockDown (y, 64, downA2, downB2, delayed2, out);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (y[i], x[i]) << instrument << "/" << m << " chunk " << chunk << " at " << i;
                for (int i = 0; i < 32; ++i)
                    ASSERT_EQ (out[i], expected[i]) << instrument << "/" << m << " chunk " << chunk << " at " << i;
            }
    });
}

TEST (AmpTables, ModelInfoClampsAndProgramsMatchTheModels)
{
    // Indices outside the table are held to its ends: 5 becomes the last bass model and -1 the
    // first guitar model. Instrument 2 falls back to the guitar table.
    EXPECT_STREQ (getModelInfo (1, 5).name, "Growl");
    EXPECT_STREQ (getModelInfo (0, -1).name, "British");
    EXPECT_STREQ (getModelInfo (2, 0).name, "British");
    EXPECT_STREQ (getModelInfo (0, 2).cabinet, "2x12 open, bright");
    EXPECT_EQ (getModelInfo (1, 1).colour, 0xff2f6e6au);
    EXPECT_EQ (getModelNames (1), (juce::StringArray { "Vintage", "Studio", "Growl" }));
    EXPECT_EQ (getModelNames (0), (juce::StringArray { "British", "American", "Chime", "Modern" }));

    // Comparing addresses shows that the call returns the table's own row, here the last one for
    // index 9, and not a copy.
    EXPECT_EQ (&getModelRecord (1, 9), &bassModelRecords[2]);
    EXPECT_EQ (bassModelRecords[2].splitHz, 160.0f);
    EXPECT_EQ (bassModelRecords[1].sag, 0.0f);

    EXPECT_STREQ (ampPrograms[0].name, "British Crunch");
    EXPECT_STREQ (ampPrograms[9].name, "Growl Bass");
    // The limit depends on the program's instrument: index 3 is valid for a guitar but is past the
    // end of the bass table.
    for (const auto& p : ampPrograms)
        EXPECT_LT (p.model, p.instrument == 1 ? bassModelCount : guitarModelCount) << p.name;
}
