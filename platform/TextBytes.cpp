/*
 * Checks, repairs and shortens UTF-8 text. sequenceLength judges one sequence at a time, and both
 * the check and the repair step through the bytes by its result, so they agree on what is
 * malformed.
 */
#include "platform/TextBytes.h"

#include <cstring>

namespace ks::Platform
{
namespace
{
// The length of the well-formed sequence at p (at most `left` bytes), or 0 when it is malformed.
size_t sequenceLength (const unsigned char* p, size_t left) noexcept
{
    // Reads the first byte unasked, so `left` must be at least 1; both loops ensure it by running
    // only while i < size.
    const auto lead = p[0];
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // overlong
        else if (lead == 0xed)
            high = 0x9f; // surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90; // overlong
        else if (lead == 0xf4)
            high = 0x8f; // beyond U+10FFFF
    }
    else
        return 0;

    // The length test must come first, as it keeps p[1] and the loop below inside the data. ED A0
    // 80 fails here because A0 is above 9F.
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}
} // namespace

bool isValidUtf8 (const void* data, size_t size) noexcept
{
    auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (p + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool isValidUtf8 (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return isValidUtf8 (raw, std::strlen (raw));
}

juce::String repairedUtf8 (const void* data, size_t size)
{
    auto* p = static_cast<const unsigned char*> (data);
    juce::MemoryOutputStream out (size + 16);
    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (p + i, size - i);
        if (length == 0)
        {
            out.write ("\xef\xbf\xbd", 3);
            // Only one byte is skipped, so that a good character right after the damage survives:
            // E2 82 41 gives two U+FFFD and then "A".
            ++i;
        }
        else
        {
            out.write (p + i, length);
            i += length;
        }
    }
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

juce::String firstCharacters (const juce::String& text, int maxCharacters)
{
    auto end = text.getCharPointer();
    // Each step moves over one whole character, not one byte, so the cut never splits a sequence.
    // The text must be well-formed, or a step could pass its end.
    for (int n = 0; n < maxCharacters && ! end.isEmpty(); ++n)
        ++end;
    return end.isEmpty() ? text : juce::String (text.getCharPointer(), end);
}
} // namespace ks::Platform
