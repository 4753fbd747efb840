#include <gtest/gtest.h>

#include "audio/Tuner.h"

#include <cmath>
#include <random>

namespace
{
std::vector<float> sine (double frequency, double rate, int n, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return x;
}

// The textbook YIN in its direct form, the reference the fast form must agree with.
ks::PitchResult directYin (const std::vector<float>& x, double rate, double fmin, double fmax)
{
    const int n = (int) x.size();
    const int minLag = std::max (2, (int) std::floor (rate / fmax));
    const int maxLag = std::min ((int) std::ceil (rate / fmin), n / 2);
    const int w = n - maxLag - 1;
    if (maxLag <= minLag + 2 || w < maxLag / 2)
        return {};
    std::vector<double> d ((size_t) maxLag + 2, 1.0);
    double s = 0.0;
    for (int tau = 1; tau <= maxLag + 1; ++tau)
    {
        double sum = 0.0;
        for (int i = 0; i < w; ++i)
        {
            const double diff = (double) x[(size_t) i] - x[(size_t) (i + tau)];
            sum += diff * diff;
        }
        s += sum;
        d[(size_t) tau] = s > 0 ? tau * sum / s : 1.0;
    }
    int best = -1;
    for (int tau = minLag; tau <= maxLag && best < 0; ++tau)
        if (d[(size_t) tau] < 0.12)
        {
            best = tau;
            while (best + 1 <= maxLag && d[(size_t) best + 1] < d[(size_t) best])
                ++best;
        }
    if (best < 0)
    {
        double smallest = 1.0;
        for (int tau = minLag; tau <= maxLag; ++tau)
            if (d[(size_t) tau] < smallest)
                smallest = d[(size_t) tau], best = tau;
        if (best < 0 || smallest > 0.3)
            return {};
    }
    double refined = best;
    const auto a = d[(size_t) best - 1], b = d[(size_t) best], c = d[(size_t) best + 1];
    if (std::abs (a - 2 * b + c) > 1e-12)
        refined = best + (a - c) / (2 * (a - 2 * b + c));
    return { rate / refined, 1.0 - std::clamp (d[(size_t) best], 0.0, 1.0) };
}
} // namespace

TEST (DetectPitch, FindsSinesWithinACentAndAgreesWithTheDirectForm)
{
    struct Case { double frequency, rate; };
    for (auto c : { Case { 440.0, 48000 }, Case { 82.41, 48000 }, Case { 41.2, 48000 }, Case { 1318.5, 48000 },
                    Case { 110.0, 44100 }, Case { 196.0, 96000 }, Case { 55.0, 192000 } })
    {
        const auto x = sine (c.frequency, c.rate, (int) (c.rate / 10));
        const auto found = ks::detectPitch (x.data(), (int) x.size(), c.rate, 27.0, 1400.0);
        const auto cents = 1200.0 * std::log2 (found.frequency / c.frequency);
        EXPECT_LT (std::abs (cents), 1.0) << c.frequency << " Hz at " << c.rate;
        EXPECT_GT (found.confidence, 0.99) << c.frequency;

        const auto reference = directYin (x, c.rate, 27.0, 1400.0);
        EXPECT_NEAR (found.frequency, reference.frequency, 1e-6 * c.frequency) << c.frequency;
        EXPECT_NEAR (found.confidence, reference.confidence, 1e-9) << c.frequency;
    }

    const auto a440 = sine (440.0, 48000, 4800);
    EXPECT_NEAR (ks::detectPitch (a440.data(), 4800, 48000, 27, 1400).frequency, 440.0, 0.05);
}

namespace
{
struct Partial
{
    double amplitude, decayPerSecond;
};

// A plucked string: harmonics k = 1, 2, ... of f0, each with its own exponential decay, a 3 ms attack and
// a little noise in the attack.
std::vector<float> pluck (double f0, double rate, double seconds, const std::vector<Partial>& partials)
{
    const int n = (int) (rate * seconds);
    std::vector<float> x ((size_t) n);
    std::mt19937 rng (5);
    std::normal_distribution<double> noise (0.0, 1.0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        double v = 0.0;
        for (size_t k = 0; k < partials.size(); ++k)
            v += partials[k].amplitude * std::exp (-partials[k].decayPerSecond * t)
                 * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * (double) (k + 1) * t + 0.7 * (double) (k + 1));
        v = v * std::min (1.0, t / 0.003) + 0.002 * noise (rng) * std::exp (-20.0 * t);
        x[(size_t) i] = (float) (0.3 * v);
    }
    return x;
}

// What the tuner panel sees: 100 ms windows every 33 ms; the readings it would accept (confidence above
// 0.8) between from and to seconds, in cents from f0.
std::vector<double> acceptedCents (const std::vector<float>& x, double f0, double rate, double from, double to)
{
    std::vector<double> cents;
    const int n = (int) (rate / 10), hop = (int) (rate * 0.033);
    for (int start = (int) (from * rate); start + n <= (int) (to * rate) && start + n <= (int) x.size(); start += hop)
    {
        const auto r = ks::detectPitch (x.data() + start, n, rate, 27.0, 1400.0);
        if (r.confidence > 0.8)
            cents.push_back (1200.0 * std::log2 (r.frequency / f0));
    }
    return cents;
}
} // namespace

// Low strings whose second harmonic outlasts the fundamental: the dip at half the period falls under the
// threshold while the full period dips far deeper. The reading must stay on the string, not an octave up.
TEST (DetectPitch, LowNotesWithAStrongSecondHarmonicStayOnTheirOctave)
{
    const std::vector<std::vector<Partial>> strings {
        { { 0.30, 1.3 }, { 1.0, 1.0 }, { 0.20, 1.6 }, { 0.6, 1.2 }, { 0.10, 2.0 }, { 0.3, 1.5 } },
        { { 0.25, 1.2 }, { 1.0, 0.9 }, { 0.15, 1.5 }, { 0.3, 1.2 }, { 0.05, 2.0 }, { 0.1, 1.6 } },
        { { 0.40, 1.3 }, { 1.0, 0.8 }, { 0.30, 1.6 }, { 0.8, 1.0 }, { 0.20, 2.0 }, { 0.5, 1.3 }, { 0.1, 2.4 }, { 0.2, 1.6 } },
    };
    struct Case { double f0, rate; };
    for (auto c : { Case { 82.41, 44100 }, Case { 87.31, 48000 }, Case { 55.0, 44100 }, Case { 73.42, 48000 },
                    Case { 110.0, 48000 }, Case { 41.2, 48000 }, Case { 81.46, 44100 } })
        for (size_t s = 0; s < strings.size(); ++s)
        {
            const auto x = pluck (c.f0, c.rate, 1.6, strings[s]);
            const auto cents = acceptedCents (x, c.f0, c.rate, 0.05, 1.6);
            EXPECT_GT (cents.size(), 30u) << c.f0 << " Hz, string " << s;
            for (auto v : cents)
                ASSERT_LT (std::abs (v), 3.0) << c.f0 << " Hz at " << c.rate << ", string " << s;
        }
}

// The multiples are taken only when they dip much deeper: notes whose harmonics fall off normally, and a
// note with a faint component at half its frequency, keep their own octave.
TEST (DetectPitch, NotesWithOrdinaryHarmonicsAreNotReadAnOctaveDown)
{
    std::vector<Partial> ordinary;
    for (int k = 1; k <= 8; ++k)
        ordinary.push_back ({ 1.0 / k, 1.0 + 0.3 * k });
    // A faint subharmonic (0.05 of the fundamental) at half the note's frequency.
    const std::vector<Partial> faintHalf { { 0.05, 1.0 }, { 1.0, 1.0 }, { 0.0, 1.0 }, { 0.5, 1.5 }, { 0.0, 1.0 }, { 0.3, 2.0 } };
    struct Case { double f0, rate; const std::vector<Partial>* partials; double f; };
    for (auto c : { Case { 82.41, 44100, &ordinary, 82.41 }, Case { 196.0, 48000, &ordinary, 196.0 },
                    Case { 329.63, 44100, &ordinary, 329.63 }, Case { 30.87, 48000, &ordinary, 30.87 },
                    Case { 196.0, 44100, &faintHalf, 392.0 }, Case { 73.42, 48000, &faintHalf, 146.83 } })
    {
        const auto x = pluck (c.f0, c.rate, 1.6, *c.partials);
        const auto cents = acceptedCents (x, c.f, c.rate, 0.05, 1.6);
        EXPECT_GT (cents.size(), 30u) << c.f;
        for (auto v : cents)
            ASSERT_LT (std::abs (v), 3.0) << c.f << " Hz at " << c.rate;
    }
}

// A note starting after digital silence: while the older part of the window is still all zeros the
// differences there are exactly zero, and the fast form must not read a pitch out of its rounding.
TEST (DetectPitch, ANoteAfterDigitalSilenceGivesNoPitchWhereTheDirectFormFindsNone)
{
    const std::vector<Partial> string { { 1.0, 1.0 }, { 0.6, 1.4 }, { 0.4, 1.8 }, { 0.2, 2.2 } };
    const double rate = 48000;
    int silentWindows = 0;
    for (double f0 : { 73.42, 110.0, 196.0, 246.94, 659.26 })
    {
        const auto note = pluck (f0, rate, 0.2, string);
        for (int ms : { 5, 10, 20, 30, 40, 50 })
        {
            std::vector<float> x (4800, 0.0f);
            const int k = (int) rate * ms / 1000;
            std::copy (note.begin(), note.begin() + k, x.end() - k);
            const auto reference = directYin (x, rate, 27.0, 1400.0);
            if (reference.frequency != 0.0)
                continue;
            ++silentWindows;
            const auto found = ks::detectPitch (x.data(), (int) x.size(), rate, 27.0, 1400.0);
            EXPECT_EQ (found.frequency, 0.0) << f0 << " Hz, " << ms << " ms of it";
            EXPECT_EQ (found.confidence, 0.0) << f0 << " Hz, " << ms << " ms of it";
        }
    }
    EXPECT_GT (silentWindows, 10);
}

TEST (DetectPitch, NoPitchForSilenceQuietNoiseAndTooFewSamples)
{
    std::vector<float> silence (4800, 0.0f);
    auto r = ks::detectPitch (silence.data(), 4800, 48000, 27, 1400);
    EXPECT_EQ (r.frequency, 0.0);
    EXPECT_EQ (r.confidence, 0.0);

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> tiny (-1e-4f, 1e-4f);
    std::vector<float> quiet (4800);
    for (auto& v : quiet)
        v = tiny (rng);
    EXPECT_EQ (ks::detectPitch (quiet.data(), 4800, 48000, 27, 1400).frequency, 0.0);

    const auto shortSine = sine (440.0, 48000, 70);
    EXPECT_EQ (ks::detectPitch (shortSine.data(), 70, 48000, 27, 1400).frequency, 0.0);

    // 1000 samples allow lags up to 500: 96 Hz is the lowest pitch, 200 Hz is found.
    const auto thousand = sine (200.0, 48000, 1000);
    EXPECT_NEAR (ks::detectPitch (thousand.data(), 1000, 48000, 27, 1400).frequency, 200.0, 0.5);
}

TEST (NoteMatching, ChromaticAndTuningReadings)
{
    auto r = ks::matchChromaticNote (440.0, 440.0);
    EXPECT_TRUE (r.valid);
    EXPECT_EQ (r.note, 69);
    EXPECT_NEAR (r.cents, 0.0, 1e-9);
    EXPECT_EQ (r.stringIndex, -1);

    r = ks::matchChromaticNote (440.0, 430.0);
    EXPECT_EQ (r.note, 69);
    EXPECT_NEAR (r.cents, 39.8, 0.05);

    EXPECT_FALSE (ks::matchChromaticNote (0.0, 440.0).valid);
    EXPECT_FALSE (ks::matchChromaticNote (440.0, -1.0).valid);

    const auto& standard = ks::getTunings()[(size_t) ks::findTuning ("g6-standard")];
    r = ks::matchTuningNote (standard, 146.83, 440.0, -1);
    EXPECT_EQ (r.stringIndex, 2);
    EXPECT_EQ (r.note, 50);
    EXPECT_NEAR (r.cents, 0.0, 0.5);

    r = ks::matchTuningNote (standard, 123.0, 440.0, -1);
    EXPECT_EQ (r.stringIndex, 1);
    EXPECT_EQ (r.note, 45);
    EXPECT_NEAR (r.cents, 193.0, 1.0);

    // Hysteresis: the current string stays while it is at most 0.3 semitones farther than the nearest.
    EXPECT_EQ (standard.nearestString (47.4, 2), 2);
    EXPECT_EQ (standard.nearestString (47.2, 2), 1);
    EXPECT_EQ (standard.nearestString (47.5, -1), 1); // a tie goes to the lower string

    const auto& chromatic = ks::getTunings()[0];
    EXPECT_EQ (chromatic.nearestString (50.0, 3), -1);
    EXPECT_EQ (ks::matchTuningNote (chromatic, 440.0, 440.0, 2).stringIndex, -1);
}

TEST (Tunings, TableAndNoteNames)
{
    const auto& t = ks::getTunings();
    ASSERT_EQ (t.size(), 23u);
    EXPECT_EQ (t.front().id, "chromatic");
    EXPECT_EQ (t.back().id, "b6-standard");
    EXPECT_EQ (ks::findTuning ("b4-eb"), 19);
    EXPECT_EQ (ks::findTuning ("B4-EB"), 0);
    EXPECT_EQ (ks::findTuning ("no-such"), 0);

    EXPECT_EQ (t[1].getNotesText(), "E A D G B E");
    EXPECT_EQ (t[2].getNotesText(), "Eb Ab Db Gb Bb Eb");
    EXPECT_EQ (t[0].getNotesText(), "");

    EXPECT_EQ (ks::getNoteName (-1, false), "B");
    EXPECT_EQ (ks::getNoteName (61, true), "Db");
    EXPECT_EQ (ks::getNoteName (61, false), "C#");
    EXPECT_EQ (ks::getOctave (60), 4);
    EXPECT_EQ (ks::getOctave (59), 3);
    EXPECT_EQ (ks::getOctave (-1), -2);
}

TEST (TunerInput, MixesStereoKeepsTheNewestAndDropsWhenFull)
{
    ks::TunerInput ring;
    const float left[] { 1.0f, 2.0f, 3.0f };
    const float right[] { 3.0f, 4.0f, 5.0f };
    ring.write (left, right, 3);
    ring.write (left, nullptr, 3);

    std::vector<float> history { 9.0f };
    ring.readLatest (history, 5);
    EXPECT_EQ (history, (std::vector<float> { 3.0f, 4.0f, 1.0f, 2.0f, 3.0f }));

    // A reader that stopped: the ring holds at most 32767 samples and then drops whole chunks.
    std::vector<float> chunk (256, 0.25f);
    for (int i = 0; i < 200; ++i)
        ring.write (chunk.data(), nullptr, 256);
    EXPECT_EQ (ring.getNumReady(), ks::TunerInput::capacity - 1);

    history.clear();
    ring.readLatest (history, 4800);
    EXPECT_EQ (history.size(), 4800u);
    ring.write (left, nullptr, 3);
    history.clear();
    ring.readLatest (history, 4800);
    EXPECT_EQ (history, (std::vector<float> { 1.0f, 2.0f, 3.0f }));
}
