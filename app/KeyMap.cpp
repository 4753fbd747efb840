/*
 * Holds the built-in key for each action and turns a KeyMap into settings text and back. The text
 * has the seek step on its first line, then one line per action in KeyAction order, so a line's
 * position alone says which action it belongs to. Reading starts from a map of defaults,
 * overwrites the actions the text has lines for, then settles click, mute and record for shorter
 * texts without doubling a key already bound.
 */
#include "app/KeyMap.h"

#include <cmath>

namespace ks
{
namespace
{
struct Default
{
    const char* name;
    int code;
    const char* label;
};

// Indexed by the KeyAction value, so the rows must stay in the order of the enum.
const Default defaults[keyActionCount] = {
    { "Play / Pause", 32, "Space" },
    { "Back", 37, "\xe2\x86\x90" },
    { "Forward", 39, "\xe2\x86\x92" },
    { "To start point / loop start", 13, "Enter" },
    { "Loop on / off", 76, "L" },
    { "Count-in on / off", 80, "P" },
    { "Tuner open / close", 84, "T" },
    { "Set: next song", 34, "Page Down" },
    { "Set: previous song", 33, "Page Up" },
    { "Click on / off", 67, "C" },
    { "Mute your instrument", 77, "M" },
    { "Record: REC / TAKE / off", 82, "R" },
};

int leadingInt (const juce::String& token)
{
    const auto t = token.trimStart();
    auto p = t.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    juce::int64 value = 0;
    // Stops at the first character that is not a digit; a token without digits gives 0.
    while (p.isDigit() && value < 1000000000)
        value = value * 10 + (p.getAndAdvance() - '0');
    return (int) (negative ? -value : value);
}

bool hasPlain (const KeyMap& map, int code, int except)
{
    for (int i = 0; i < keyActionCount; ++i)
        if (i != except && map.keys[(size_t) i].keyCode == code && map.keys[(size_t) i].modifiers == 0)
            return true;
    return false;
}
} // namespace

juce::String KeyStroke::toString() const
{
    if (! isBound())
        return {};
    return juce::String (keyCode) + ":" + juce::String (modifiers) + ":" + text;
}

KeyStroke KeyStroke::fromString (const juce::String& line)
{
    const auto tokens = juce::StringArray::fromTokens (line, ":", "");
    // An unbound stroke is stored as an empty line, which has no tokens and so comes back unbound.
    if (tokens.size() < 3)
        return {};
    KeyStroke stroke;
    stroke.keyCode = leadingInt (tokens[0]);
    stroke.modifiers = leadingInt (tokens[1]);
    // Taken from the line, not from the tokens, so a label may itself hold a colon:
    // "186:1:Shift+:" gives the text "Shift+:".
    stroke.text = line.fromFirstOccurrenceOf (":", false, false).fromFirstOccurrenceOf (":", false, false);
    return stroke;
}

juce::String keyActionName (int action)
{
    return action >= 0 && action < keyActionCount ? juce::String (juce::CharPointer_UTF8 (defaults[action].name)) : juce::String();
}

KeyStroke KeyMap::defaultKey (int action)
{
    KeyStroke stroke;
    if (action < 0 || action >= keyActionCount)
        return stroke;
    stroke.keyCode = defaults[action].code;
    stroke.text = juce::String (juce::CharPointer_UTF8 (defaults[action].label));
    return stroke;
}

KeyStroke KeyMap::defaultClickKey() { return defaultKey ((int) KeyAction::click); }

KeyMap::KeyMap()
{
    for (int i = 0; i < keyActionCount; ++i)
        keys[(size_t) i] = defaultKey (i);
}

juce::String KeyMap::toString() const
{
    juce::StringArray lines;
    lines.add (juce::String (seekSeconds));
    // Unbound actions add an empty line too, which keeps later actions in their places.
    for (const auto& k : keys)
        lines.add (k.toString());
    return lines.joinIntoString ("\n");
}

KeyMap KeyMap::fromString (const juce::String& text, bool migrate)
{
    KeyMap map;
    juce::StringArray lines;
    // A closing line break already gives a last, empty line.
    lines.addLines (text);
    if (lines.size() < 2)
        return map;

    // The framework reads "nan" as a number; a step that is not finite counts as no number.
    auto seek = lines[0].trim().getDoubleValue();
    if (! std::isfinite (seek))
        seek = 0.0;
    // Text that is no number reads as 0 and becomes 1 second.
    map.seekSeconds = juce::jlimit (1.0, 30.0, seek);

    // An action without a line keeps its default, while an empty line unbinds it.
    for (int i = 0; i < keyActionCount && i + 1 < lines.size(); ++i)
        map.keys[(size_t) i] = KeyStroke::fromString (lines[i + 1]);

    const auto click = (int) KeyAction::click;
    // Click has index 9 and so stands on the eleventh line; ten lines or fewer hold none.
    if (lines.size() <= 10 || (migrate && ! map.keys[(size_t) click].isBound()))
    {
        auto& countIn = map.keys[(size_t) KeyAction::countIn];
        // Count-in moves from plain C to P before click is settled, which frees C for click. If
        // another action has P, count-in keeps C and click stays unbound.
        if (countIn.keyCode == 67 && countIn.modifiers == 0 && ! hasPlain (map, 80, (int) KeyAction::countIn))
            countIn = defaultKey ((int) KeyAction::countIn);
        map.keys[(size_t) click] = hasPlain (map, 67, click) ? KeyStroke() : defaultClickKey();
    }

    for (const auto action : { KeyAction::muteInput, KeyAction::record })
    {
        const auto index = (int) action;
        if (lines.size() > index + 1)
            continue;
        // The constructor's default stands here; it gives way to an action that already has the
        // key.
        if (map.isUsedElsewhere (map.keys[(size_t) index], index))
            map.keys[(size_t) index] = {};
    }
    return map;
}

bool KeyMap::isUsedElsewhere (const KeyStroke& stroke, int action) const
{
    for (int i = 0; i < keyActionCount; ++i)
        if (i != action && keys[(size_t) i].sameBinding (stroke))
            return true;
    return false;
}
} // namespace ks
