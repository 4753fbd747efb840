#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ks::Platform
{
// True when the bytes are well-formed UTF-8: no lone or stray continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF. The framework takes any bytes as UTF-8 and walks a damaged
// sequence past its end, so bytes from a file, a state or the network are checked before they become text.
bool isValidUtf8 (const void* data, size_t size) noexcept;

// The same for a text already made: a text built from unchecked bytes keeps them as they were.
bool isValidUtf8 (const juce::String& text) noexcept;

// The text with each malformed sequence replaced by U+FFFD, in one pass.
juce::String repairedUtf8 (const void* data, size_t size);

// The first maxCharacters characters of the text, in time linear in what is kept (the framework's
// substring counts from the start each time).
juce::String firstCharacters (const juce::String& text, int maxCharacters);
} // namespace ks::Platform
