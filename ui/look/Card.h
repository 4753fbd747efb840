#pragma once

#include <cstdint>
#include <juce_graphics/juce_graphics.h>

namespace ks
{
// Paints a panel card (shadow, cream body, coloured header with its title) and returns the area below the
// header, which is also written back into the rectangle.
juce::Rectangle<float> drawCard (juce::Graphics&, juce::Rectangle<float>& card, std::uint32_t headerArgb,
                                 const juce::String& title);

// Paints the dark card of a pop-over panel over its whole size, with its drop shadow 6 px below.
void drawPopoverCard (juce::Graphics&, int width, int height);
} // namespace ks
