#pragma once

#include <juce_core/juce_core.h>

#include "app/KeyMap.h"

namespace ks
{
// The tip texts that depend on the key map or the song; the main screen puts them together.

// " [" + the binding's label + "]", or empty when the action has no key.
juce::String keySuffixText (const KeyMap& keys, int action);

// " · [←] [→] jump 5 s": the back and forward keys with the seek step (one decimal unless whole); empty
// when neither has a key.
juce::String jumpText (const KeyMap& keys);

// "Level −9.0 dB · song −14.0 LUFS, plays at −23 LUFS", each minus the sign "−".
juce::String songLevelTip (double gainDb, double loudness);
} // namespace ks
