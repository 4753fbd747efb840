#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ks
{
// Integrated loudness in LUFS (two-gate, K-weighted; a mono buffer counts twice); -70 for silence or a
// buffer shorter than 400 ms. peakDb, when given, receives the sample peak in dBFS (-120 for none).
double measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate, double* peakDb = nullptr);

// Gain in dB that brings loudness to target: a raise never lifts the peak above -1 dBFS, the result is
// kept within -40 ... +24 dB, and near-silence (<= -69 LUFS) is left alone.
double computeNormalisationGain (double loudness, double peakDb, double target);
} // namespace ks
