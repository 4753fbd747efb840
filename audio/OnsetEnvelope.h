#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <vector>

namespace ks
{
// Onset envelopes of one song at about 100 frames per second: series that rise where new sound starts.
struct OnsetEnvelopes
{
    std::vector<float> logFlux;  // positive change of log-compressed magnitudes below 8 kHz, normalised
    std::vector<float> lowFlux;  // positive change of magnitudes below 100 Hz, normalised
    std::vector<float> flux;     // positive change of magnitudes below 8 kHz, normalised
    double frameRate = 100.0;    // frames per second, rate / hop
    int frameCount = 0;
};

// Fills out from the audio (channels mixed to mono). Returns false, with out unusable, when the cancel
// flag was raised; it is polled every 256 frames.
bool computeOnsetEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate, OnsetEnvelopes& out,
                           const std::atomic<bool>* cancel = nullptr);

// Removes the local mean over +-0.25 s (keeping the positive rest) and smooths over five frames.
std::vector<float> normaliseEnvelope (const std::vector<float>& x, double frameRate);

// The envelope at a fractional frame by linear interpolation; 0 outside it.
float envelopeAt (const std::vector<float>& envelope, double frame) noexcept;

// Mean envelope value on the lattice start, start + period, ... below endFrame - 1.
double combScore (const std::vector<float>& envelope, double period, double start, int endFrame) noexcept;
} // namespace ks
