#include "ui/look/TimeText.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
double clampTime (double seconds)
{
    return std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
}
} // namespace

juce::String formatMinutesSeconds (double seconds)
{
    return formatClockLabel (seconds, false);
}

juce::String formatRoundedMinutesSeconds (double seconds)
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return formatMinutesSeconds (0.0);
    return formatMinutesSeconds (std::floor (std::min (seconds, 1.0e9) + 0.5));
}

juce::String formatWholeBpm (double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return "0";
    // Halves of tenths are exact in binary, so nearbyint sees 98.5 itself and rounds it to even.
    const auto tenths = std::round (std::min (bpm, 1.0e6) * 10.0);
    return juce::String ((long long) std::nearbyint (tenths / 10.0));
}

juce::String formatClockLabel (double seconds, bool withTenths)
{
    // Whole tenths first, so that 65.3 (stored as 65.29999...) stays 1:05.3 and never reads 1:05.2.
    const auto tenths = (long long) std::floor (clampTime (seconds) * 10.0 + 1.0e-6);
    const auto minutes = tenths / 600;
    const auto rest = tenths - minutes * 600;
    auto text = juce::String (minutes) + ":" + juce::String (rest / 10).paddedLeft ('0', 2);
    if (withTenths)
        text << "." << juce::String (rest % 10);
    return text;
}
} // namespace ks
