/*
 * Pins the text form of the key map: the seek step in seconds on the first line, then one key per
 * action in the order of the action numbers. Each case builds a text, reads it with fromString and
 * compares chosen bindings through their own toString, which shows what absent, blank and
 * out-of-range lines turn into. Writing a map and reading it back must change nothing. The search
 * for a key already in use is checked last, on a default map.
 */
#include "app/KeyMap.h"

#include <gtest/gtest.h>

namespace
{
juce::String line (const ks::KeyMap& map, ks::KeyAction a) { return map.keys[(size_t) a].toString(); }

// The default text with some lines replaced and the rest cut off after `count` lines.
juce::String textWith (int count, std::initializer_list<std::pair<int, const char*>> replaced)
{
    auto lines = juce::StringArray::fromLines (ks::KeyMap().toString());
    for (const auto& [index, text] : replaced)
        lines.set (index, juce::String (juce::CharPointer_UTF8 (text)));
    lines.removeRange (count, lines.size());
    return lines.joinIntoString ("\n");
}
} // namespace

TEST (KeyMap, DefaultTextIsTheThirteenLinesAndReadsBack)
{
    const auto text = ks::KeyMap().toString();
    EXPECT_EQ (text, juce::String (juce::CharPointer_UTF8 ("5\n32:0:Space\n37:0:\xe2\x86\x90\n39:0:\xe2\x86\x92\n13:0:Enter\n76:0:L\n"
                                                         "80:0:P\n84:0:T\n34:0:Page Down\n33:0:Page Up\n67:0:C\n77:0:M\n82:0:R")));
    EXPECT_EQ (ks::KeyMap::fromString (text, false).toString(), text);
    // Actions run from 0 to 11, so 12 is the first number past the end and gives an empty name.
    EXPECT_EQ (ks::keyActionName (11), "Record: REC / TAKE / off");
    EXPECT_EQ (ks::keyActionName (12), "");
}

TEST (KeyMap, TextsOfEveryVersionAndDamageAreRead)
{
    using A = ks::KeyAction;
    struct Case
    {
        const char* what;
        juce::String text;
        // Passed to fromString: true turns a blank click line into the default C, false keeps it
        // unbound.
        bool migrate;
        std::vector<std::pair<A, const char*>> expected;
        double seek;
    };
    // An absent line and a blank one differ: absent takes the default unless another action holds
    // that key, blank means unbound. Ten lines stop before click, so count-in on C moves to P if P
    // is free; otherwise it keeps C and click stays empty. A closing line break counts as one
    // more, blank line: "5\n32:0:Space\n" unbinds back, while forward is absent and keeps its
    // arrow.
    const Case cases[] = {
        { "empty", "", false, { { A::click, "67:0:C" } }, 5.0 },
        { "seek alone", "12", false, { { A::playPause, "32:0:Space" } }, 5.0 },
        { "seek 0.5", textWith (13, { { 0, "0.5" } }), false, {}, 1.0 },
        { "seek 45", textWith (13, { { 0, "45" } }), false, {}, 30.0 },
        { "seek 2.5", textWith (13, { { 0, "2.5" } }), false, {}, 2.5 },
        { "seek nan", textWith (13, { { 0, "nan" } }), false, {}, 1.0 },
        { "ten lines, count-in on C, P free", textWith (10, { { 6, "67:0:C" } }), false,
          { { A::countIn, "80:0:P" }, { A::click, "67:0:C" } }, 5.0 },
        { "ten lines, count-in on C, P taken", textWith (10, { { 6, "67:0:C" }, { 5, "80:0:P" } }), false,
          { { A::countIn, "67:0:C" }, { A::click, "" } }, 5.0 },
        { "thirteen lines, empty click, no keysClick", textWith (13, { { 10, "" } }), true, { { A::click, "67:0:C" } }, 5.0 },
        { "thirteen lines, empty click, keysClick", textWith (13, { { 10, "" } }), false, { { A::click, "" } }, 5.0 },
        { "eleven lines, loop on M", textWith (11, { { 5, "77:0:M" } }), false,
          { { A::loop, "77:0:M" }, { A::muteInput, "" }, { A::record, "82:0:R" } }, 5.0 },
        { "a label with Ctrl", textWith (13, { { 1, "186:2:Ctrl+\xc3\x96" } }), false, { { A::playPause, "186:2:Ctrl+\xc3\x96" } }, 5.0 },
        { "two fields unbind", textWith (13, { { 1, "65:0" } }), false, { { A::playPause, "" } }, 5.0 },
        { "a label with a colon", textWith (13, { { 1, "186:0:a:b" } }), false, { { A::playPause, "186:0:a:b" } }, 5.0 },
        { "a closing line break", "5\n32:0:Space\n", false,
          { { A::playPause, "32:0:Space" }, { A::back, "" }, { A::forward, "39:0:\xe2\x86\x92" }, { A::click, "67:0:C" } }, 5.0 },
        { "a closing CR LF", juce::String::fromUTF8 ("2\r\n32:0:Space\r\n37:0:\xe2\x86\x90\r\n"), false,
          { { A::back, "37:0:\xe2\x86\x90" }, { A::forward, "" }, { A::toStart, "13:0:Enter" } }, 2.0 },
        { "duplicates stay", textWith (13, { { 2, "32:0:Space" } }), false, { { A::back, "32:0:Space" }, { A::playPause, "32:0:Space" } }, 5.0 },
    };
    for (const auto& c : cases)
    {
        const auto map = ks::KeyMap::fromString (c.text, c.migrate);
        EXPECT_DOUBLE_EQ (map.seekSeconds, c.seek) << c.what;
        for (const auto& [action, expected] : c.expected)
            EXPECT_EQ (line (map, action), juce::String (juce::CharPointer_UTF8 (expected))) << c.what << " action " << (int) action;
        EXPECT_EQ (ks::KeyMap::fromString (map.toString(), false).toString(), map.toString()) << c.what;
    }

    ks::KeyMap map;
    ks::KeyStroke space;
    space.keyCode = 32;
    // The second argument is the action to leave out. Space belongs to action 0, so action 4 sees
    // it as taken and action 0 does not.
    EXPECT_TRUE (map.isUsedElsewhere (space, 4));
    EXPECT_FALSE (map.isUsedElsewhere (space, 0));
    space.modifiers = ks::KeyStroke::ctrl;
    EXPECT_FALSE (map.isUsedElsewhere (space, 4));
}
