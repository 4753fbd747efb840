/*
 * Allocates a song-long buffer with its block marks and copies it out, in part or whole, through
 * the atomic sample reads, so copying can run beside the recorder.
 */
#include "audio/TakeBuffer.h"

#include <algorithm>
#include <limits>

namespace ks
{
std::unique_ptr<TakeBuffer> TakeBuffer::create (int64_t length, int channels)
{
    if (length <= 0 || length > std::numeric_limits<int>::max())
        return {};
    return std::unique_ptr<TakeBuffer> (new TakeBuffer (length, std::clamp (channels, 1, 2)));
}

// The block count rounds up, so a length of 5000 gets 3 blocks and the last sample has a mark.
TakeBuffer::TakeBuffer (int64_t lengthIn, int channels)
    : audio (channels, (int) lengthIn),
      written ((size_t) ((lengthIn + blockSize - 1) / blockSize)),
      numBlocks ((int32_t) ((lengthIn + blockSize - 1) / blockSize)),
      length (lengthIn)
{
    // A new AudioBuffer does not zero its samples, and unrecorded places must be silent.
    audio.clear();
    for (int c = 0; c < channels; ++c)
        channelData[c] = audio.getWritePointer (c);
    for (auto& w : written)
        w.store (0, std::memory_order_relaxed);
}

juce::AudioBuffer<float> TakeBuffer::copyRange (int64_t start, int64_t end) const
{
    start = std::clamp<int64_t> (start, 0, length);
    // An end before the start gives an empty buffer.
    end = std::clamp<int64_t> (end, start, length);
    const auto channels = getNumChannels();
    juce::AudioBuffer<float> out (channels, (int) (end - start));
    for (int c = 0; c < channels; ++c)
    {
        auto* dest = out.getWritePointer (c);
        for (int64_t i = start; i < end; ++i)
            dest[i - start] = readSample (c, i);
    }
    return out;
}

std::unique_ptr<TakeBuffer> TakeBuffer::clone() const
{
    std::unique_ptr<TakeBuffer> copy (new TakeBuffer (length, getNumChannels()));
    for (int c = 0; c < getNumChannels(); ++c)
    {
        // Plain writes are enough, since no other thread knows the copy yet.
        auto* dest = copy->channelData[c];
        for (int64_t i = 0; i < length; ++i)
            dest[i] = readSample (c, i);
    }
    for (int32_t b = 0; b < numBlocks; ++b)
        if (isWritten (b))
            copy->markWritten (b);
    return copy;
}
} // namespace ks
