#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// The window zoom limits; zoom 1.25 is what the user sees as "100 %".
inline constexpr double kMinZoom = 0.75;
inline constexpr double kMaxZoom = 2.0;
inline constexpr double kZoomShownAsFull = 1.25;

// The zoom as the user sees it: zoom / 1.25 * 100, rounded, + " %".
juce::String zoomPercentText (double zoom);

double clampZoom (double zoom);
} // namespace ks
