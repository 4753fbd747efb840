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

TakeBuffer::TakeBuffer (int64_t lengthIn, int channels)
    : audio (channels, (int) lengthIn),
      written ((size_t) ((lengthIn + blockSize - 1) / blockSize)),
      numBlocks ((int32_t) ((lengthIn + blockSize - 1) / blockSize)),
      length (lengthIn)
{
    audio.clear();
    for (int c = 0; c < channels; ++c)
        channelData[c] = audio.getWritePointer (c);
    for (auto& w : written)
        w.store (0, std::memory_order_relaxed);
}
} // namespace ks
