#pragma once

#include "audio/Song.h"

#include <atomic>
#include <functional>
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

// Where a render starts, in seconds of the source: the loop, or a stretch around the play head.
struct SpeedKeyFocus
{
    double start = 0.0, end = 0.0;
};

// One piece of a render that goes piece by piece: its borders in source samples, the source it reads
// (overlap included) and its output.
struct SpeedKeyPiece
{
    int64_t from = 0, to = 0;
    int64_t inputStart = 0, inputEnd = 0, outputStart = 0, outputEnd = 0;
};
struct SpeedKeyPlan
{
    std::vector<SpeedKeyPiece> pieces; // in song order
    std::vector<int> order;            // the order they are rendered in: the focus first
    int focusPieces = 0;               // how many of order[] cover the focus
    int64_t fade = 0;                  // output samples of each crossfade between neighbours
};
SpeedKeyPlan planSpeedKeyPieces (int64_t length, double rate, double speed, SpeedKeyFocus focus, int threads);

// Renders the song piece by piece, the focus first, on threads of its own. Once the focus is there,
// playable gets the song, whose audio goes on filling in (Song::rendered) while the rest follows; it is
// called on one of the render's threads. Where the player asks for a part not there yet
// (RenderedBlocks::ask), the render goes on from there, in small pieces, as soon as a thread is free. Returns the same song once all of it is there, or null when
// cancelled or when the render failed (playable may have been called before). progress, when given,
// follows the share done.
std::shared_ptr<Song> renderSpeedKeyAround (const Song& source, double speed, double semitones, SpeedKeyFocus focus,
                                            const std::atomic<bool>* cancel,
                                            const std::function<void (std::shared_ptr<const Song>)>& playable,
                                            std::atomic<float>* progress = nullptr, int threadCount = 0);

// True when the setting leaves the song as it is.
bool isSpeedKeyNeutral (double speed, double semitones);

// The layout of a render: threads for a machine of h cores, and the segments of a song.
int speedKeyThreadCount (unsigned hardwareConcurrency);
std::vector<SpeedKeySegment> planSpeedKeySegments (int64_t length, double rate, double speed, int threads);
// Gain of sample j of piece i of count pieces, d samples long, with fades of F samples.
float speedKeyFadeGain (int i, int count, int64_t j, int64_t d, int64_t fade);
} // namespace ks
