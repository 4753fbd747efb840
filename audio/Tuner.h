#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <utility>
#include <vector>

namespace ks
{
// The ring through which the audio thread hands the mono instrument input to the tuner. One writer (the
// audio thread), one reader (the message thread); the writer never waits and drops what does not fit.
class TunerInput
{
public:
    static constexpr int capacity = 32768;

    TunerInput();

    // Audio thread: appends as many samples as fit; with a right channel each sample is (L + R) / 2.
    void write (const float* left, const float* right, int numSamples) noexcept;

    // Message thread: moves every waiting sample into history and keeps only its newest n.
    void readLatest (std::vector<float>& history, int n);

    int getNumReady() const noexcept { return fifo.getNumReady(); }

    // Message thread, only while the audio thread does not write: forgets everything waiting.
    void clear() noexcept { fifo.reset(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::vector<float> buffer;
};

struct TunerReading
{
    bool valid = false;
    int note = 0;
    double cents = 0.0;
    double frequency = 0.0;
    int stringIndex = -1;
};

struct Tuning
{
    std::string id;
    std::string group;
    std::string name;
    std::vector<int> notes;
    bool flats = false;

    // The string nearest to the fractional MIDI value m; the current string is kept unless another is
    // more than 0.3 semitones nearer.
    int nearestString (double m, int current) const;

    juce::String getNotesText() const;
};

const std::vector<Tuning>& getTunings();
int findTuning (const std::string& id);

juce::String getNoteName (int midiNote, bool flats);
int getOctave (int midiNote);

struct PitchResult
{
    double frequency = 0.0;
    double confidence = 0.0;
};

// YIN pitch detection between lowest and highest (Hz); (0, 0) when there is no pitch.
PitchResult detectPitch (const float* samples, int count, double sampleRate, double lowest, double highest);

TunerReading matchChromaticNote (double frequency, double a4Reference);
TunerReading matchTuningNote (const Tuning& tuning, double frequency, double a4Reference, int currentString);
} // namespace ks
