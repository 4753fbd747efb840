// The picker's remembered lists: the stored text, the recent list and the crash records.

#include "hosting/PickerState.h"

#include <gtest/gtest.h>

namespace
{
using ks::PickerState;

juce::Time localNoon (int year, int month, int day)
{
    return juce::Time (year, month - 1, day, 12, 0, 0, 0, true);
}

TEST (PickerState, RecentMovesToTheFrontAndKeepsFive)
{
    PickerState s;
    for (const auto* id : { "a", "b", "c", "d", "e" })
        s.addRecent (id);
    EXPECT_EQ (s.recent, juce::StringArray ({ "e", "d", "c", "b", "a" }));

    // Already there: moved, not doubled; duplicates left by an old file go too.
    s.recent.add ("c");
    s.addRecent ("c");
    EXPECT_EQ (s.recent, juce::StringArray ({ "c", "e", "d", "b", "a" }));

    // A sixth pushes the oldest out.
    s.addRecent ("f");
    EXPECT_EQ (s.recent, juce::StringArray ({ "f", "c", "e", "d", "b" }));
}

TEST (PickerState, CrashRecordsReplaceTheirPluginsAndKeepFifty)
{
    PickerState s;
    s.addCrash ("VST3-Gain-1", localNoon (2024, 3, 5));
    s.addCrash ("VST3-Other", localNoon (2024, 3, 6));
    s.addCrash ("VST3-Gain-1", localNoon (2024, 11, 23));
    EXPECT_EQ (s.crashes, juce::StringArray ({ "VST3-Other\t2024-03-06", "VST3-Gain-1\t2024-11-23" }));
    EXPECT_EQ (s.getCrashTime ("VST3-Gain-1"), localNoon (2024, 11, 23).toMilliseconds());

    // Only the identifier part is compared, and only up to the first tab.
    s.crashes.add ("VST3-Bare");
    s.addCrash ("VST3-Bare", localNoon (2025, 1, 2));
    EXPECT_EQ (s.crashes.size(), 3);
    EXPECT_EQ (s.crashes[2], "VST3-Bare\t2025-01-02");

    PickerState full;
    for (int i = 0; i < 51; ++i)
        full.addCrash ("id" + juce::String (i), localNoon (2024, 1, 1 + i % 28));
    ASSERT_EQ (full.crashes.size(), 50);
    EXPECT_TRUE (full.crashes[0].startsWith ("id1\t"));
    EXPECT_TRUE (full.crashes[49].startsWith ("id50\t"));
    EXPECT_EQ (full.getCrashTime ("id0"), 0);
}

TEST (PickerState, CrashTimeIsLocalNoonOfTheRecordedDay)
{
    const auto noon = localNoon (2024, 3, 5).toMilliseconds();
    struct Case
    {
        const char* record;
        juce::int64 expected;
    };
    const Case cases[] = {
        { "p\t2024-03-05", noon },
        { "p\t2024-3-5", noon },         // leading zeros or not
        { "p\t2024-03", 0 },             // year and month only
        { "p\t2024-03-05-01", 0 },       // four parts
        { "p", 0 },                      // no tab: no date at all
        { "p\t", 0 },
        { "q\t2024-03-05", 0 },          // another plug-in's record
        { "p2\t2024-03-05", 0 },         // identifiers are compared whole
    };
    for (const auto& c : cases)
    {
        PickerState s;
        s.crashes.add (c.record);
        EXPECT_EQ (s.getCrashTime ("p"), c.expected) << c.record;
    }

    // A record without a date does not hide a later one with it.
    PickerState s;
    s.crashes.addArray ({ "p\t2024-03", "p\t2024-03-05" });
    EXPECT_EQ (s.getCrashTime ("p"), noon);
}

TEST (PickerState, StoredTextIsTheFrameworksXmlWithAllFiveAttributes)
{
    PickerState s;
    s.favorites = { "VST3-KsGain-1a2b-4b735473", "VST3-KsMono-3c4d-4b735474" };
    s.open = { "Kestrolin Tests" };
    s.crashes = { "VST3-KsMono-3c4d-4b735474\t2024-03-05" };
    EXPECT_EQ (s.toXml(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<PICKER favorites=\"VST3-KsGain-1a2b-4b735473&#10;VST3-KsMono-3c4d-4b735474\"\r\n"
               "        recent=\"\" hidden=\"\" open=\"Kestrolin Tests\" crashes=\"VST3-KsMono-3c4d-4b735474&#9;2024-03-05\"/>\r\n");

    EXPECT_EQ (PickerState().toXml(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<PICKER favorites=\"\" recent=\"\" hidden=\"\" open=\"\" crashes=\"\"/>\r\n");
}

TEST (PickerState, ReadingTakesEveryListAndDropsBlankLines)
{
    PickerState s;
    s.favorites = { "f1", "f2" };
    s.recent = { "r1", "r2", "r3" };
    s.hidden = { "h1" };
    s.open = { "Maker A", "#hidden", "Unknown" };
    s.crashes = { "c1\t2024-03-05" };
    const auto back = PickerState::fromXml (s.toXml());
    EXPECT_EQ (back.favorites, s.favorites);
    EXPECT_EQ (back.recent, s.recent);
    EXPECT_EQ (back.hidden, s.hidden);
    EXPECT_EQ (back.open, s.open);
    EXPECT_EQ (back.crashes, s.crashes);
    EXPECT_EQ (back.toXml(), s.toXml());

    // Another element name, other line ends, blank lines, duplicates, a missing attribute, more than
    // five recent: all read as they stand, blank lines dropped.
    const auto read = PickerState::fromXml (
        "<LIST favorites=\"a&#13;&#10;&#10;  &#10;b&#13;c\" recent=\"1&#10;2&#10;3&#10;4&#10;5&#10;6&#10;6\""
        " hidden=\" padded \" crashes=\"\"/>");
    EXPECT_EQ (read.favorites, juce::StringArray ({ "a", "b", "c" }));
    EXPECT_EQ (read.recent, juce::StringArray ({ "1", "2", "3", "4", "5", "6", "6" }));
    EXPECT_EQ (read.hidden, juce::StringArray ({ " padded " }));
    EXPECT_TRUE (read.open.isEmpty());
    EXPECT_TRUE (read.crashes.isEmpty());

    // A list written with empty entries reads back without them.
    PickerState gaps;
    gaps.favorites = { "x", "", "   ", "y" };
    EXPECT_EQ (PickerState::fromXml (gaps.toXml()).favorites, juce::StringArray ({ "x", "y" }));
}

TEST (PickerState, TextThatDoesNotParseGivesAnEmptyState)
{
    {
        // Kept in the settings file: nesting that would overflow the framework's parser is refused.
        std::string deep = "<PICKER favorites=\"a\">";
        for (int i = 0; i < 200000; ++i)
            deep += "<x>";
        EXPECT_TRUE (PickerState::fromXml (juce::String (deep)).favorites.isEmpty());
    }
    for (const auto* text : { "", "   ", "not xml", "<PICKER favorites=\"a", "<?xml version=\"1.0\"?>" })
    {
        const auto s = PickerState::fromXml (text);
        EXPECT_TRUE (s.favorites.isEmpty() && s.recent.isEmpty() && s.hidden.isEmpty() && s.open.isEmpty()
                     && s.crashes.isEmpty())
            << text;
    }
}
} // namespace
