#include "app/ZoomText.h"

#include <cmath>

namespace ks
{
juce::String zoomPercentText (double zoom)
{
    return juce::String ((int) std::lround (zoom / kZoomShownAsFull * 100.0)) + " %";
}

double clampZoom (double zoom)
{
    return juce::jlimit (kMinZoom, kMaxZoom, zoom);
}
} // namespace ks
