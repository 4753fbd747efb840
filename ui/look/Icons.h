#pragma once

#include <cstdint>
#include <juce_graphics/juce_graphics.h>

namespace ks
{
// Draws a unit-square icon scaled into the rectangle (x and y independently): stroked with curved joins
// and rounded ends when the stroke width is above 0, filled otherwise.
void drawIcon (juce::Graphics&, const juce::Path& icon, juce::Rectangle<float> target, std::uint32_t argb,
               float strokeWidth);

// The icon set, each path in the unit square; the gear and tips icons have holes (even-odd filling).
juce::Path makeGearIcon();
juce::Path makeReturnIcon();
juce::Path makeMetronomeIcon();
juce::Path makeLoopIcon();
juce::Path makeTipsIcon();
juce::Path makeTuningForkIcon();
juce::Path makeDropDownIcon();
juce::Path makeArrowRightIcon();
juce::Path makeCrossIcon();
juce::Path makeToStartIcon();
juce::Path makeStopIcon();
juce::Path makePauseIcon();
juce::Path makePlayIcon();
} // namespace ks
