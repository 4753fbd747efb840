#include "ui/look/TimeText.h"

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
