#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ks
{
// A take's audio at song positions: one buffer the length of the song, and one flag per 2048-sample
// block that marks what was recorded.
//
// The audio thread writes samples and flags while the message thread may copy them out, so both go
// through relaxed atomic accesses (plain loads and stores on this hardware): a copy taken during a
// recording pass sees every sample either before or after its write, and the recorder never waits.
// Read an installed buffer through readSample (or Take::copyRange), never through `audio` directly.
struct TakeBuffer
{
    static constexpr int blockSize = 2048;

    // None when length <= 0 (or beyond what one buffer can hold); channels are taken as 1..2.
    static std::unique_ptr<TakeBuffer> create (int64_t length, int channels);

    juce::AudioBuffer<float> audio;
    std::vector<std::atomic<uint8_t>> written;
    int32_t numBlocks = 0;
    int64_t length = 0;

    int getNumChannels() const noexcept { return audio.getNumChannels(); }

    bool isWritten (int64_t block) const noexcept
    {
        return written[(size_t) block].load (std::memory_order_relaxed) != 0;
    }

    // Marks a block; true when it was not marked before.
    bool markWritten (int64_t block) noexcept
    {
        return written[(size_t) block].exchange (1, std::memory_order_relaxed) == 0;
    }

    void writeSample (int channel, int64_t index, float value) noexcept
    {
        std::atomic_ref<float> (channelData[channel][index]).store (value, std::memory_order_relaxed);
    }

    float readSample (int channel, int64_t index) const noexcept
    {
        return std::atomic_ref<float> (channelData[channel][index]).load (std::memory_order_relaxed);
    }

    // The samples from start to end (both clamped to the buffer), with the buffer's channels.
    juce::AudioBuffer<float> copyRange (int64_t start, int64_t end) const;

    // A buffer of its own with the same audio and block marks.
    std::unique_ptr<TakeBuffer> clone() const;

private:
    // Taken once at creation, so that the audio thread never touches the buffer object itself.
    float* channelData[2] = { nullptr, nullptr };

    TakeBuffer (int64_t length, int channels);
};
} // namespace ks
