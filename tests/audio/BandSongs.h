#pragma once

// A small band made by the test: drums, a bass and chords struck on every beat, in bars of 4 with
// chords that change with the bars. The kick and the bass root play the one and the three alike, so only
// the harmony tells where a bar starts.

#include "BeatSignals.h"

#include <cmath>
#include <vector>

namespace ks::test
{
struct Band
{
    double bpm = 120, rate = 48000, seconds = 36;
    int pickup = 0;           // beats before the first downbeat (0 ... 3): the last beats of a bar
    double swing = 0.5;       // where the off-beat hat falls in the beat (2/3 swung)
    bool walkIn = false;      // the bass plays every beat of the pickup, walking into the one
    int barsPerChord = 1;     // a chord lasts this many bars
    bool melody = false;      // a lead note of the key on every beat, chosen by the seed
    int seed = 1;
};

struct BandSong
{
    juce::AudioBuffer<float> audio;
    std::vector<double> beats, downbeats;
};

namespace band
{
// A decaying tone of a few harmonics added from time on for length seconds.
inline void addTone (juce::AudioBuffer<float>& b, double rate, double time, double hz, double gain, double length,
                     int harmonics = 4)
{
    const auto start = (int) std::lround (time * rate);
    const auto tw = juce::MathConstants<double>::twoPi;
    const auto n = (int) (length * rate);
    for (int i = 0; i < n && start + i < b.getNumSamples(); ++i)
    {
        if (start + i < 0)
            continue;
        const auto t = i / rate;
        const auto attack = std::min (1.0, t / 0.005), release = std::min (1.0, (length - t) / 0.02);
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::sin (tw * hz * h * t) / h;
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.addSample (c, start + i, (float) (gain * attack * release * std::exp (-t / 0.4) * v));
    }
}

inline double hz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }
} // namespace band

// The band's song from time 0: the pickup's beats first, then whole bars. Chords are the triads of a
// major key in an order of the seed's, each different from the one before; the pickup leads in on the
// fifth.
inline BandSong bandSong (const Band& band)
{
    BandSong song;
    song.audio = silence (band.seconds, band.rate);
    song.beats = beatTimes (band.bpm, 0.0, band.seconds);
    // Triads of C major as MIDI notes (root, third, fifth) around middle C, and the bass roots.
    const int triads[6][3] = { { 60, 64, 67 }, { 62, 65, 69 }, { 64, 67, 71 }, { 65, 69, 72 }, { 67, 71, 74 }, { 57, 60, 64 } };
    const int roots[6] = { 36, 38, 40, 41, 43, 45 };
    juce::Random random (band.seed);
    const auto period = 60.0 / band.bpm;
    int chord = 4, previous = band.pickup > 0 ? 4 : -1;
    for (size_t i = 0; i < song.beats.size(); ++i)
    {
        const auto t = song.beats[i];
        const auto inPickup = (int) i < band.pickup;
        const auto inBar = (int) ((i + 4 - (size_t) band.pickup) % 4);
        if (inBar == 0)
            song.downbeats.push_back (t);
        const auto bar = (int) song.downbeats.size() - 1;
        if (inBar == 0 && bar % band.barsPerChord == 0)
        {
            do
                chord = random.nextInt (6);
            while (chord == previous);
            previous = chord;
        }
        addHit (song.audio, band.rate, t, inBar % 2 == 0 ? Hit::kick : Hit::snare, 0.8f, band.seed);
        addHit (song.audio, band.rate, t, Hit::hat, 1.0f, band.seed);
        addHit (song.audio, band.rate, t + band.swing * period, Hit::hat, 0.8f, band.seed);
        for (auto note : triads[chord])
            band::addTone (song.audio, band.rate, t, band::hz (note), 0.05, 0.95 * period);
        if (band.melody)
        {
            const int scale[7] = { 72, 74, 76, 77, 79, 81, 83 };
            band::addTone (song.audio, band.rate, t, band::hz (scale[random.nextInt (7)]), 0.08, 0.95 * period);
        }
        // The bass root on the one and the three, like the kick.
        if (inPickup ? band.walkIn : inBar % 2 == 0)
            band::addTone (song.audio, band.rate, t, band::hz (roots[chord] + (inPickup ? 2 * inBar - 6 : 0)), 0.25,
                           1.9 * period, 3);
    }
    return song;
}
} // namespace ks::test
