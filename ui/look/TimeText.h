#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
inline const juce::String kDotSeparator { juce::CharPointer_UTF8 (" \xc2\xb7 ") };
inline const juce::String kEllipsis { juce::CharPointer_UTF8 ("\xe2\x80\xa6") };

// "m:ss": whole minutes unpadded, whole seconds truncated (65.9 gives 1:05); negative times count as 0.
// Callers that want rounding pass rounded seconds.
juce::String formatMinutesSeconds (double seconds);

// A length as "m:ss", rounded to the nearest whole second (299.9996 gives 5:00); every length shown goes
// through it, so one song reads the same on the screen and in the dialogs.
juce::String formatRoundedMinutesSeconds (double seconds);

// A tempo as whole BPM, e.g. "105": rounded to 0.1 BPM first, as the tempo panel shows it, then to the
// nearest whole, halves to even; the first step keeps the tiny wobble of a steady grid from flipping it.
juce::String formatWholeBpm (double bpm);

// The clock label of rulers and chips: "m:ss", or "m:ss.t" with tenths truncated (65.3 gives 1:05.3).
juce::String formatClockLabel (double seconds, bool withTenths);
} // namespace ks
