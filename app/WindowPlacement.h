#pragma once

#include <optional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// Saved coordinates come from a file: limited to far beyond any desktop, so that no sum overflows.
inline constexpr int kMaxWindowCoordinate = 1 << 20;
juce::Point<int> limitedPosition (juce::Point<int> position);

// How the main window opens on a display: the largest zoom at which the content fits the display's user
// area (96 % of its width, 96 % of its height less 32 pixels for the title bar), and where it goes.
double fitZoomForArea (juce::Rectangle<int> userArea);

// True when a window of the given size at the saved position (its frame's top-left, as X11 window managers
// place windows) lies inside the user area.
bool savedPositionFits (juce::Point<int> position, int width, int height, juce::Rectangle<int> userArea);

// The top-left corner that centres a window of the given size in the user area.
juce::Point<int> centredPosition (int width, int height, juce::Rectangle<int> userArea);

// The display whose area contains the point just inside a saved position, else the main display; null
// when there is no display.
const juce::Displays::Display* displayForWindow (const juce::Displays& displays, std::optional<juce::Point<int>> savedPosition);
} // namespace ks
