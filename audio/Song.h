#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ks
{
// Which parts of a song still being rendered are there. The render marks a block once nothing more is
// added to it; the audio thread asks per sample and plays silence where nothing is yet.
class RenderedBlocks
{
public:
    static constexpr int shift = 12;  // 4096 samples a block

    explicit RenderedBlocks (int64_t length);

    bool has (int64_t sample) const noexcept
    {
        return complete.load (std::memory_order_acquire)
            || (sample >= 0 && sample < length && blocks[(size_t) (sample >> shift)].load (std::memory_order_acquire) != 0);
    }
    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }
    // The render stopped before the end: what is missing now stays missing.
    bool isAbandoned() const noexcept { return abandoned.load (std::memory_order_acquire); }
    // The share of the song there, 0 ... 1.
    float fraction() const noexcept;

    // Render side: every block lying wholly inside [from, to), the song's last one when to is its end.
    void mark (int64_t from, int64_t to) noexcept;
    void markAll() noexcept;
    void abandon() noexcept { abandoned.store (true, std::memory_order_release); }

    // The player's side: the sample its play head waits for (or reaches next), so that the render does
    // that part first. The render reads it whenever it picks its next piece; -1 for none.
    void ask (int64_t sample) const noexcept { asked.store (sample, std::memory_order_relaxed); }
    int64_t askedFor() const noexcept { return asked.load (std::memory_order_relaxed); }

private:
    int64_t length = 0, count = 0;
    std::unique_ptr<std::atomic<uint8_t>[]> blocks;
    std::atomic<int64_t> marked { 0 };
    std::atomic<bool> complete { false };
    std::atomic<bool> abandoned { false };
    mutable std::atomic<int64_t> asked { -1 };
};

// A loaded song: made once on a worker thread, read-only from then on, held by shared pointer.
struct Song
{
    juce::File file;
    juce::AudioBuffer<float> audio;  // one or two channels at sampleRate, loudness-normalised
    double sampleRate = 48000.0;
    double fileSampleRate = 48000.0; // the file's own rate (always > 0)
    double songStart = 0.0;          // seconds to the first audible sound, >= 0
    double loudness = 0.0;           // integrated loudness of the file in LUFS, before normalisation
    double gainDb = 0.0;             // normalisation gain applied
    std::vector<float> overview;     // 2 * overviewPairs values: (minimum, maximum) per slice
    int overviewPairs = 4096;
    // Null when all of the audio is there; else what of it a render in progress has filled in so far.
    std::shared_ptr<const RenderedBlocks> rendered;

    bool has (int64_t sample) const noexcept { return rendered == nullptr || rendered->has (sample); }
};

// Reads, normalises to -23 LUFS and resamples a file to targetRate. On failure returns null and sets
// error to the message for the user.
// A raised cancel flag (polled between decoded blocks and before resampling) ends the load early with
// null and no error text. Once the file is decoded, before it is measured, normalised and resampled,
// decoded (when given) gets its outline: a coarse copy of the same length, made for showing its waveform
// at once and for nothing else.
std::shared_ptr<Song> loadSong (const juce::File& file, juce::AudioFormatManager& formats,
                                double targetRate, juce::String& error,
                                const std::atomic<bool>* cancel = nullptr,
                                const std::function<void (std::shared_ptr<const Song>)>& decoded = {});

// A file decoded, measured and normalised at its own rate, with zeros around its samples for a resampling:
// what loadSong makes its song of, decoded before the rate the song is wanted at is known.
struct DecodedSong
{
    juce::File file;
    juce::AudioBuffer<float> storage; // numSamples samples of each channel from sample `start` on
    int start = 0, numSamples = 0;
    double rate = 44100.0;            // the file's own
    double loudness = 0.0, gainDb = 0.0;
};

// loadSong up to the rate: null with the error text on failure, null without one when cancelled.
std::shared_ptr<DecodedSong> decodeSong (const juce::File& file, juce::AudioFormatManager& formats, juce::String& error,
                                         const std::atomic<bool>* cancel = nullptr);
// The song loadSong makes of that file at targetRate, sample for sample; it takes over the decoded samples.
std::shared_ptr<Song> songAtRate (DecodedSong& decoded, double targetRate, juce::String& error,
                                  const std::atomic<bool>* cancel = nullptr);

// The outline of n samples at rate: every step-th sample's window reduced to its sample furthest from 0.
std::shared_ptr<Song> makeSongOutline (const float* const* channels, int numChannels, int64_t n, double rate,
                                       const juce::File& file, int step = 16);
// The same for samples held in pieces of pieceLength (a multiple of step) each, the last one shorter.
std::shared_ptr<Song> makeSongOutline (const std::vector<juce::AudioBuffer<float>>& pieces, int64_t pieceLength,
                                       int numChannels, int64_t n, double rate, const juce::File& file, int step = 16);

// Makes a song of audio (taken over) with its song start and overview; the caller sets loudness and
// gainDb. A fileSampleRate <= 0 is replaced by sampleRate.
std::shared_ptr<Song> makeSong (juce::AudioBuffer<float>&& audio, double sampleRate, const juce::File& file,
                                double fileSampleRate);

// Seconds from the beginning of the buffer to the first audible sound (one 10 ms window early).
double findSongStart (const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace ks
