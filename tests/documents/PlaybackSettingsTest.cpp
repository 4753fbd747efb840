/*
 * Checks how PlaybackSettings turns into XML attributes and child elements and back, and how
 * missing, out-of-range and non-finite input ends up as a usable value. Literal XML goes in
 * through readFrom, filled objects go through roundTrip, and the tests compare the resulting
 * fields. The written element is also inspected directly, because a round trip alone would not
 * notice a name or an order that changed on both the writing and the reading side. Table-driven
 * tests keep input and expected result in one row and name the row in the failure trace.
 */
#include "documents/PlaybackSettings.h"

#include "documents/DocumentXml.h"

#include <gtest/gtest.h>

#include <limits>

namespace ks
{
namespace
{
// Text that does not parse is recorded as a failure and yields default settings, so the caller can
// go on comparing fields without a null element. The fatal ASSERT macros cannot be used here
// because they need a function that returns void.
PlaybackSettings readFrom (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr) << xmlText;
    return xml != nullptr ? PlaybackSettings::fromXml (*xml) : PlaybackSettings {};
}

PlaybackSettings roundTrip (const PlaybackSettings& s)
{
    // The tag name is free: other tests hand the same reader SONG elements, so only attributes and
    // children matter.
    juce::XmlElement e ("PLAYBACK");
    s.writeToXml (e);
    // Through the text form, as a document file carries it.
    return readFrom (e.toString());
}

// Keeps the order in which the element holds its attributes, so comparing the joined list checks
// the order as well as the names.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

// A take that passes each condition for being written: a file name, a positive rate, a positive
// song length and at least one range. UnusableTakesAreNotWritten starts from it and breaks one
// condition at a time.
TakeRef usableTake()
{
    TakeRef t;
    t.file = "Song.take.flac";
    t.rate = 48000.0;
    t.offset = 4800;
    t.songLength = 480000;
    t.ranges = { { 4800, 96000 }, { 120000, 240000 } };
    t.mode = 2;
    return t;
}
} // namespace

TEST (PlaybackSettings, EmptyElementReadsAsTheDefaults)
{
    const auto s = readFrom ("<PLAYBACK/>");
    EXPECT_EQ (s.file, juce::File());
    EXPECT_FALSE (s.loop);
    EXPECT_EQ (s.loopStart, 0.0);
    EXPECT_EQ (s.loopEnd, 0.0);
    EXPECT_EQ (s.grid, nullptr);
    // -1 stands for "no start set", since 0 is a real position that has to be told apart from it.
    EXPECT_EQ (s.songStart, -1.0);
    EXPECT_TRUE (s.countInOn);
    EXPECT_EQ (s.countInBars, 1);
    EXPECT_EQ (s.midSong, 0);
    EXPECT_EQ (s.loopRestart, 0);
    EXPECT_FLOAT_EQ (s.loopPause, 2.0f);
    EXPECT_FLOAT_EQ (s.preRoll, 0.0f);
    EXPECT_FLOAT_EQ (s.click, 0.6f);
    EXPECT_TRUE (s.returnOnStop);
    EXPECT_EQ (s.speed, 1.0);
    EXPECT_EQ (s.pitch, 0.0);
    EXPECT_FALSE (s.take.has_value());
}

TEST (PlaybackSettings, EveryFieldSurvivesARoundTripInTheFixedOrder)
{
    // Each value set below differs from its default, so a field that is dropped on writing or on
    // reading shows up as a mismatch.
    PlaybackSettings s;
    s.file = juce::File ("/music/Song one.flac");
    s.loop = true;
    s.loopStart = 12.25;
    s.loopEnd = 31.125;
    // The last argument is the number of beats per bar, expected back as 3 at the end of the test.
    auto grid = BeatGrid::makeConstant (100.0, 0.3, 20.0, 3);
    grid.barOffset = 2;
    grid.barShift = -1;
    grid.detected = true;
    grid.startPeriod = 0.55;
    grid.update();
    // The settings hold the grid through a pointer to const, so all changes and the update() call
    // have to come before this line.
    s.grid = std::make_shared<const BeatGrid> (grid);
    s.songStart = 0.3;
    s.countInOn = false;
    s.countInBars = 2;
    s.midSong = 1;
    s.loopRestart = 2;
    s.loopPause = 3.5f;
    s.preRoll = 2.0f;
    s.click = 0.25f;
    s.returnOnStop = false;
    s.position = 17.5;
    s.speed = 0.75;
    s.pitch = -3.5;
    s.take = usableTake();

    juce::XmlElement e ("SONG");
    s.writeToXml (e);
    EXPECT_EQ (attributeNames (e).joinIntoString (","),
               "file,loop,loopStart,loopEnd,songStart,countInOn,countInBars,midSong,loopRestart,loopPause,"
               "preRoll,click,returnOnStop,position,speed,pitch");
    ASSERT_NE (e.getChildByName ("BEATS"), nullptr);
    EXPECT_EQ (attributeNames (*e.getChildByName ("BEATS")).joinIntoString (","),
               "barOffset,barShift,beatsPerBar,detected,startPeriod");
    // Flags are written as 1 and 0, not as words.
    EXPECT_EQ (e.getStringAttribute ("loop"), "1");
    EXPECT_EQ (e.getStringAttribute ("returnOnStop"), "0");

    const auto r = roundTrip (s);
    EXPECT_EQ (r.file, s.file);
    EXPECT_EQ (r.loop, s.loop);
    EXPECT_EQ (r.loopStart, s.loopStart);
    EXPECT_EQ (r.loopEnd, s.loopEnd);
    // 0.3 has no exact binary form, so this exact comparison holds only if the attribute text
    // carries enough digits to give the same double back.
    EXPECT_EQ (r.songStart, s.songStart);
    EXPECT_EQ (r.countInOn, s.countInOn);
    EXPECT_EQ (r.countInBars, s.countInBars);
    EXPECT_EQ (r.midSong, s.midSong);
    EXPECT_EQ (r.loopRestart, s.loopRestart);
    EXPECT_EQ (r.loopPause, s.loopPause);
    EXPECT_EQ (r.preRoll, s.preRoll);
    EXPECT_EQ (r.click, s.click);
    EXPECT_EQ (r.returnOnStop, s.returnOnStop);
    EXPECT_EQ (r.position, s.position);
    EXPECT_EQ (r.speed, s.speed);
    EXPECT_EQ (r.pitch, s.pitch);

    ASSERT_NE (r.grid, nullptr);
    ASSERT_EQ (r.grid->beats.size(), grid.beats.size());
    // Beat times are stored with four decimals, so rounding can move each by at most half of the
    // last decimal, 0.00005.
    for (size_t i = 0; i < grid.beats.size(); ++i)
        EXPECT_NEAR (r.grid->beats[i], grid.beats[i], 0.00005);
    EXPECT_EQ (r.grid->barOffset, 2);
    EXPECT_EQ (r.grid->barShift, -1);
    EXPECT_EQ (r.grid->beatsPerBar, 3);
    EXPECT_TRUE (r.grid->detected);
    EXPECT_EQ (r.grid->startPeriod, 0.55);

    ASSERT_TRUE (r.take.has_value());
    EXPECT_EQ (r.take->file, "Song.take.flac");
    // The XML carries only the file name. The full path needs the document's folder, which an
    // element alone does not know; readProjectFile fills it in.
    EXPECT_TRUE (r.take->path.isEmpty());
    EXPECT_EQ (r.take->rate, 48000.0);
    EXPECT_EQ (r.take->offset, 4800);
    EXPECT_EQ (r.take->songLength, 480000);
    EXPECT_EQ (r.take->ranges, s.take->ranges);
    EXPECT_EQ (r.take->mode, 2);
}

TEST (PlaybackSettings, OptionalAttributesAreLeftOutAtTheirNeutralValues)
{
    // Both values are off neutral by less than a millionth. The writer treats that as neutral and
    // leaves the attribute out, and the reader then supplies the default, so 1.0000004 comes back
    // as exactly 1.0.
    PlaybackSettings s;
    s.speed = 1.0000004;
    s.pitch = 0.0000005;
    juce::XmlElement e ("PLAYBACK");
    s.writeToXml (e);
    EXPECT_FALSE (e.hasAttribute ("speed"));
    EXPECT_FALSE (e.hasAttribute ("pitch"));
    EXPECT_FALSE (e.hasAttribute ("songStart"));
    EXPECT_FALSE (e.hasAttribute ("bpm"));
    EXPECT_FALSE (e.hasAttribute ("downbeat"));
    EXPECT_EQ (e.getNumChildElements(), 0);
    EXPECT_EQ (e.getStringAttribute ("file"), "");
    EXPECT_EQ (roundTrip (s).speed, 1.0);
    EXPECT_EQ (roundTrip (s).songStart, -1.0);

    // Zero must be written although it looks like an empty value: left out, it would come back as
    // -1 and the start would be lost.
    s.songStart = 0.0;
    juce::XmlElement withStart ("PLAYBACK");
    s.writeToXml (withStart);
    EXPECT_TRUE (withStart.hasAttribute ("songStart"));
    EXPECT_EQ (roundTrip (s).songStart, 0.0);
}

// The presence of countInBars decides which form is read. With it, countIn and loopGap are
// ignored, as the third row shows. Without it, countIn gives both the switch and the number of
// bars, and loopGap stands in for the restart mode and the pause.
TEST (PlaybackSettings, CountInFormsAndClamps)
{
    struct Case
    {
        const char* attributes;
        bool on;
        int bars, midSong, loopRestart;
        float loopPause;
    };
    // Bars are held to 1 to 2, loopRestart to at most 2 and loopPause to at most 60; numbers too
    // long for an integer end at the limit on their side. In the older form countIn 0 means off
    // with 1 bar kept, and 3 becomes 2 bars. A loopGap of 1.5 becomes the pause and sets
    // loopRestart to 1 with the count-in on, or 2 with it off. A gap of zero or less leaves
    // loopRestart at 0 and the pause at 2, and midSong is not read.
    const Case cases[] = {
        { "countInBars=\"0\"", true, 1, 0, 0, 2.0f },
        { "countInBars=\"5\"", true, 2, 0, 0, 2.0f },
        { "countInBars=\"2\" countIn=\"0\" loopGap=\"1.5\"", true, 2, 0, 0, 2.0f },
        { "countInBars=\"1\" countInOn=\"0\" midSong=\"-4\" loopRestart=\"9\" loopPause=\"7\"", false, 1, 0, 2, 7.0f },
        { "countInBars=\"1\" midSong=\"2\" loopRestart=\"1\" loopPause=\"500\"", true, 1, 2, 1, 60.0f },
        { "countInBars=\"99999999999999999999\" midSong=\"-99999999999999999999\"", true, 2, 0, 0, 2.0f },
        // Older form.
        { "countIn=\"0\"", false, 1, 0, 0, 2.0f },
        { "countIn=\"3\"", true, 2, 0, 0, 2.0f },
        { "countIn=\"1\" loopGap=\"1.5\"", true, 1, 0, 1, 1.5f },
        { "countIn=\"0\" loopGap=\"1.5\"", false, 1, 0, 2, 1.5f },
        { "countIn=\"2\" loopGap=\"0\"", true, 2, 0, 0, 2.0f },
        { "loopGap=\"-3\" midSong=\"2\"", true, 1, 0, 0, 2.0f },
        { "loopGap=\"1e9\"", true, 1, 0, 1, 60.0f },
    };
    for (const auto& c : cases)
    {
        const auto s = readFrom (juce::String ("<SONG ") + c.attributes + "/>");
        // readFrom prints the whole text itself when parsing fails, so the trace only has to cover
        // the field checks.
        SCOPED_TRACE (c.attributes);
        EXPECT_EQ (s.countInOn, c.on);
        EXPECT_EQ (s.countInBars, c.bars);
        EXPECT_EQ (s.midSong, c.midSong);
        EXPECT_EQ (s.loopRestart, c.loopRestart);
        EXPECT_FLOAT_EQ (s.loopPause, c.loopPause);
    }
}

TEST (PlaybackSettings, LevelsSpeedAndPitchAreBroughtIntoRange)
{
    struct Case
    {
        const char* attributes;
        float click, preRoll;
        double speed, pitch;
    };
    // Finite values go to the nearest limit: click 0 to 1, preRoll 0 to 4, speed 0.5 to 1.5, pitch
    // -12.5 to 12.5. Non-finite values go to the default instead, so an infinite preRoll gives 0
    // and not 4. In the last row 1e999 overflows to infinity and click becomes 0.6, while 1e-999
    // underflows to 0 and speed is raised to 0.5.
    const Case cases[] = {
        { "click=\"50\" preRoll=\"9\" speed=\"2\" pitch=\"-20\"", 1.0f, 4.0f, 1.5, -12.5 },
        { "click=\"-1\" preRoll=\"-2\" speed=\"0.1\" pitch=\"20\"", 0.0f, 0.0f, 0.5, 12.5 },
        { "click=\"0.3\" preRoll=\"2\" speed=\"0\" pitch=\"1.5\"", 0.3f, 2.0f, 0.5, 1.5 },
        { "click=\"nan\" preRoll=\"inf\" speed=\"NaN\" pitch=\"-inf\"", 0.6f, 0.0f, 1.0, 0.0 },
        { "click=\"1e999\" preRoll=\"abc\" speed=\"1e-999\" pitch=\"\"", 0.6f, 0.0f, 0.5, 0.0 },
    };
    for (const auto& c : cases)
    {
        // countInBars selects the newer form, which keeps the older count-in rules out of this
        // test.
        const auto s = readFrom (juce::String ("<SONG countInBars=\"1\" ") + c.attributes + "/>");
        SCOPED_TRACE (c.attributes);
        EXPECT_FLOAT_EQ (s.click, c.click);
        EXPECT_FLOAT_EQ (s.preRoll, c.preRoll);
        EXPECT_DOUBLE_EQ (s.speed, c.speed);
        EXPECT_DOUBLE_EQ (s.pitch, c.pitch);
    }

    const auto loopPause = readFrom ("<SONG countInBars=\"1\" loopPause=\"nan\" position=\"inf\" loopStart=\"nan\" songStart=\"-inf\"/>");
    EXPECT_FLOAT_EQ (loopPause.loopPause, 2.0f);
    EXPECT_EQ (loopPause.position, 0.0);
    EXPECT_EQ (loopPause.loopStart, 0.0);
    // An infinite start counts as not set, so it falls back to -1 rather than to 0.
    EXPECT_EQ (loopPause.songStart, -1.0);
}

TEST (PlaybackSettings, BeatListsGiveAGridOnlyWhenFiniteAndAscending)
{
    struct Case
    {
        const char* element;
        size_t beats;  // 0 = no grid
        int beatsPerBar;
    };
    // A grid needs at least two beats, all finite and strictly rising, so a repeated 0.5 is
    // refused. One bad value drops the whole list: "0.5 1.0 1e999" does not keep its first two
    // beats. beatsPerBar is 4 when absent and is held to 2 to 12, so 20 becomes 12 and 1 becomes
    // 2. The tag matches in either case.
    const Case cases[] = {
        { "<BEATS>0.5 1 1.5</BEATS>", 3, 4 },
        { "<BEATS beatsPerBar=\"20\">0.5 1.0</BEATS>", 2, 12 },
        { "<BEATS beatsPerBar=\"1\">  0.5   1.0  1.5 </BEATS>", 3, 2 },
        { "<beats beatsPerBar=\"3\">0.5 1.0</beats>", 2, 3 },
        { "<BEATS>2.5</BEATS>", 0, 0 },
        { "<BEATS></BEATS>", 0, 0 },
        { "<BEATS>1.0 0.5 1.5</BEATS>", 0, 0 },
        { "<BEATS>0.5 0.5 1.0</BEATS>", 0, 0 },
        { "<BEATS>0.5 nan 1.5</BEATS>", 0, 0 },
        { "<BEATS>0.5 1.0 inf</BEATS>", 0, 0 },
        { "<BEATS>0.5 1.0 1e999</BEATS>", 0, 0 },
        { "<BEATS>x y z</BEATS>", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        // Each row also carries the older tempo attributes, so a reader that fell back to them
        // would show 120 and 0.25 below.
        const auto s = readFrom (juce::String ("<SONG bpm=\"120\" downbeat=\"0.25\">") + c.element + "</SONG>");
        // With a BEATS child the older tempo attributes are not read, even when the grid is dropped.
        EXPECT_EQ (s.bpm, 0.0);
        EXPECT_EQ (s.downbeat, 0.0);
        if (c.beats == 0)
        {
            EXPECT_EQ (s.grid, nullptr);
            // There is no grid to look into for these rows.
            continue;
        }
        ASSERT_NE (s.grid, nullptr);
        EXPECT_EQ (s.grid->beats.size(), c.beats);
        EXPECT_EQ (s.grid->beatsPerBar, c.beatsPerBar);
    }

    // Without a BEATS child the older attributes do count, and a non-finite tempo reads as 0.
    const auto older = readFrom ("<SONG bpm=\"120\" downbeat=\"0.25\"/>");
    EXPECT_EQ (older.bpm, 120.0);
    EXPECT_EQ (older.downbeat, 0.25);
    EXPECT_EQ (readFrom ("<SONG bpm=\"nan\"/>").bpm, 0.0);
}

TEST (PlaybackSettings, BeatTimesAreWrittenWithFourDecimals)
{
    BeatGrid grid;
    grid.beats = { 0.5, 1.0, 1.5 };
    grid.update();
    PlaybackSettings s;
    s.grid = std::make_shared<const BeatGrid> (grid);
    juce::XmlElement e ("PLAYBACK");
    s.writeToXml (e);
    const auto* beats = e.getChildByName ("BEATS");
    ASSERT_NE (beats, nullptr);
    EXPECT_EQ (beats->getAllSubText(), "0.5000 1.0000 1.5000");
    // barShift and startPeriod, which the fixed-order test sets to -1 and 0.55, are left out when
    // nothing has set them.
    EXPECT_EQ (attributeNames (*beats).joinIntoString (","), "barOffset,beatsPerBar,detected");
    EXPECT_EQ (beats->getStringAttribute ("detected"), "0");

    // A one-beat grid is no grid and is not written.
    BeatGrid single;
    single.beats = { 1.0 };
    s.grid = std::make_shared<const BeatGrid> (single);
    juce::XmlElement none ("PLAYBACK");
    s.writeToXml (none);
    EXPECT_EQ (none.getChildByName ("BEATS"), nullptr);
}

TEST (PlaybackSettings, TakeIsAcceptedOnlyWhenItNamesAFlacBesideTheDocument)
{
    struct Case
    {
        const char* element;
        bool accepted;
        int mode;
        size_t pairs;
    };
    // Mode is held to 0 to 2 and is 0 when absent. Numbers are taken in pairs: in "10 20 30" the
    // odd last one is dropped, and in "10 20 40 30 50 60" the pair 40 30 is dropped because it
    // does not rise, leaving two. If no pair is left, the whole take is refused. The file must be
    // a bare name with the right ending in either case, and rate and songLength must be above
    // zero.
    const Case cases[] = {
        { "<TAKE file=\"Song.take.flac\" rate=\"48000\" songLength=\"1000\" offset=\"0\" mode=\"2\">10 20</TAKE>", true, 2, 1 },
        { "<TAKE file=\"SONG.TAKE.FLAC\" rate=\"48000\" songLength=\"1000\" mode=\"7\">10 20</TAKE>", true, 2, 1 },
        { "<TAKE file=\"a.take.flac\" rate=\"48000\" songLength=\"1000\" mode=\"-1\">10 20 30</TAKE>", true, 0, 1 },
        { "<TAKE file=\"a.take.flac\" rate=\"48000\" songLength=\"1000\">10 20 40 30 50 60</TAKE>", true, 0, 2 },
        { "<TAKE file=\"a.take.flac\" rate=\"48000\" songLength=\"1000\">20 20 40 30</TAKE>", false, 0, 0 },
        { "<TAKE file=\"a.take.flac\" rate=\"48000\" songLength=\"1000\">10</TAKE>", false, 0, 0 },
        { "<TAKE file=\"../a.take.flac\" rate=\"48000\" songLength=\"1000\">10 20</TAKE>", false, 0, 0 },
        { "<TAKE file=\"/tmp/a.take.flac\" rate=\"48000\" songLength=\"1000\">10 20</TAKE>", false, 0, 0 },
        { "<TAKE file=\"a.take.wav\" rate=\"48000\" songLength=\"1000\">10 20</TAKE>", false, 0, 0 },
        { "<TAKE file=\"\" rate=\"48000\" songLength=\"1000\">10 20</TAKE>", false, 0, 0 },
        { "<TAKE file=\"a.take.flac\" rate=\"0\" songLength=\"1000\">10 20</TAKE>", false, 0, 0 },
        { "<TAKE file=\"a.take.flac\" rate=\"nan\" songLength=\"1000\">10 20</TAKE>", false, 0, 0 },
        { "<TAKE file=\"a.take.flac\" rate=\"48000\" songLength=\"0\">10 20</TAKE>", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        const auto s = readFrom (juce::String ("<SONG click=\"0.2\">") + c.element + "</SONG>");
        EXPECT_FLOAT_EQ (s.click, 0.2f);  // the rest is read whatever the take holds
        // Stops the test on a mismatch, because the checks below look inside the take.
        ASSERT_EQ (s.take.has_value(), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (s.take->mode, c.mode);
            EXPECT_EQ (s.take->ranges.size(), c.pairs);
        }
    }
}

// The writer drops the whole element rather than storing a take that the reader would refuse.
TEST (PlaybackSettings, UnusableTakesAreNotWritten)
{
    auto noRate = usableTake(); noRate.rate = 0.0;
    auto noFile = usableTake(); noFile.file = {};
    auto noLength = usableTake(); noLength.songLength = 0;
    auto noRanges = usableTake(); noRanges.ranges.clear();
    for (const auto& take : { noRate, noFile, noLength, noRanges })
    {
        PlaybackSettings s;
        s.take = take;
        juce::XmlElement e ("PLAYBACK");
        s.writeToXml (e);
        EXPECT_EQ (e.getChildByName ("TAKE"), nullptr);
    }
}

TEST (PlaybackSettings, CopiesShareTheirGrid)
{
    PlaybackSettings a;
    a.grid = std::make_shared<const BeatGrid> (BeatGrid::makeConstant (120.0, 0.0, 10.0, 4));
    const auto b = a;
    // Comparing addresses shows that a copy takes over the pointer and not the beat list, which
    // keeps copying settings cheap. Sharing works because the grid is const.
    EXPECT_EQ (a.grid.get(), b.grid.get());
}
} // namespace ks
