#pragma once

#include <cmath>

#include <juce_graphics/juce_graphics.h>

namespace ks
{
// Leaves out of the clip the whole pixels inside an area that an opaque fill drawn next covers, so that a
// shadow drawn first shows only where that fill leaves it visible.
inline void excludeCovered (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
    const auto right = (int) std::floor (area.getRight()), bottom = (int) std::floor (area.getBottom());
    if (right > left && bottom > top)
        g.excludeClipRegion ({ left, top, right - left, bottom - top });
}

// The same for a rounded rectangle filled next: the whole pixels of its two inner rectangles that the
// corners do not cut.
inline void excludeCoveredRounded (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto corner = juce::jmin (cornerSize, area.getWidth() / 2.0f, area.getHeight() / 2.0f) + 1.0f;
    excludeCovered (g, area.reduced (1.0f, corner));
    excludeCovered (g, area.reduced (corner, 1.0f));
}
} // namespace ks
