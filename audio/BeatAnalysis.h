#pragma once

#include "audio/BeatGrid.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <vector>

namespace ks
{
// What the beat analysis found in a song. The grid has no beats when no steady beat was found; the
// statistics are still set as far as the analysis got.
struct BeatAnalysis
{
    BeatGrid grid;                          // 4 beats per bar; detected when it has beats
    double songStart = 0.0;                 // seconds
    float stability = 0.0f;                 // share of neighbouring windows agreeing within 6 %
    std::vector<double> windowTempos;       // BPM per 12 s window after octave correction, 0 for none
    std::vector<double> windowConfidences;  // per window
    double globalTempo = 0.0;               // BPM
    double medianConfidence = 0.0;
};

// Song start, tempo, beats and bar start of the audio. Polls the cancel flag (may be null) during the
// envelope, before every window and in the beat tracker, and returns the partial result once it is set;
// a caller that raised it discards the result.
BeatAnalysis analyseBeats (const juce::AudioBuffer<float>& audio, double sampleRate, const std::atomic<bool>* cancel);

// Odd count: the middle value; even: the mean of the two middle ones; empty: 0.
double median (std::vector<double> values);

// Of tempo * 0.5, tempo and tempo * 2, the one nearest to the reference on a log scale.
double chooseTempoOctave (double tempo, double reference);

// The index of the beat (0 ... 3) that starts the bars of 4 by the bass: the phase whose beats carry the
// most bass onsets, when they carry more than the beats of startPhase in three bars of four; otherwise
// startPhase.
int64_t findBarOffset (const std::vector<double>& beats, const std::vector<float>& lowFlux, double frameRate,
                       int64_t startPhase = 0);

// The phase (0 ... 3) of the beat at the song start, counting the beats back from the first: the tracker
// can begin a beat or more into a soft start. 0 when the first beat is at the start or the count does not
// reach it.
int64_t songStartPhase (const std::vector<double>& beats, double songStart);

// Per phase (0 ... 3), the mean change of harmony across its bar lines: the pitch classes of the four
// beats from a bar line against those of the four before it; over the song and over each half of it.
// Zeros when cancelled.
struct HarmonyChanges
{
    std::array<double, 4> song {}, firstHalf {}, secondHalf {};
};
HarmonyChanges harmonyChanges (const juce::AudioBuffer<float>& audio, double sampleRate, const std::vector<double>& beats,
                               const std::atomic<bool>* cancel = nullptr);

// The phase the harmony changes on, when it clearly does, in both halves of the song; otherwise bassPhase.
int64_t chooseBarPhase (const HarmonyChanges& harmony, int64_t bassPhase);

// Beats that carry less bass than the points halfway between them are off-beats: they become those points
// (with one more half a beat before the first when the song has it), and the answer is true.
bool moveOffBeatsToTheBass (std::vector<double>& beats, const std::vector<float>& lowFlux, double frameRate);
} // namespace ks
