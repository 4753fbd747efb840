/*
 * Turns X key codes and keysyms, or the framework's key codes, into one form of code and name, so
 * that a key gets the same result by either path. A framework code is first turned into a keysym,
 * then into the hardware key and its unshifted keysym, and ends in the same function as a recorded
 * key. That function tries its cases in a fixed order, and the first match wins. The lookups share
 * one display connection, opened once and kept.
 */
#include "platform/KeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>

namespace ks::Platform
{
namespace
{
// The keyboard's own connection, opened on first use: the framework's is not ours to share.
Display* keyboardDisplay()
{
    static std::once_flag once;
    static Display* display = nullptr;
    // A failed open is not tried again: the pointer stays null and callers go on without a
    // display.
    std::call_once (once, [] { display = XOpenDisplay (nullptr); });
    return display;
}

struct Named
{
    unsigned long keysym;
    int code;
    const char* name;
};

// Matched by exact keysym, so number-pad twins need rows of their own. The arrow names are UTF-8
// bytes and must be read as such.
const Named namedKeys[] = {
    { XK_BackSpace, 8, "Backspace" }, { XK_Tab, 9, "Tab" }, { XK_ISO_Left_Tab, 9, "Tab" },
    { XK_Return, 13, "Enter" }, { XK_KP_Enter, 13, "Enter" }, { XK_Escape, 27, "Esc" },
    { XK_space, 32, "Space" }, { XK_KP_Space, 32, "Space" },
    { XK_Prior, 33, "Page Up" }, { XK_KP_Prior, 33, "Page Up" }, { XK_Next, 34, "Page Down" }, { XK_KP_Next, 34, "Page Down" },
    { XK_End, 35, "End" }, { XK_KP_End, 35, "End" }, { XK_Home, 36, "Home" }, { XK_KP_Home, 36, "Home" },
    { XK_Left, 37, "\xe2\x86\x90" }, { XK_KP_Left, 37, "\xe2\x86\x90" }, { XK_Up, 38, "\xe2\x86\x91" }, { XK_KP_Up, 38, "\xe2\x86\x91" },
    { XK_Right, 39, "\xe2\x86\x92" }, { XK_KP_Right, 39, "\xe2\x86\x92" }, { XK_Down, 40, "\xe2\x86\x93" }, { XK_KP_Down, 40, "\xe2\x86\x93" },
    { XK_Insert, 45, "Insert" }, { XK_KP_Insert, 45, "Insert" }, { XK_Delete, 46, "Delete" }, { XK_KP_Delete, 46, "Delete" },
};

// The punctuation keys by their place on the US layout (X key codes of the evdev driver).
struct Placed
{
    unsigned int xKeyCode;
    int code;
    char usCharacter;
};

const Placed placedKeys[] = {
    { 49, 192, '`' }, { 20, 189, '-' }, { 21, 187, '=' }, { 34, 219, '[' }, { 35, 221, ']' }, { 51, 220, '\\' },
    { 47, 186, ';' }, { 48, 222, '\'' }, { 59, 188, ',' }, { 60, 190, '.' }, { 61, 191, '/' }, { 94, 226, '<' },
};

bool isModifierOrLock (unsigned long keysym)
{
    return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock
        || keysym == XK_ISO_Level3_Shift || keysym == XK_ISO_Level5_Shift || keysym == XK_Mode_switch
        || keysym == XK_ISO_Next_Group;
}

juce::String characterOf (unsigned long keysym)
{
    // Latin-1 keysyms are their characters; others of Unicode carry 0x1000000.
    if ((keysym >= 0x21 && keysym <= 0x7e) || (keysym >= 0xa1 && keysym <= 0xff))
        return juce::String::charToString ((juce::juce_wchar) keysym);
    if ((keysym & 0xff000000) == 0x01000000)
        return juce::String::charToString ((juce::juce_wchar) (keysym & 0x00ffffff));
    // Older keysyms outside Latin-1, such as Greek_alpha (0x7e1), have no character here and get
    // their X name later.
    return {};
}

// Examples: 0x10000051 gives 0xff51 (Left), 13 gives 0xff0d (Return), 'A' gives 'a', and 0x20ac
// gives 0x010020ac.
unsigned long keysymOfFrameworkCode (int code)
{
    constexpr int extended = 0x10000000;
    if ((code & extended) != 0)
        return 0xff00 | (unsigned long) (code & 0xff);
    if (code == 8 || code == 9 || code == 13 || code == 27)
        return 0xff00 | (unsigned long) code;
    // Letters become lower case because that is the keysym a letter key gives without Shift.
    if (code >= 'A' && code <= 'Z')
        return (unsigned long) (code - 'A' + 'a');
    if (code < 0x100)
        return (unsigned long) code;
    return 0x01000000 | (unsigned long) code;
}
} // namespace

// The order of the text is not that of the bits: 3 gives "Ctrl+Shift+".
juce::String modifierPrefix (int modifiers)
{
    juce::String prefix;
    if ((modifiers & 2) != 0) prefix << "Ctrl+";
    if ((modifiers & 4) != 0) prefix << "Alt+";
    if ((modifiers & 1) != 0) prefix << "Shift+";
    if ((modifiers & 8) != 0) prefix << "Win+";
    return prefix;
}

unsigned long unshiftedKeysym (unsigned int xKeyCode)
{
    auto* display = keyboardDisplay();
    // Group 0 and level 0 mean the first layout without Shift, whatever is active or held at the
    // moment.
    return display != nullptr ? XkbKeycodeToKeysym (display, (KeyCode) xKeyCode, 0, 0) : 0;
}

KeyboardKey keyFromX (unsigned int xKeyCode, unsigned long keysym)
{
    KeyboardKey key;
    if (keysym == NoSymbol || isModifierOrLock (keysym) || keysym == XK_Caps_Lock)
        return key;

    for (const auto& n : namedKeys)
        if (n.keysym == keysym)
            return { n.code, juce::String (juce::CharPointer_UTF8 (n.name)) };

    // F5 lies 4 above F1, which gives code 116 and the name "F5".
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return { 112 + (int) (keysym - XK_F1), "F" + juce::String ((int) (keysym - XK_F1) + 1) };

    // Number-pad digits and signs count as the main keys.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return { 48 + (int) (keysym - XK_KP_0), juce::String ((int) (keysym - XK_KP_0)) };
    if (keysym == XK_KP_Decimal) return { 190, "." };
    if (keysym == XK_KP_Add) return { 187, "+" };
    if (keysym == XK_KP_Subtract) return { 189, "-" };
    if (keysym == XK_KP_Divide) return { 191, "/" };
    // The main keyboard has no key of its own for this sign, so it shares the code of 8, where the
    // US layout has it.
    if (keysym == XK_KP_Multiply) return { 56, "*" };

    // Letters come before the tests by place, so a layout with M on key 47 gets 77 for it, not the
    // 186 of the semicolon's place.
    if (keysym >= XK_a && keysym <= XK_z)
        return { 65 + (int) (keysym - XK_a), juce::String::charToString ((juce::juce_wchar) ('A' + (keysym - XK_a))) };
    if (keysym >= XK_A && keysym <= XK_Z)
        return { 65 + (int) (keysym - XK_A), juce::String::charToString ((juce::juce_wchar) keysym) };

    // Used for the name, while the code comes from the place: key 10 on a French layout is 49,
    // named "&".
    const auto character = characterOf (keysym).toUpperCase();

    // Digits and punctuation by the key's place: the digit row is 10 ... 19 on every layout.
    if (xKeyCode >= 10 && xKeyCode <= 19)
        return { xKeyCode == 19 ? 48 : 49 + (int) (xKeyCode - 10), character.isNotEmpty() ? character : juce::String (xKeyCode == 19 ? 0 : (int) xKeyCode - 9) };
    for (const auto& p : placedKeys)
        if (p.xKeyCode == xKeyCode)
            return { p.code, character.isNotEmpty() ? character : juce::String::charToString ((juce::juce_wchar) p.usCharacter) };
    // Reached by digits off the digit row, such as when no hardware key was found and xKeyCode is
    // 0.
    if (keysym >= XK_0 && keysym <= XK_9)
        return { 48 + (int) (keysym - XK_0), character };

    // Pause and media keys are not reported by the framework: neither path makes hotkeys of them.
    if (keysym == XK_Pause || (keysym >= 0x1008ff00 && keysym <= 0x1008ffff))
        return key;

    // The offset keeps these codes clear of the virtual-key codes above, which stay below 256: a
    // key giving 0xf6 becomes 0x10f6.
    if (character.isNotEmpty())
        return { 0x1000 + (int) (keysym & 0xffff), character };
    if (const char* name = XKeysymToString (keysym); name != nullptr && name[0] != 0)
        return { 0x1000 + (int) (keysym & 0xffff), juce::String (name) };
    return { (int) (keysym & 0xffff), "Key " + juce::String ((int) (keysym & 0xffff)) };
}

KeyboardKey keyFromFrameworkCode (int frameworkKeyCode)
{
    const auto keysym = keysymOfFrameworkCode (frameworkKeyCode);
    auto* display = keyboardDisplay();
    // A shifted character finds its key here: on a US layout '!' gives key 10, whose unshifted
    // keysym is '1', so the result is 49. Without a display the key code is 0 and the character's
    // own keysym decides.
    const auto xKeyCode = display != nullptr ? (unsigned int) XKeysymToKeycode (display, keysym) : 0u;
    const auto unshifted = xKeyCode != 0 ? unshiftedKeysym (xKeyCode) : NoSymbol;
    return keyFromX (xKeyCode, unshifted != NoSymbol ? unshifted : keysym);
}
} // namespace ks::Platform
