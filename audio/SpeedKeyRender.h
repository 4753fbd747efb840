#pragma once

#include "audio/Song.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ks
{
// The job record of one segment thread: made by the render, deleted by the thread when it ends.
struct SpeedKeySegment
{
    int index = 0;
    int inputStart = 0, inputEnd = 0;   // source samples, overlap included
    int outputStart = 0, outputEnd = 0; // output samples of the segment's piece
    const std::atomic<bool>* cancel = nullptr; // the caller's flag, may be null
    const std::atomic<bool>* stop = nullptr;   // the render's own flag, raised when the render fails
    const Song* source = nullptr;
    std::vector<juce::AudioBuffer<float>>* pieces = nullptr;
    const double* rate = nullptr;
    const double* semitones = nullptr;
};

// Renders the whole song at another speed (clamped to 0.5 ... 1.5) and key. Blocks the calling worker
// thread; returns null when cancelled or when its threads could not be run. threadCount 0 uses one
// thread less than the cores, at most 8; other values exist for measuring.
std::shared_ptr<Song> renderSpeedKey (const Song& source, double speed, double semitones,
                                      const std::atomic<bool>* cancel, int threadCount = 0);

// One segment into its piece, by one stretcher. The stop flags, when given, end the work early.
void renderSpeedKeySegment (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& piece, int inputStart,
                            int inputEnd, int outputLength, double rate, double semitones,
                            const std::atomic<bool>* cancel = nullptr, const std::atomic<bool>* stop = nullptr);

// True when the setting leaves the song as it is.
bool isSpeedKeyNeutral (double speed, double semitones);

// The layout of a render: threads for a machine of h cores, and the segments of a song.
int speedKeyThreadCount (unsigned hardwareConcurrency);
std::vector<SpeedKeySegment> planSpeedKeySegments (int64_t length, double rate, double speed, int threads);
// Gain of sample j of piece i of count pieces, d samples long, with fades of F samples.
float speedKeyFadeGain (int i, int count, int64_t j, int64_t d, int64_t fade);
} // namespace ks
