/*
 * Tests a set of songs in two respects: how it is stored as XML and how its playing time adds up.
 * The storage tests write a set to a temporary folder and read it back, or feed hand-written XML
 * to the reader to pin its limits, defaults and refusals. The others build sets in memory and
 * check reordering, pauses, durations and count-ins against numbers worked out by hand. Small
 * helpers make songs from plain names and turn a set back into those names, so the order can be
 * compared as one string.
 */
#include "documents/Set.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ks
{
namespace
{
std::optional<Set> readText (const juce::String& text)
{
    auto xml = juce::parseXML (text);
    // Text that does not parse and a document that Set::fromXml refuses both end as nullopt, so a
    // caller cannot tell the two apart.
    return xml != nullptr ? Set::fromXml (*xml) : std::nullopt;
}

SetSong songNamed (const juce::String& name)
{
    SetSong s;
    // order() strips this extension again, so songs compare by the name given here.
    s.settings.file = juce::File ("/music").getChildFile (name + ".flac");
    return s;
}

juce::StringArray order (const Set& set)
{
    juce::StringArray names;
    for (const auto& s : set.songs)
        names.add (s.settings.file.getFileNameWithoutExtension());
    return names;
}
} // namespace

TEST (Set, FileRoundTripKeepsEverySongField)
{
    test::TempFolder temp;
    Set set;
    set.name = "Friday gig";
    set.pause = 7;
    auto a = songNamed ("Intro");
    a.length = 183.5;
    a.stopAfter = true;
    // 0 is a real choice, "no pause", and must survive the file. It differs from -1, which means
    // the song has no pause of its own.
    a.pauseAfter = 0;
    a.sound = "Clean / Crunch";
    a.settings.speed = 0.9;
    a.settings.grid = std::make_shared<const BeatGrid> (BeatGrid::makeConstant (120.0, 0.5, 30.0, 3));
    auto b = songNamed ("Ballad");
    // The second song keeps its defaults, which shows what the writer leaves out.
    set.songs = { a, b };

    // The test does not create the Sets folder itself, so writing has to succeed without that.
    const auto file = temp / "Sets/Friday gig.kestrolinset";
    ASSERT_TRUE (set.writeToFile (file));
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KESTROLINSET");
    // Reading attributes by index pins their order in the file, not just their presence.
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeName (1), "name");
    EXPECT_EQ (xml->getAttributeName (2), "pause");
    const auto* second = xml->getChildElement (1);
    // The length is written even for a song that was given none, while the other three attributes
    // are left out at their defaults.
    EXPECT_TRUE (second->hasAttribute ("length"));
    EXPECT_FALSE (second->hasAttribute ("stopAfter"));
    EXPECT_FALSE (second->hasAttribute ("pauseAfter"));
    EXPECT_FALSE (second->hasAttribute ("sound"));

    const auto back = readSetFile (file);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->name, "Friday gig");
    EXPECT_EQ (back->pause, 7);
    ASSERT_EQ (back->songs.size(), 2u);
    EXPECT_EQ (back->songs[0].length, 183.5);
    EXPECT_TRUE (back->songs[0].stopAfter);
    EXPECT_EQ (back->songs[0].pauseAfter, 0);
    EXPECT_EQ (back->songs[0].sound, "Clean / Crunch");
    EXPECT_EQ (back->songs[0].settings.speed, 0.9);
    ASSERT_NE (back->songs[0].settings.grid, nullptr);
    EXPECT_EQ (back->songs[0].settings.grid->beatsPerBar, 3);
    EXPECT_FALSE (back->songs[1].stopAfter);
    EXPECT_EQ (back->songs[1].pauseAfter, -1);
    EXPECT_TRUE (back->songs[1].sound.isEmpty());
    EXPECT_EQ (order (*back).joinIntoString (","), "Intro,Ballad");
}

TEST (Set, ReaderRules)
{
    struct Case
    {
        const char* pause;
        int expected;
    };
    // The pause is held to 0..60, so 90 becomes 60 and -5 becomes 0. A missing attribute gives the
    // default of 2, but text that is no number gives 0. The twenty-digit value must end at the
    // upper limit and not wrap round.
    for (const auto& c : { Case { "pause=\"90\"", 60 }, Case { "pause=\"-5\"", 0 }, Case { "", 2 },
                           Case { "pause=\"99999999999999999999\"", 60 }, Case { "pause=\"x\"", 0 } })
    {
        SCOPED_TRACE (c.pause);
        const auto set = readText (juce::String ("<KESTROLINSET ") + c.pause + "/>");
        ASSERT_TRUE (set.has_value());
        EXPECT_EQ (set->pause, c.expected);
    }

    // The root's name is matched without regard to case, but it must be the whole name.
    EXPECT_TRUE (readText ("<kestrolinset/>").has_value());
    EXPECT_FALSE (readText ("<KESTROLIN/>").has_value());

    const auto set = readText (R"(<KESTROLINSET name="Gig" pause="4">
        <SONG pauseAfter="-3" loop="1" loopStart="3" loopEnd="9" speed="0"/>
        <song pauseAfter="75" length="nan"/>
        <SONG length="-4"/>
        <SONG length="1e308" speed="0.5"><BEATS>0 1e308</BEATS></SONG>
        <OTHER/>
        </KESTROLINSET>)");
    ASSERT_TRUE (set.has_value());
    // The lower-case song element counts and the unknown element is skipped, which leaves four.
    ASSERT_EQ (set->songs.size(), 4u);
    // A negative pause in the file is raised to 0. It must not pass for -1, which is kept for a
    // song without the attribute, as songs[2] shows.
    EXPECT_EQ (set->songs[0].pauseAfter, 0);
    EXPECT_FALSE (set->songs[0].settings.loop);  // the loop is never on when a set opens
    EXPECT_EQ (set->songs[0].settings.loopStart, 3.0);
    EXPECT_EQ (set->songs[0].settings.loopEnd, 9.0);
    // A speed of 0 is raised to 0.5, which also keeps the division by speed in the duration
    // finite.
    EXPECT_EQ (set->songs[0].settings.speed, 0.5);
    EXPECT_EQ (set->songs[1].pauseAfter, 60);
    EXPECT_EQ (set->songs[1].length, 0.0);
    EXPECT_EQ (set->songs[2].pauseAfter, -1);
    EXPECT_EQ (set->songs[2].length, 0.0);
    EXPECT_EQ (set->pauseAfter (0), 0);   // its own "no pause", not the set's
    EXPECT_EQ (set->pauseAfter (1), 60);
    // This song has no pause of its own, so the set's 4 seconds apply.
    EXPECT_EQ (set->pauseAfter (2), 4);
    EXPECT_EQ (set->pauseAfter (3), 0);   // the last song
    // A length no song file can have is measured again; absurd beats give no endless count-in.
    EXPECT_EQ (set->songs[3].length, 0.0);
    EXPECT_EQ (set->songs[3].countInSeconds(), 0.0);
    // Had the length of 1e308 been kept, dividing it by the speed of 0.5 would overflow to
    // infinity and spoil the total.
    EXPECT_TRUE (std::isfinite (set->totalDuration()));
}

TEST (Set, UnnamedSetTakesTheFileName)
{
    test::TempFolder temp;
    const auto file = temp / "Friday gig.kestrolinset";
    file.replaceWithText ("<KESTROLINSET pause=\"3\"/>");
    const auto set = readSetFile (file);
    ASSERT_TRUE (set.has_value());
    EXPECT_EQ (set->name, "Friday gig");

    // Broken or cut-off text is refused as a whole: the songs before the break are not returned as
    // a shorter set.
    for (const char* text : { "", "<KESTROLINSET", "<KESTROLINSET name=\"a\"><SONG/>", "<KESTROLINSET><SONG/></KESTROLINSET", "<KESTROLINSET><!-- x",
                              "<KESTROLIN/>", "\xff\xfe garbage" })
    {
        file.replaceWithText (text);
        EXPECT_FALSE (readSetFile (file).has_value()) << text;
    }
    EXPECT_FALSE (readSetFile (temp / "missing.kestrolinset").has_value());
}

TEST (Set, MoveSong)
{
    struct Case
    {
        int from, to;
        const char* result;
    };
    // The target is the index the song has after the move: 0 to 2 puts Intro last. A source of -1
    // or a target of 3, one past the end, leaves the order of three songs as it was.
    const Case cases[] = {
        { 0, 2, "Ballad,Finale,Intro" },
        { 2, 0, "Finale,Intro,Ballad" },
        { 1, 2, "Intro,Finale,Ballad" },
        { 2, 3, "Intro,Ballad,Finale" },
        { -1, 0, "Intro,Ballad,Finale" },
        { 1, 1, "Intro,Ballad,Finale" },
    };
    for (const auto& c : cases)
    {
        Set set;
        set.songs = { songNamed ("Intro"), songNamed ("Ballad"), songNamed ("Finale") };
        set.moveSong (c.from, c.to);
        EXPECT_EQ (order (set).joinIntoString (","), c.result) << c.from << " -> " << c.to;
    }
}

TEST (Set, TimingOfTheSongsAndTheWholeSet)
{
    Set set;
    set.pause = 2;
    auto song = songNamed ("A");
    song.length = 180.0;
    song.settings.songStart = 10.0;
    song.settings.speed = 0.5;
    set.songs = { song, song };
    // (180 - 10) / 0.5 = 340 seconds: the part before the song start is not played, and half speed
    // doubles the rest.
    EXPECT_DOUBLE_EQ (set.songs[0].duration(), 340.0);
    // 340 + 2 + 340: the pause falls between the songs, and none follows the last.
    EXPECT_DOUBLE_EQ (set.totalDuration(), 682.0);
    // The pause after the first song is included, so this is the moment the second song begins.
    // Counts below 0 or beyond the last song are taken as none or all.
    EXPECT_DOUBLE_EQ (set.durationOfFirst (1), 342.0);
    EXPECT_DOUBLE_EQ (set.durationOfFirst (0), 0.0);
    EXPECT_DOUBLE_EQ (set.durationOfFirst (-3), 0.0);
    EXPECT_DOUBLE_EQ (set.durationOfFirst (9), 682.0);
    EXPECT_EQ (set.pauseAfter (-1), 0);

    // Song start -1 counts as 0; a song start beyond the length leaves no playing time.
    auto unknownStart = songNamed ("B");
    unknownStart.length = 60.0;
    EXPECT_DOUBLE_EQ (unknownStart.duration(), 60.0);
    unknownStart.settings.songStart = 90.0;
    EXPECT_DOUBLE_EQ (unknownStart.duration(), 0.0);
}

TEST (Set, CountInFollowsTheGridAndTheSpeed)
{
    SetSong song;
    song.settings.grid = std::make_shared<const BeatGrid> (BeatGrid::makeConstant (120.0, 0.0, 60.0, 4));
    song.settings.countInBars = 2;
    EXPECT_NEAR (song.tempoAtStart(), 120.0, 1e-9);
    // Two bars of four beats are 8 beats, at 120 beats a minute half a second each, so 4 seconds.
    EXPECT_NEAR (song.countInSeconds(), 4.0, 1e-9);
    song.settings.speed = 0.5;
    EXPECT_NEAR (song.playbackTempoAtStart(), 60.0, 1e-9);
    // The count-in follows the slowed tempo: 8 beats at 60 a minute take 8 seconds.
    EXPECT_NEAR (song.countInSeconds(), 8.0, 1e-9);
    song.length = 20.0;
    // 20 / 0.5 = 40 seconds of music plus the 8 of count-in.
    EXPECT_NEAR (song.duration(), 48.0, 1e-9);

    song.settings.countInOn = false;
    EXPECT_EQ (song.countInSeconds(), 0.0);
    song.settings.countInOn = true;
    // Without a grid there is no tempo to count at. Both results must be 0, although two bars are
    // still asked for.
    song.settings.grid = nullptr;
    EXPECT_EQ (song.tempoAtStart(), 0.0);
    EXPECT_EQ (song.countInSeconds(), 0.0);
}
} // namespace ks
