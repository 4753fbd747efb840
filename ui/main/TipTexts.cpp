/*
 * Builds pieces of tooltip text from key bindings and levels, jumpText() joining two results of
 * keySuffixText(). An empty result means there is nothing to show, so callers can append it
 * unchecked.
 */
#include "ui/main/TipTexts.h"

#include <cmath>

namespace ks
{
namespace
{
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

juce::String oneDecimal (double value)
{
    return juce::String (value, 1).replace ("-", minus);
}
} // namespace

juce::String keySuffixText (const KeyMap& keys, int action)
{
    // Checked before the cast below, where a negative action would wrap to a huge index.
    if (action < 0 || action >= keyActionCount)
        return {};
    const auto& key = keys.keys[(size_t) action];
    return key.isBound() ? " [" + key.text + "]" : juce::String();
}

juce::String jumpText (const KeyMap& keys)
{
    const auto back = keySuffixText (keys, (int) KeyAction::back);
    const auto forward = keySuffixText (keys, (int) KeyAction::forward);
    if (back.isEmpty() && forward.isEmpty())
        return {};
    const auto step = keys.seekSeconds;
    // A step of 5.0 reads "5" and one of 2.5 reads "2.5".
    const auto stepText = step == std::floor (step) ? juce::String ((juce::int64) step) : juce::String (step, 1);
    // Trimmed as one, so a missing back key leaves no double space before the forward key.
    return dot + (back + forward).trimStart() + " jump " + stepText + " s";
}

juce::String songLevelTip (double gainDb, double loudness)
{
    return "Level " + oneDecimal (gainDb) + " dB" + dot + "song " + oneDecimal (loudness) + " LUFS, plays at "
           + minus + "23 LUFS";
}
} // namespace ks
