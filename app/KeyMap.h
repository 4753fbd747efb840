#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ks
{
// One key with modifiers: a binding, or a key just pressed. Key codes are Windows virtual-key codes, the
// form the settings have always stored.
struct KeyStroke
{
    enum Modifier { shift = 1, ctrl = 2, alt = 4, win = 8 };

    int keyCode = -1; // -1: unbound
    int modifiers = 0;
    juce::String text; // the label: modifier prefixes, then the key's name
    bool isRepeat = false;

    bool isBound() const { return keyCode >= 0; }
    // The same binding: both bound with equal key and modifiers; labels and repeats play no part.
    bool sameBinding (const KeyStroke& other) const
    {
        return isBound() && other.isBound() && keyCode == other.keyCode && modifiers == other.modifiers;
    }

    juce::String toString() const;
    static KeyStroke fromString (const juce::String& line);
};

enum class KeyAction
{
    playPause, back, forward, toStart, loop, countIn, tuner, nextSong, previousSong, click, muteInput, record
};
constexpr int keyActionCount = 12;

juce::String keyActionName (int action);

// The twelve bindings and the seek step, stored as the settings value "keys".
struct KeyMap
{
    KeyMap();

    std::array<KeyStroke, keyActionCount> keys;
    double seekSeconds = 5.0;

    juce::String toString() const;
    // migrate: the settings hold no "keysClick" value (a text of a version before the click action).
    static KeyMap fromString (const juce::String& text, bool migrate);
    bool isUsedElsewhere (const KeyStroke& stroke, int action) const;
    static KeyStroke defaultClickKey();
    static KeyStroke defaultKey (int action);
};
} // namespace ks
