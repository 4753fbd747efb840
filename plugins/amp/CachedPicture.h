#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// A picture that depends on nothing but its key (sizes and colours written into it) is drawn once per key,
// scale and place on the pixel grid into an image at the screen's resolution, and copied from there after:
// the copy lands on the pixels the drawing itself would have covered. Message thread only.
namespace CachedPicture
{
// Draws what paint draws inside area (in g's coordinates; paint draws in them too). A context that is not
// the framework's software renderer, or one that rotates or shears, gets paint itself.
void draw (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& key,
           const std::function<void (juce::Graphics&)>& paint);

// How many copies are kept; the least recently drawn goes first.
constexpr int maxKept = 24;
} // namespace CachedPicture
