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
    // A damaged settings file can say "nan": that is no zoom at all, so the default.
    if (std::isnan (zoom))
        return kZoomShownAsFull;
    return juce::jlimit (kMinZoom, kMaxZoom, zoom);
}
} // namespace ks
