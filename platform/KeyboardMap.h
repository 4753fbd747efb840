#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// One key as the hotkeys see it: a Windows virtual-key code (the form the settings store) and the key's
// name, from the X keyboard. Letters count by letter, digits and punctuation by their place on the US
// layout, so Shift+1 is 49 with Shift; number-pad keys count as the main keys, as the framework reports
// them. A code of -1: no hotkey key (a modifier or lock key, Pause, a media key, an unknown key).
struct KeyboardKey
{
    int code = -1;
    juce::String name;
};

// From an X key code (the hardware key) and the keysym it gives without modifiers.
KeyboardKey keyFromX (unsigned int xKeyCode, unsigned long unshiftedKeysym);

// From the framework's key code on Linux (a character, or a keysym's low byte with its extended flag);
// looks the hardware key up on the display, so that a shifted character counts as its key.
KeyboardKey keyFromFrameworkCode (int frameworkKeyCode);

// The unshifted keysym of an X key code on the default display; 0 when there is none.
unsigned long unshiftedKeysym (unsigned int xKeyCode);

// "Ctrl+", "Alt+", "Shift+", "Win+" in this order for the bits Shift 1, Ctrl 2, Alt 4, Win 8.
juce::String modifierPrefix (int modifiers);
} // namespace ks::Platform
