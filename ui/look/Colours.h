#pragma once

#include <cmath>
#include <cstdint>
#include <juce_graphics/juce_graphics.h>

namespace ks
{
// A palette colour as a framework colour.
inline juce::Colour colourOf (std::uint32_t argb) { return juce::Colour (argb); }

// The palette colour's red, green and blue with the given alpha byte.
inline juce::Colour withAlphaByte (std::uint32_t argb, int alpha)
{
    return juce::Colour (argb).withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
}

// The colour with its alpha multiplied by a factor, rounded and kept within 0..255.
inline juce::Colour scaleAlpha (juce::Colour c, float factor)
{
    const auto a = (int) std::lround ((float) c.getAlpha() * factor);
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, a));
}
} // namespace ks
