/*
 * Tests the strip of song cards, the set's bar, the song panel and the view that joins them,
 * without the application around them. Each test edits the fixture's set, hands a component a
 * status that points at it, then calls the mouse handlers directly or triggers buttons. What comes
 * back is read from geometry, pixels, or callbacks that write strings into a list, so that order
 * and number are checked together. The callbacks only record and never change the set, so a test
 * that wants a new state must edit the set and pass a fresh status. Whatever depends on a timer or
 * a posted click needs the message loop to run before it is checked.
 */
#include <gtest/gtest.h>

#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"
#include "ui/panels/PanelPictures.h"
#include "ui/panels/SetSongPanel.h"
#include "ui/panels/SetView.h"

namespace
{
using ks::test::mouseEvent;
using ks::test::pixelNear;

// A set of real (empty) audio files, so that the cards do not read as missing.
struct SetViewTest : ks::test::LookTest
{
    ks::test::TempFolder folder;
    ks::Set set;

    // The length is passed in because the file holds a single letter and can't supply one. With
    // onDisk false the path is set but no file made, which is how a missing song is built. A bpm
    // of 0 leaves the grid null, which means no tempo.
    ks::SetSong song (const juce::String& name, double length, double bpm = 0.0, bool onDisk = true)
    {
        ks::SetSong s;
        s.settings.file = folder / name;
        if (onDisk)
            s.settings.file.replaceWithText ("x");
        s.length = length;
        if (bpm > 0.0)
            s.settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (bpm, 0.0, length, 4));
        s.settings.songStart = 0.0;
        return s;
    }

    // Replaces all songs rather than adding to them; names count from 1, so index 0 is "Song
    // 1.wav".
    void fill (int count, double length = 60.0)
    {
        set.songs.clear();
        for (int i = 0; i < count; ++i)
            set.songs.push_back (song ("Song " + juce::String (i + 1) + ".wav", length, 120.0));
    }

    ks::SetStatus status (int current = -1) const
    {
        ks::SetStatus s;
        // A pointer to the fixture's own set, not a copy, so the status is only good while the
        // fixture lives. A current song of -1 means none.
        s.set = &set;
        s.currentSong = current;
        return s;
    }

    static void click (juce::Component& c, juce::Point<float> at, int clicks = 1)
    {
        // The second argument is where the mouse is now, the third where it was pressed; for a
        // click they are the same.
        c.mouseDown (mouseEvent (c, at, at, {}, clicks));
        c.mouseUp (mouseEvent (c, at, at, {}, clicks));
    }

    static void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        c.mouseDown (mouseEvent (c, from, from));
        // Every event carries the press point, so a handler can measure the distance from it. The
        // release comes at the last point of the path, or at the press point if the path is empty.
        auto last = from;
        for (auto p : path)
        {
            c.mouseDrag (mouseEvent (c, p, from));
            last = p;
        }
        c.mouseUp (mouseEvent (c, last, from));
    }
};
} // namespace

TEST (SetTimes, MinutesAndSecondsAreRoundedToTheNearestSecond)
{
    // 59.5 s rounds up to 60 and must carry into the minutes, giving 1:00 and not 0:60. Minutes
    // don't roll over into hours, so 3605 s reads 60:05, and a negative time is held at 0:00.
    for (const auto& [seconds, text] : { std::pair { 75.6, "1:16" }, std::pair { 75.4, "1:15" }, std::pair { 3605.0, "60:05" },
                                         std::pair { -3.0, "0:00" }, std::pair { 59.5, "1:00" }, std::pair { 0.4, "0:00" } })
        EXPECT_EQ (ks::formatRoundedMinutesSeconds (seconds), text) << seconds;
}

TEST_F (SetViewTest, TheStripHitsCardsButNotTheGapsAndReportsClicks)
{
    fill (3);
    ks::SongStrip strip;
    strip.setBounds (0, 0, 852, 74);
    strip.setStatus (status (1));

    struct Hit { juce::Point<int> p; int card; };
    // Cards are 132 px wide and 72 px high, and start every 140 px, which leaves gaps of 8 px. x =
    // 132 still counts as card 0 while y = 72 is already outside. With three songs, index 3 is the
    // add card, and nothing follows it.
    for (const auto& h : { Hit { { 10, 10 }, 0 }, Hit { { 132, 10 }, 0 }, Hit { { 136, 10 }, -1 }, Hit { { 140, 10 }, 1 },
                           Hit { { 10, 71 }, 0 }, Hit { { 10, 72 }, -1 }, Hit { { 10, -1 }, -1 }, Hit { { 3 * 140 + 60, 30 }, 3 },
                           Hit { { 4 * 140 + 10, 30 }, -1 } })
        EXPECT_EQ (strip.cardIndexAt (h.p), h.card) << h.p.toString();

    std::vector<juce::String> calls;
    strip.onPlay = [&] (int k) { calls.push_back ("play " + juce::String (k)); };
    strip.onCardMenu = [&] (int k, juce::Rectangle<int> r) { calls.push_back ("menu " + juce::String (k) + " " + r.toString()); };
    strip.onSoundMenu = [&] (int k, juce::Rectangle<int>) { calls.push_back ("sound " + juce::String (k)); };
    strip.onAdd = [&] { calls.push_back ("add"); };
    strip.onMove = [&] (int a, int b) { calls.push_back ("move " + juce::String (a) + " " + juce::String (b)); };
    strip.onSeek = [&] (int k, double f) { calls.push_back ("seek " + juce::String (k) + " " + juce::String (f, 2)); };

    // Drag numbers: a move of 5 px stays a click and one of 6 px starts a drag. The drop at x =
    // 350 falls in slot 350 / 140 = 2, the one at 90 still in slot 0, which reports nothing, and
    // the one at 800 is held to the last song, 2, not the add card.
    struct Case { const char* what; std::function<void()> act; juce::StringArray expected; };
    // Seek numbers: card 1 starts at 140 and its line runs from 148 for 116 px, so x = 206 gives
    // 58 / 116 = 0.50 and x = 150 gives 2 / 116, written 0.02. Points beside the line but on the
    // card are clamped to 0 or 1. Song 1 is the current one, so only its line seeks.
    const std::vector<Case> cases {
        { "menu button", [&] { click (strip, { 140 + 118.0f, 10.0f }); }, { "menu 1 140 0 132 72" } },
        { "double click on the menu button plays nothing", [&] { strip.mouseDoubleClick (mouseEvent (strip, { 258.0f, 10.0f }, { 258.0f, 10.0f }, {}, 2)); }, {} },
        { "double click on a card plays it", [&] { strip.mouseDoubleClick (mouseEvent (strip, { 200.0f, 30.0f }, { 200.0f, 30.0f }, {}, 2)); }, { "play 1" } },
        { "double click on the add card", [&] { strip.mouseDoubleClick (mouseEvent (strip, { 480.0f, 30.0f }, { 480.0f, 30.0f }, {}, 2)); }, {} },
        { "the add card", [&] { click (strip, { 480.0f, 30.0f }); }, { "add" } },
        { "the sound chip answers without a sound", [&] { click (strip, { 132.0f - 6.0f - 10.0f, 72.0f - 19.0f + 7.0f }); }, { "sound 0" } },
        { "a press in a gap released on a card", [&] { strip.mouseDown (mouseEvent (strip, { 135.0f, 30.0f }, { 135.0f, 30.0f }));
                                                       // The release is over card 0, but the press at x =
                                                       // 135 hit no card, and a click needs both.
                                                       strip.mouseUp (mouseEvent (strip, { 100.0f, 30.0f }, { 135.0f, 30.0f })); }, {} },
        { "a 5 px move is still a click on the body", [&] { drag (strip, { 60.0f, 30.0f }, { { 65.0f, 30.0f } }); }, {} },
        { "a drag of two slots", [&] { drag (strip, { 60.0f, 30.0f }, { { 66.0f, 30.0f }, { 350.0f, 30.0f } }); }, { "move 0 2" } },
        { "dropped in its own slot", [&] { drag (strip, { 60.0f, 30.0f }, { { 90.0f, 30.0f } }); }, {} },
        { "dropped past the last card", [&] { drag (strip, { 60.0f, 30.0f }, { { 800.0f, 30.0f } }); }, { "move 0 2" } },
        { "the add card cannot be dragged", [&] { drag (strip, { 480.0f, 30.0f }, { { 100.0f, 30.0f } }); }, {} },
        { "seek on the current card's line", [&] { click (strip, { 140.0f + 8.0f + 58.0f, 66.0f }); }, { "seek 1 0.50" } },
        { "seek left of the line", [&] { click (strip, { 145.0f, 66.0f }); }, { "seek 1 0.00" } },
        { "seek right of the line", [&] { click (strip, { 267.0f, 66.0f }); }, { "seek 1 1.00" } },
        { "a seek drag follows and never moves the card", [&] { drag (strip, { 150.0f, 66.0f }, { { 400.0f, 66.0f } }); }, { "seek 1 0.02", "seek 1 1.00" } },
        { "the line of another card does not seek", [&] { click (strip, { 300.0f, 66.0f }); }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        calls.clear();
        c.act();
        EXPECT_EQ (juce::StringArray (calls.data(), (int) calls.size()), c.expected);
        // All cases share one strip, so a gesture that left a drag open would spoil the next case.
        EXPECT_FALSE (strip.isDragging());
    }
}

TEST_F (SetViewTest, TheStripScrollsByWheelAndWhileACardIsHeldAtTheEdge)
{
    fill (40);
    ks::SongStrip strip;
    strip.setBounds (0, 0, 852, 74);
    strip.setStatus (status());
    // The add card starts at 40 * 140 = 5600 and ends at 5732; less the visible 852 that leaves
    // 4880.
    EXPECT_FLOAT_EQ (strip.maxScroll(), 40 * 140 - 852 + 132);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    strip.mouseWheelMove (mouseEvent (strip, { 10.0f, 10.0f }, { 10.0f, 10.0f }), wheel);
    // One unit of wheel is 220 px. The 3 units back would lead to 220 - 660 = -440, which is held
    // at 0.
    EXPECT_FLOAT_EQ (strip.getScroll(), 220.0f);
    wheel.deltaY = 3.0f;
    strip.mouseWheelMove (mouseEvent (strip, { 10.0f, 10.0f }, { 10.0f, 10.0f }), wheel);
    EXPECT_FLOAT_EQ (strip.getScroll(), 0.0f);

    // A card held 10 px from the right edge scrolls the strip 12 px per 33 ms tick.
    strip.mouseDown (mouseEvent (strip, { 700.0f, 30.0f }, { 700.0f, 30.0f }));
    strip.mouseDrag (mouseEvent (strip, { 842.0f, 30.0f }, { 700.0f, 30.0f }));
    ASSERT_TRUE (strip.isDragging());
    // The strip scrolls on timer ticks, which come only while the message loop runs. 48 px are
    // four ticks of 12, and the long limit is reached only if the scrolling fails.
    ks::test::runMessageLoopUntil ([&] { return strip.getScroll() >= 48.0f; }, 30000);
    EXPECT_GE (strip.getScroll(), 48.0f);
    strip.mouseUp (mouseEvent (strip, { 842.0f, 30.0f }, { 700.0f, 30.0f }));
    const auto stopped = strip.getScroll();
    // 100 ms is about three ticks, so a timer still running after the release would move the strip
    // by some 36 px.
    ks::test::runMessageLoopFor (100);
    EXPECT_FLOAT_EQ (strip.getScroll(), stopped);

    // Songs removed so that the scroll lies beyond the end: the next snapshot pulls it back; a set that fits stays at 0.
    strip.setScroll (strip.maxScroll());
    fill (3);
    strip.setStatus (status());
    // Three songs and the add card end at 552, inside the 852 px, so the formula would give -300;
    // the scroll must not go below 0.
    EXPECT_FLOAT_EQ (strip.getScroll(), 0.0f);

    // Cards are scrolled into view by either edge.
    fill (40);
    strip.setStatus (status());
    strip.scrollToCard (10);
    // Card 10 lies beyond the right edge, so its right end, 1532, is brought to the edge: 1532 -
    // 852 = 680.
    EXPECT_FLOAT_EQ (strip.getScroll(), 10 * 140 + 132 - 852);
    strip.scrollToCard (2);
    // Card 2 starts at 280, left of the scroll of 680, so this time the left edges are lined up.
    EXPECT_FLOAT_EQ (strip.getScroll(), 280.0f);
}

TEST_F (SetViewTest, TheBarSegmentsFollowThePlayingTimes)
{
    ks::SetBar bar;
    bar.setBounds (0, 0, 252, 28);
    double fraction = 0.0;
    bar.setStatus (status());
    EXPECT_EQ (bar.segmentAt (10.0f, fraction), -1) << "an empty set";

    // Two songs of 60 s and 0.2 s (weighed as 1 s), no pause after the last: A = 148.
    set.pause = 0;
    set.songs = { song ("A.wav", 60.0), song ("B.wav", 0.2) };
    bar.setStatus (status (0));
    // The weights are 60 and 1, so the first song gets 60/61 of 148 px, about 145.6, and the
    // second about 2.4. With the 2 px gap the row ends at 150.
    const auto w0 = 60.0f / 61.0f * 148.0f;
    struct Case { float x; int song; double fraction; };
    // The gap is shared: up to 1 px past a segment still counts as that song's end, beyond it as
    // the next song's start. After the row's end at 150 the last song can be hit for 4 px more, so
    // 154 counts and 154.5 doesn't.
    for (const auto& c : { Case { 0.0f, 0, 0.0 }, Case { w0 * 0.5f, 0, 0.5 }, Case { w0 + 0.9f, 0, 1.0 }, Case { w0 + 1.1f, 1, 0.0 },
                           Case { 154.0f, 1, 1.0 }, Case { 154.5f, -1, 0.0 } })
    {
        SCOPED_TRACE (c.x);
        EXPECT_EQ (bar.segmentAt (c.x, fraction), c.song);
        // On a miss the fraction has no meaning, and the 0.0 in that case is only a filler.
        if (c.song >= 0)
        {
            EXPECT_NEAR (fraction, c.fraction, 0.01);
        }
    }

    // Forty songs: every segment at least 2 px, the hit test still ends at 154.
    fill (40, 10.0);
    bar.setStatus (status (5));
    EXPECT_EQ (bar.segmentAt (0.5f, fraction), 0);
    EXPECT_EQ (bar.segmentAt (150.0f, fraction), 37);  // 2 px segments, 2 px gaps: the row runs past 150
    // Segments start every 4 px, so song 38 covers 152 to 154.
    EXPECT_EQ (bar.segmentAt (154.0f, fraction), 38);
    EXPECT_EQ (bar.segmentAt (155.0f, fraction), -1);

    // Clicks: another song plays, the current one seeks on the press, the time text cycles.
    std::vector<juce::String> calls;
    bar.onSongClicked = [&] (int i) { calls.push_back ("play " + juce::String (i)); };
    bar.onSeek = [&] (int i, double f) { calls.push_back ("seek " + juce::String (i) + " " + juce::String (f, 1)); };
    bar.onTimeModeChanged = [&] (int m) { calls.push_back ("mode " + juce::String (m)); };
    // Equal lengths give two segments of 74 px, 0 to 74 and 76 to 150. So x = 100 is song 1, and x
    // = 10 is 10 / 74 of song 0, written 0.1.
    set.songs = { song ("A.wav", 60.0), song ("B.wav", 60.0) };
    bar.setStatus (status (0));
    click (bar, { 100.0f, 14.0f });
    click (bar, { 10.0f, 14.0f });
    // The press seeks at once and the drag seeks again. It stays with song 0 even at x = 200, far
    // outside the segment, where the fraction is held at 1.0.
    drag (bar, { 10.0f, 14.0f }, { { 200.0f, 14.0f } });
    for (int i = 0; i < 3; ++i)
        click (bar, { 200.0f, 14.0f });
    // A press on the time text that moves 10 px is not a click, so the mode must stay at 0, which
    // the "SET" label below confirms.
    drag (bar, { 200.0f, 14.0f }, { { 190.0f, 14.0f } });
    EXPECT_EQ (juce::StringArray (calls.data(), (int) calls.size()),
               juce::StringArray ({ "play 1", "seek 0 0.1", "seek 0 0.1", "seek 0 1.0", "mode 1", "mode 2", "mode 0" }));
    EXPECT_EQ (bar.labelText(), "SET");
}

TEST_F (SetViewTest, TheSongPanelShowsTheSongAndSendsEachChoice)
{
    set.pause = 0;
    for (int i = 0; i < 12; ++i)
        set.songs.push_back (song ("x" + juce::String (i) + ".wav", 30.0));
    // A reference into the vector: adding a song after this point could leave it dangling.
    auto& live = set.songs[11];
    live = song ("live intro.wav", 30.0);
    live.settings.countInBars = 3;
    live.pauseAfter = 2;
    ks::SetSongPanel panel (set, 11, false);
    panel.setSize (300, 366);

    // The number is the index plus one, and the name loses its extension. The explicit UTF-8
    // pointer is needed because juce::String expects plain literals to be ASCII.
    EXPECT_EQ (panel.title, juce::String (juce::CharPointer_UTF8 ("SONG 12 \xc2\xb7 LIVE INTRO")));
    EXPECT_EQ (panel.tempoValue, "no tempo");
    EXPECT_EQ (panel.barOneText, "no tempo yet");
    for (auto* c : std::initializer_list<juce::Component*> { &panel.halfButton, &panel.doubleButton, &panel.barOneEarlierButton,
                                                              &panel.barOneLaterButton, &panel.timeSignature })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_EQ (panel.timeSignature.getSelectedIndex(), 0);
    // The button index is not the number of bars: 3 bars select index 2, and further down 0 bars
    // select index 1, while pressing index 0 reports 0.
    EXPECT_EQ (panel.countIn.getSelectedIndex(), 2);
    EXPECT_EQ (panel.pause.getSelectedIndex(), 0);
    EXPECT_EQ (panel.pause.buttons[0]->getButtonText(), "SET 0 S");
    EXPECT_EQ (panel.soundButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Keep sound  \xe2\x96\xbe")));
    panel.setSoundName ("Crunch", true);
    EXPECT_EQ (panel.soundButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Crunch (missing)  \xe2\x96\xbe")));
    // The two buttons fill the 300 px width between margins of 16: 16 + 173 = 189, a gap of 8,
    // then 197 + 87 = 284.
    EXPECT_EQ (panel.practiseButton.getBounds(), juce::Rectangle<int> (16, 324, 173, 30));
    EXPECT_EQ (panel.removeButton.getBounds(), juce::Rectangle<int> (197, 324, 87, 30));

    live.settings.countInBars = 0;
    // Builds a second panel, since the song was changed behind the first one's back.
    EXPECT_EQ (ks::SetSongPanel (set, 11, false).countIn.getSelectedIndex(), 1);

    juce::StringArray calls;
    panel.onCountIn = [&] (int n) { calls.add ("count " + juce::String (n)); };
    panel.onStopAfter = [&] (bool b) { calls.add (b ? "stop" : "next"); };
    panel.onPause = [&] (int s) { calls.add ("pause " + juce::String (s)); };
    panel.onBeatsPerBar = [&] (int n) { calls.add ("beats " + juce::String (n)); };
    // triggerClick() posts the click instead of making it, so no callback runs until the message
    // loop does below. The clicks then arrive in the order they were posted.
    panel.afterSong.buttons[1]->triggerClick();
    panel.afterSong.buttons[0]->triggerClick();
    panel.pause.buttons[0]->triggerClick();
    panel.pause.buttons[1]->triggerClick();
    panel.countIn.buttons[0]->triggerClick();
    panel.timeSignature.buttons[2]->triggerClick();  // disabled without a grid
    ks::test::runMessageLoopFor (50);
    // -1 stands for the set's own pause and 0 for a pause of no seconds on this song, so the two
    // must stay distinct. No "beats" entry appears, as the time signature is disabled.
    EXPECT_EQ (calls, juce::StringArray ({ "stop", "next", "pause -1", "pause 0", "count 0" }));

    // With a grid: the tempo at the song's speed, the signature selected, the controls enabled.
    live = song ("live intro.wav", 30.0, 100.0);
    // The shown tempo is the grid's times the speed: 100 * 0.5 = 50 BPM.
    live.settings.speed = 0.5;
    ks::SetSongPanel gridded (set, 11, false);
    EXPECT_EQ (gridded.tempoValue, "50 BPM");
    EXPECT_TRUE (gridded.halfButton.isEnabled());
    EXPECT_NE (gridded.barOneText, "no tempo yet");
    gridded.onBeatsPerBar = [&] (int n) { calls.add ("beats " + juce::String (n)); };
    gridded.timeSignature.buttons[2]->triggerClick();
    ks::test::runMessageLoopFor (50);
    // The list still holds the entries from the first panel, so only the last one is looked at.
    EXPECT_EQ (calls[calls.size() - 1], "beats 6");
}

TEST_F (SetViewTest, TheViewShowsWhereTheSetStandsAtEveryZoom)
{
    fill (5);
    // Index 3 gets a path without a file. With song 1 current, index 0 counts as played and index
    // 2 as next, so one picture holds every kind of card.
    set.songs[3] = song ("Gone.wav", 60.0, 120.0, false);
    set.songs[2].sound = "Crunch";
    ks::SetView view;
    view.setBounds (0, 0, 880, 118);
    auto s = status (1);
    s.progress = 0.0;
    view.setStatus (s);

    for (const float zoom : { 1.25f, 2.0f })
    {
        SCOPED_TRACE (zoom);
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, zoom);
        ks::test::keepPicture (image, "set-view-" + juce::String (zoom, 2) + ".png");
        // Points are given in the view's own units and scaled to the picture, so the same checks
        // serve both zooms.
        const auto at = [&] (float x, float y) { return juce::Point<int> (juce::roundToInt (x * zoom), juce::roundToInt (y * zoom)); };
        // The strip starts at (14, 8) in the view: 14 + 852 + 14 = 880. The 8 is added to each y
        // below.
        const auto card = [] (int k) { return 14.0f + (float) k * 140.0f; };

        // Card 2 (current) teal, card 1 played and veiled, the others paper.
        auto p = at (card (1) + 80.0f, 8.0f + 58.0f);
        EXPECT_TRUE (pixelNear (image, p.x, p.y, 0xff2f6e6a));
        // The veil covers 0x73 / 255, about 45 %, so red goes from 243 towards 232 and ends near
        // 238. The tolerance of 4 takes up the rounding of the blend.
        const auto veiled = juce::Colour (0xfff3ecdb).interpolatedWith (juce::Colour (0xffe8dfc8), 0x73 / 255.0f);
        p = at (card (0) + 80.0f, 8.0f + 62.0f);
        EXPECT_TRUE (pixelNear (image, p.x, p.y, veiled.getARGB(), 4));
        // Index 3 is left out here because it is the missing song, which is checked by its text
        // below.
        for (int k : { 2, 4 })
        {
            p = at (card (k) + 80.0f, 8.0f + 62.0f);
            EXPECT_TRUE (pixelNear (image, p.x, p.y, 0xfff3ecdb)) << k;
        }

        // "NEXT" on card 3, "FILE NOT FOUND" on card 4: their colours appear in their boxes.
        const auto countIn = [&] (juce::Rectangle<float> design, juce::uint32 argb) {
            // Where a letter's pixels fall changes with zoom and smoothing, so pixels close to the
            // colour are counted over a whole box instead of testing one point.
            int n = 0;
            const auto r = juce::Rectangle<int> (at (design.getX(), design.getY()), at (design.getRight(), design.getBottom()));
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    n += ks::test::colourNear (image.getPixelAt (x, y), juce::Colour (argb), 10) ? 1 : 0;
            return n;
        };
        EXPECT_GT (countIn ({ card (2) + 132.0f - 52.0f, 12.0f, 28.0f, 13.0f }, 0xff2f6e6a), 5);
        EXPECT_GT (countIn ({ card (3) + 8.0f, 8.0f + 34.0f, 100.0f, 15.0f }, 0xffb5652a), 5);

        // The bar: the played song's segment, then the others.
        p = at (366.0f + 3.0f, 101.0f);
        // The bar's row starts at x = 366: 3 px in lies on the first song, 140 px in near the end
        // of the 150 px row.
        EXPECT_TRUE (pixelNear (image, p.x, p.y, 0xff9fb9b5));
        p = at (366.0f + 140.0f, 101.0f);
        EXPECT_TRUE (pixelNear (image, p.x, p.y, 0xffd6cbb0));
    }

    // A count-in: the veil over the strip with the beat counter.
    s.countingIn = true;
    s.countInBeat = 2;
    view.setStatus (s);
    const auto veil = view.createComponentSnapshot (view.getLocalBounds(), true, 2.0f);
    ks::test::keepPicture (veil, "set-view-count-in.png");
    // The point lies over card 0, away from the beat counter, and is doubled because the picture
    // is taken at scale 2. The wide tolerance allows for what lies under the veil.
    EXPECT_TRUE (pixelNear (veil, 2 * 30, 2 * 12, 0xff26231f, 12));

    // The panel's card.
    ks::SetSongPanel panel (set, 2, true);
    panel.setSize (300, 366);
    const auto card = panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f);
    ks::test::keepPicture (card, "set-song-panel.png");
    EXPECT_TRUE (pixelNear (card, 2 * 250, 2 * 171, 0xff26231f));
}
