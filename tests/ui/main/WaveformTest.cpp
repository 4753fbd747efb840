// The song strip's texts, setters, view range and pointer handling, driven with the view's own handlers.

#include "WaveformSupport.h"

#include "support/MessageLoop.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace
{
using ks::test::makeTestGrid;
using ks::test::makeTestSong;

// 120 BPM in 4/4 from 0 s: bar n starts at 2 (n - 1) s, each beat is 0.5 s.
constexpr double beat = 0.5, bar = 2.0;
// Bar numbers count from one: barTime (1) is 0 s, barTime (5) is 8 s and barTime (9) is 16 s.
// Numbers below one give times before the song.
double barTime (int n) { return (n - 1) * bar; }

// Fixture that plays the main screen's part: it sends pointer events to the view's handlers and
// records what the view asks for. GoogleTest builds a new one for each test, so the two recordings
// start empty.
class WaveformTest : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        // The override replaces the base set-up, so that has to be called by name or it would not
        // run.
        LookTest::SetUp();
        // The pixel positions in the tests count on this size; at 852 px a 100-s song gives 8.52
        // px per second.
        view.setSize (ks::test::viewWidth, ks::test::viewHeight);
        // Seeks are recorded but not carried out, so the playhead stays where a test put it, even
        // after clicks in the body.
        view.onSeek = [this] (double t) { seeks.push_back (t); };
        // The view calls this from inside mouseDrag, so setLoop is re-entered while the drag is
        // still going on and must not end it. A dragged loop therefore stays changed in the view,
        // and tests that need the old one must set it again.
        view.onLoopChange = [this] (double s, double e) {
            loops.push_back ({ s, e });
            view.setLoop (true, s, e); // as the main screen pushes it back
        };
    }

    // A 5-minute song with a 120 BPM grid.
    void loadSong (double seconds = 300.0, bool withGrid = true)
    {
        // Song and grid are set apart, in this order; the tests swap or remove the grid later
        // without loading the song again.
        view.setSong (makeTestSong (seconds));
        if (withGrid)
            view.setBeatGrid (makeTestGrid (seconds));
    }

    // The picture is thrown away. Tests call this after a change of state and before they read or
    // press chips, strip or badge, so that those areas match what is drawn.
    void paintOnce() { ks::test::snapshot (view); }

    // The arguments are the pointer's present position and the position where the button went
    // down; for a press, a wheel step or a pinch the two are the same.
    juce::MouseEvent event (juce::Point<float> pos, juce::Point<float> down, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        return ks::test::mouseEvent (view, pos, down, mods, clicks);
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Kept for the drag and release that follow, which pass it on as the mouse-down position.
        // A drag without a press before it would measure from the last gesture's point.
        downAt = p;
        view.mouseDown (event (p, p, mods));
    }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view.mouseDrag (event (p, downAt, mods));
    }
    // By default the release carries no modifiers, so a Shift or Alt held during the drag is gone
    // by then and the view has to keep the result it snapped with them.
    void release (juce::Point<float> p, juce::ModifierKeys mods = {}) { view.mouseUp (event (p, downAt, mods)); }

    // Pointer positions are floats, so xToTime (xOf (t)) may differ slightly from t. Tests with
    // tight tolerances compare against the time of the pixel instead of t.
    float xOf (double t) const { return (float) view.timeToX (t); }

    ks::Waveform view;
    std::vector<double> seeks;
    // Start and end of each loop the view reported, in order; back() is the latest state of a
    // drag.
    std::vector<std::pair<double, double>> loops;
    juce::Point<float> downAt;
};

// Modifiers given to press or drag replace the default left button, so these constants have to
// include it.
const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
const auto shiftAlt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier
                                          | juce::ModifierKeys::altModifier);
} // namespace

//==============================================================================
TEST (WaveformTexts, LoopChipsNameTheFirstAndTheLastBarOrBeatInside)
{
    const auto grid = makeTestGrid (300.0);
    // The flag decides how a boundary is named. 15 s, beat 3 of bar 8, is "8.3" as a start, for
    // the beat that begins there, and "8.2" as an end, for the beat that finishes there.
    struct Case { double t; bool start; const char* label; };
    const Case cases[] = {
        { barTime (5), true, "5" },                 // downbeat of bar 5
        { barTime (9), false, "8" },                // end on the downbeat of bar 9: bar 8 is the last inside
        { barTime (8) + 2 * beat, false, "8.2" },   // end on beat 3 of bar 8: beat 2 is the last inside
        { barTime (8) + 2 * beat, true, "8.3" },
        { barTime (5) + 0.005, true, "5" },         // within 0.02 beat of the downbeat
        { barTime (5) + 0.02, true, "5.1" },        // 0.04 beat past it
        { barTime (1), true, "1" },
        { barTime (1) - beat, true, "0.4" },        // the bar before bar 1 is bar 0
    };
    for (const auto& c : cases)
        EXPECT_EQ (ks::formatBarBeatLabel (*grid, c.t, 0.0, c.start), c.label) << c.t << (c.start ? " start" : " end");
}

TEST (WaveformTexts, LoopLengthInBarsAndBeatsOrSeconds)
{
    const auto grid = makeTestGrid (300.0);
    struct Case { double beats; const char* text; bool whole; };
    // A length within a small tolerance of whole bars is shown as whole: 15.96 beats become 4
    // bars. 15.94 beats do not, and leave 15.94 - 12 = 3.94 beats, shown as 3.9. Below one bar the
    // bar part is dropped, and a single beat does not count as whole bars.
    const Case cases[] = {
        { 16.0 - 0.04, "4 BARS", true },
        { 16.0 - 0.06, "3 BARS + 3.9 BEATS", false },
        { 11.0, "2 BARS + 3 BEATS", false },
        { 5.0, "1 BAR + 1 BEAT", false },
        { 2.5, "2.5 BEATS", false },
        { 4.0, "1 BAR", true },
        { 1.0, "1 BEAT", false },
        { 8.02, "2 BARS", true },
    };
    for (const auto& c : cases)
    {
        // The table holds beats; at 0.5 s each, 11 beats run from 8 s to 13.5 s.
        const auto length = ks::formatLoopLength (grid.get(), barTime (5), barTime (5) + c.beats * beat);
        EXPECT_EQ (length.text, c.text) << c.beats;
        EXPECT_EQ (length.wholeBars, c.whole) << c.beats;
    }
    // With no grid the length is in seconds to one decimal, 4.26 s giving "4.3 s", and it counts
    // as whole since there are no bars to miss.
    const auto free = ks::formatLoopLength (nullptr, 10.0, 14.26);
    EXPECT_EQ (free.text, "4.3 s");
    EXPECT_TRUE (free.wholeBars);
}

TEST (WaveformTexts, PositionTextNamesBarsAndAddsTheClockWhenFree)
{
    const auto grid = makeTestGrid (300.0);
    EXPECT_EQ (ks::formatPositionText (grid.get(), barTime (5), 0.0, true, false), "bar 5");
    EXPECT_EQ (ks::formatPositionText (grid.get(), barTime (5) + beat, 0.0, true, false), "5.2");
    EXPECT_EQ (ks::formatPositionText (grid.get(), 64.0, 0.0, true, true), "bar 33" + ks::kDotSeparator + "1:04.0");
    // Bar 33 starts at 64 s; the remaining 1.3 s are 2.6 beats, which lies in the third beat. The
    // beat is the one the time falls in, not the nearest.
    EXPECT_EQ (ks::formatPositionText (grid.get(), 65.3, 0.0, true, true), "33.3" + ks::kDotSeparator + "1:05.3");
    // The clock stands in for the bar when there is no grid, even though the flag that adds it is
    // off.
    EXPECT_EQ (ks::formatPositionText (nullptr, 65.3, 0.0, true, false), "1:05.3");
    EXPECT_EQ (ks::formatClockLabel (65.3, false), "1:05");
}

//==============================================================================
TEST_F (WaveformTest, SettersRepaintOnlyForChangedValues)
{
    loadSong();
    // JUCE drops repaint requests of a component that is not visible, so without this the counter
    // would stay at 0 and the checks for a repaint would fail.
    view.setVisible (true);
    // The view takes ownership of the counter. The raw pointer is valid until another cached image
    // is set.
    auto* counter = new ks::test::RepaintCounter();
    view.setCachedComponentImage (counter);

    // Counts the requests made during one call, so those from the set-up calls in between do not
    // matter.
    const auto repaints = [&] (auto&& fn) {
        const auto before = counter->count;
        fn();
        return counter->count - before;
    };
    view.setPlayhead (10.0);
    // The playhead is compared with a tolerance: 0.09 ms is no change, 0.2 ms is one.
    EXPECT_EQ (repaints ([&] { view.setPlayhead (10.00009); }), 0);
    EXPECT_GT (repaints ([&] { view.setPlayhead (10.0002); }), 0);
    view.setCountIn (2, 4, true, false, "THEN BAR 5");
    EXPECT_EQ (repaints ([&] { view.setCountIn (2, 4, true, false, "THEN BAR 5"); }), 0);
    EXPECT_GT (repaints ([&] { view.setCountIn (3, 4, true, false, "THEN BAR 5"); }), 0);
    view.setLoop (true, 8.0, 16.0);
    EXPECT_EQ (repaints ([&] { view.setLoop (true, 8.0, 16.0); }), 0);
    // The times are the same here; switching the loop off is by itself a change to draw.
    EXPECT_GT (repaints ([&] { view.setLoop (false, 8.0, 16.0); }), 0);
    view.setSongStart (1.0);
    EXPECT_EQ (repaints ([&] { view.setSongStart (1.0); }), 0);
    view.setBusyText ("PREPARING");
    EXPECT_EQ (repaints ([&] { view.setBusyText ("PREPARING"); }), 0);
    view.setMarker (20.0, "BAR 11");
    EXPECT_EQ (repaints ([&] { view.setMarker (20.0, "BAR 11"); }), 0);
    EXPECT_GT (repaints ([&] { view.setMarker (20.0, "BAR 12"); }), 0);
    // This deletes the counter, so nothing may read it afterwards.
    view.setCachedComponentImage (nullptr);
}

TEST_F (WaveformTest, LoadButtonShowsOnlyWithoutSongAndMessage)
{
    int loads = 0;
    view.onLoad = [&] { ++loads; };
    EXPECT_TRUE (view.getLoadButton().isVisible());
    view.getLoadButton().triggerClick();
    // triggerClick posts a message instead of calling the handler, so the message loop has to run
    // before the count can rise. The check after it reports a wait that ran out.
    ks::test::runMessageLoopUntil ([&] { return loads == 1; }, 30000);
    EXPECT_EQ (loads, 1);
    view.setMessage ("LOADING song.wav");
    EXPECT_FALSE (view.getLoadButton().isVisible());
    view.setMessage ({});
    EXPECT_TRUE (view.getLoadButton().isVisible());
    loadSong();
    EXPECT_FALSE (view.getLoadButton().isVisible());

    // One centred group: text, list, button.
    const auto& b = view.getLoadButton().getBounds();
    // The bounds still hold while the button is hidden by the song. Its top is at 70 / 2 - 14 =
    // 21, and as the last item of the group it lies right of the centre at 426 px.
    EXPECT_EQ (b.getWidth(), 86);
    EXPECT_EQ (b.getHeight(), 28);
    EXPECT_EQ (b.getY(), ks::test::viewHeight / 2 - 14);
    EXPECT_GT (b.getX(), ks::test::viewWidth / 2);
    EXPECT_LT (b.getRight(), ks::test::viewWidth - 100);
}

TEST_F (WaveformTest, NewSongShowsTheWholeSongAndEndsADrag)
{
    loadSong (120.0);
    view.setVisibleRange (30.0, 10.0);
    ASSERT_TRUE (view.isZoomed());
    press ({ 300.0f, 40.0f });
    // Modes seen in these tests: 0 no gesture, 1 a press in the body that may become a click or a
    // loop, 2 a press in the ruler, 3 a new loop, 4 the loop start, 5 the loop end, 6 the
    // playhead, 7 scrolling in the overview strip.
    EXPECT_EQ (view.getMode(), 1);
    view.setSong (makeTestSong (200.0));
    // The press was never released; the new song has to drop it, as its position belongs to the
    // old time scale.
    EXPECT_EQ (view.getMode(), 0);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 0.0);
    EXPECT_NEAR (view.getViewEnd(), 200.0, 1e-9);
    EXPECT_FALSE (view.isZoomed());
    view.setSong (nullptr);
    // Without a song the range is a nominal 0 to 1 s, and both conversions return 0 instead of
    // scaling by it.
    EXPECT_DOUBLE_EQ (view.getViewEnd(), 1.0);
    EXPECT_DOUBLE_EQ (view.timeToX (0.5), 0.0);
    EXPECT_DOUBLE_EQ (view.xToTime (400.0), 0.0);
}

//==============================================================================
TEST_F (WaveformTest, VisibleRangeStaysInsideTheSongAndAboveTwoBars)
{
    loadSong();
    // A range that runs over an edge is shifted and keeps its length: 290 to 310 s in a 300-s song
    // becomes 280 to 300 s. The length changes only when it is below the minimum or above the
    // song.
    struct Case { double start, length, expectStart, expectLength; };
    const Case cases[] = {
        { 10.0, 20.0, 10.0, 20.0 },
        { -5.0, 20.0, 0.0, 20.0 },
        { 290.0, 20.0, 280.0, 20.0 },
        { 100.0, 1.0, 100.0, 4.0 },     // two bars at 120 BPM in 4/4
        { 0.0, 1000.0, 0.0, 300.0 },
    };
    for (const auto& c : cases)
    {
        view.setVisibleRange (c.start, c.length);
        EXPECT_NEAR (view.getViewStart(), c.expectStart, 1e-9) << c.start << " " << c.length;
        EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), c.expectLength, 1e-9) << c.start << " " << c.length;
    }

    // Without a tempo the minimum is 2 s; a song shorter than two bars cannot zoom at all.
    view.setBeatGrid (nullptr);
    EXPECT_DOUBLE_EQ (view.getMinimumVisibleLength(), 2.0);
    // Two bars take 4 s, more than this 3-s song, so the minimum has to give way to the song's
    // length.
    view.setSong (makeTestSong (3.0));
    view.setBeatGrid (makeTestGrid (3.0));
    view.zoomBy (0.5, 1.0);
    EXPECT_FALSE (view.isZoomed());
    EXPECT_NEAR (view.getViewEnd(), 3.0, 1e-9);
}

TEST_F (WaveformTest, ZoomKeepsTheCentreInPlace)
{
    loadSong();
    view.setVisibleRange (100.0, 40.0);
    const auto x = view.timeToX (110.0);
    // 110 s lies a quarter into the 40-s range. At 20 s a quarter is 5 s, so the new start is 105
    // s and the pixel stays the same.
    view.zoomBy (0.5, 110.0);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 20.0, 1e-9);
    EXPECT_NEAR (view.timeToX (110.0), x, 1e-6);

    // Ctrl + one wheel step of 0.2 zooms to exp(-0.5) about the pointer; a pinch of 2 halves the length.
    view.setVisibleRange (100.0, 40.0);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    juce::MouseWheelDetails wheel { 0.0f, 0.2f, false, false, false };
    // 213 px is a quarter of the width, so the pointer is over 110 s.
    const juce::Point<float> at { 213.0f, 40.0f };
    const auto t = view.xToTime (at.x);
    view.mouseWheelMove (event (at, at, ctrl), wheel);
    // The length becomes about 24.26 s; the exponent is -2.5 times the wheel step.
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 40.0 * std::exp (-0.5), 1e-6);
    EXPECT_NEAR (view.xToTime (at.x), t, 1e-6);
    const auto before = view.getViewEnd() - view.getViewStart();
    view.mouseMagnify (event (at, at), 2.0f);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), before / 2.0, 1e-6);
    // A pinch factor of 0 has to be ignored, since dividing the length by it gives no usable
    // range.
    view.mouseMagnify (event (at, at), 0.0f);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), before / 2.0, 1e-6);

    // With no centre: the playhead when it is in view, else the middle.
    view.setVisibleRange (100.0, 40.0);
    view.setPlayhead (105.0);
    // A negative centre means none is given. The playhead is 5 s into 40 s, an eighth; an eighth
    // of 20 s is 2.5 s, so the view starts at 102.5 s.
    view.zoomBy (0.5, -1.0);
    EXPECT_NEAR (view.getViewStart(), 102.5, 1e-6);
    // The playhead moves before the range is set, because a zoomed view may follow it and scroll.
    // At 0 s it is out of view, so the zoom is about the middle, 120 s.
    view.setPlayhead (0.0);
    view.setVisibleRange (100.0, 40.0);
    view.zoomBy (0.5, -1.0);
    EXPECT_NEAR (view.getViewStart(), 110.0, 1e-6);
}

TEST_F (WaveformTest, ZoomToLoopLeavesOneBarEachSideAndFollowsTheLoop)
{
    loadSong();
    view.setLoop (true, barTime (5), barTime (9));
    view.setZoomedToLoop (true);
    EXPECT_TRUE (view.isZoomedToLoopMode());
    // The loop runs from 8 to 16 s, so one bar on each side gives 6 to 18 s.
    EXPECT_NEAR (view.getViewStart(), barTime (4), 1e-9);
    EXPECT_NEAR (view.getViewEnd(), barTime (10), 1e-9);

    // In this mode a changed loop moves the view without another call: 38 to 42 s is shown as 36
    // to 44 s.
    view.setLoop (true, barTime (20), barTime (22));
    EXPECT_NEAR (view.getViewStart(), barTime (19), 1e-9);
    EXPECT_NEAR (view.getViewEnd(), barTime (23), 1e-9);

    // With the loop switched off there is nothing to zoom to, so the mode ends and the whole song
    // shows.
    view.setLoop (false, 0.0, 0.0);
    EXPECT_FALSE (view.isZoomedToLoopMode());
    EXPECT_FALSE (view.isZoomed());

    // Without tempo the margin is a twelfth of the loop.
    view.setBeatGrid (nullptr);
    view.setLoop (true, 60.0, 72.0);
    view.setZoomedToLoop (true);
    // The loop is 12 s long, so the margin is 1 s on each side.
    EXPECT_NEAR (view.getViewStart(), 59.0, 1e-9);
    EXPECT_NEAR (view.getViewEnd(), 73.0, 1e-9);
    view.setZoomedToLoop (false);
    EXPECT_FALSE (view.isZoomed());
}

TEST_F (WaveformTest, ZoomedViewFollowsThePlayheadUntilScrolledAway)
{
    loadSong();
    view.setVisibleRange (0.0, 20.0);
    view.setPlayhead (10.0);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 0.0);
    view.setPlayhead (25.0);
    // Once the playhead leaves the view, the view jumps so that the playhead is 5 % from the left:
    // 25 - 1 = 24 s.
    EXPECT_NEAR (view.getViewStart(), 25.0 - 0.05 * 20.0, 1e-9);

    // The wheel scrolls and stops the following, until the playhead comes back into view by itself.
    juce::MouseWheelDetails wheel { 0.0f, -0.5f, false, false, false };
    view.mouseWheelMove (event ({ 100, 40 }, { 100, 40 }), wheel);
    // A downward wheel step scrolls towards the end, by 0.6 of the visible length per unit: 0.5 x
    // 20 x 0.6 = 6 s, from 24 to 30 s.
    EXPECT_NEAR (view.getViewStart(), 24.0 + 0.5 * 20.0 * 0.6, 1e-9);
    EXPECT_FALSE (view.isFollowingPlayhead());
    // 60 s is outside 30 to 50 s, but the view stays because the user scrolled it. 35 s is inside
    // and turns the following on again.
    view.setPlayhead (60.0);
    EXPECT_NEAR (view.getViewStart(), 30.0, 1e-9);
    view.setPlayhead (35.0);
    EXPECT_TRUE (view.isFollowingPlayhead());

    // Not zoomed: the wheel alone does nothing.
    view.setZoomedToLoop (false);
    view.mouseWheelMove (event ({ 100, 40 }, { 100, 40 }), wheel);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 0.0);
}

//==============================================================================
TEST_F (WaveformTest, ClickSeeksOnReleaseAndFourPixelsMakeALoop)
{
    loadSong (100.0);
    paintOnce();
    const juce::Point<float> at { 300.0f, 40.0f };
    press (at);
    EXPECT_TRUE (seeks.empty());
    drag (at + juce::Point<float> (3.0f, 0.0f));
    release (at + juce::Point<float> (3.0f, 0.0f));
    ASSERT_EQ (seeks.size(), 1u);
    // The seek goes to where the button was released, 303 px, not to where it was pressed.
    EXPECT_NEAR (seeks[0], view.xToTime (303.0f), 1e-9);
    EXPECT_TRUE (loops.empty());

    // 4 px: a loop from the mouse-down time, snapped to bars.
    press (at);
    drag (at + juce::Point<float> (4.0f, 0.0f));
    // The loop is reported by the very drag that reaches 4 px, before the release.
    ASSERT_EQ (loops.size(), 1u);
    EXPECT_EQ (view.getMode(), 3);
    drag ({ 500.0f, 40.0f });
    release ({ 500.0f, 40.0f });
    EXPECT_EQ (seeks.size(), 1u);
    const auto [s, e] = loops.back();
    EXPECT_NEAR (std::fmod (s, bar), 0.0, 1e-9);
    EXPECT_NEAR (std::fmod (e, bar), 0.0, 1e-9);
    // 300 px is 35.2 s, or 17.6 bars, and rounds to 36 s; 500 px is 58.7 s, or 29.3 bars, and
    // rounds to 58 s.
    EXPECT_NEAR (s, std::round (view.xToTime (300.0f) / bar) * bar, 1e-9);
    EXPECT_NEAR (e, std::round (view.xToTime (500.0f) / bar) * bar, 1e-9);

    // A click in the ruler does nothing.
    press ({ 200.0f, 5.0f });
    EXPECT_EQ (view.getMode(), 2);
    release ({ 200.0f, 5.0f });
    EXPECT_EQ (seeks.size(), 1u);
}

TEST_F (WaveformTest, SnapsToBarsBeatsOrNothingByTheModifiers)
{
    loadSong (100.0);
    view.setVisibleRange (10.0, 20.0); // 20 s over 852 px
    paintOnce();
    // The times are 14.3 s and 20.6 s. Bars snap them to 14 and 20 s, beats to 14.5 and 20.5 s, so
    // each mode gives a different result.
    const auto x0 = xOf (barTime (8) + 0.3), x1 = xOf (barTime (11) + 0.6);
    struct Case { juce::ModifierKeys mods; int snapMode; double start, end; };
    // Alt wins when Shift is held too. The free cases expect the times of the pixels, as those are
    // what the view gets.
    const Case cases[] = {
        { juce::ModifierKeys::leftButtonModifier, 0, barTime (8), barTime (11) },
        { shift, 1, barTime (8) + 0.5, barTime (11) + 0.5 },
        { alt, 2, view.xToTime (x0), view.xToTime (x1) },
        { shiftAlt, 2, view.xToTime (x0), view.xToTime (x1) },
    };
    for (const auto& c : cases)
    {
        loops.clear();
        // The loop of the case before must go. After the Alt case its start is exactly at x0, and
        // the press would grab that edge instead of beginning a new loop.
        view.setLoop (false, 0.0, 0.0);
        press ({ x0, 40.0f }, c.mods);
        drag ({ x1, 40.0f }, c.mods);
        EXPECT_EQ (view.getSnapMode(), c.snapMode);
        // Painting in the middle of a drag must not change its result.
        paintOnce();
        // Released without modifiers: the loop must keep its snapping and not jump back to bars.
        release ({ x1, 40.0f });
        ASSERT_FALSE (loops.empty());
        EXPECT_NEAR (loops.back().first, c.start, 1e-9) << c.snapMode;
        EXPECT_NEAR (loops.back().second, c.end, 1e-9) << c.snapMode;
    }

    // Without tempo everything is free.
    view.setBeatGrid (nullptr);
    view.setLoop (false, 0.0, 0.0);
    loops.clear();
    press ({ x0, 40.0f });
    drag ({ x1, 40.0f });
    release ({ x1, 40.0f });
    ASSERT_FALSE (loops.empty());
    EXPECT_NEAR (loops.back().first, view.xToTime (x0), 1e-9);
}

TEST_F (WaveformTest, DraggedEdgesKeepOneStepApartAndStayInTheSong)
{
    loadSong (100.0);
    // The gap is the smallest loop a drag can leave: one bar or one beat when snapping, 0.1 s when
    // free.
    struct Case { juce::ModifierKeys mods; bool withGrid; double gap; };
    const Case cases[] = {
        { juce::ModifierKeys::leftButtonModifier, true, bar },
        { shift, true, beat },
        { alt, true, 0.1 },
        { juce::ModifierKeys::leftButtonModifier, false, 0.1 },
    };
    for (const auto& c : cases)
    {
        view.setBeatGrid (c.withGrid ? makeTestGrid (100.0) : nullptr);
        view.setLoop (true, barTime (10), barTime (14));
        paintOnce();

        // The start dragged past the end stops one step before it.
        press ({ xOf (barTime (10)), 40.0f }, c.mods);
        EXPECT_EQ (view.getMode(), 4);
        drag ({ xOf (barTime (20)), 40.0f }, c.mods);
        release ({ xOf (barTime (20)), 40.0f });
        // The loop is 18 to 26 s and the pointer goes to 38 s, so the start stops at 24 s for
        // bars, 25.5 s for beats and 25.9 s when free.
        EXPECT_NEAR (loops.back().first, barTime (14) - c.gap, 1e-9) << c.gap;
        EXPECT_NEAR (loops.back().second, barTime (14), 1e-9);

        // The end dragged before the start stops one step after it.
        view.setLoop (true, barTime (10), barTime (14));
        paintOnce();
        press ({ xOf (barTime (14)), 40.0f }, c.mods);
        EXPECT_EQ (view.getMode(), 5);
        drag ({ 2.0f, 40.0f }, c.mods);
        release ({ 2.0f, 40.0f });
        EXPECT_NEAR (loops.back().first, barTime (10), 1e-9);
        // The pointer is near 0 s, so the end stops at 20, 18.5 or 18.1 s.
        EXPECT_NEAR (loops.back().second, barTime (10) + c.gap, 1e-9) << c.gap;

        // Edges stop at 0 and at the song's end.
        view.setLoop (true, barTime (10), barTime (14));
        paintOnce();
        // Alt keeps the edge free of snapping, so the exact 0 comes from the limit at the song's
        // start, not from a bar line. The pointer may leave the view during a drag.
        press ({ xOf (barTime (10)), 40.0f }, alt);
        drag ({ -200.0f, 40.0f }, alt);
        release ({ -200.0f, 40.0f });
        EXPECT_DOUBLE_EQ (loops.back().first, 0.0);
        view.setLoop (true, barTime (10), barTime (14));
        paintOnce();
        press ({ xOf (barTime (14)), 40.0f }, alt);
        drag ({ 5000.0f, 40.0f }, alt);
        release ({ 5000.0f, 40.0f });
        EXPECT_NEAR (loops.back().second, 100.0, 1e-9);
    }
}

TEST_F (WaveformTest, PlayheadDragMovesOnlyTheDrawnPlayheadUntilRelease)
{
    loadSong (100.0);
    view.setPlayhead (30.0);
    paintOnce();
    // Grabbed 5 px beside the line, inside its 8-px reach.
    press ({ xOf (30.0) + 5.0f, 40.0f });
    EXPECT_EQ (view.getMode(), 6);
    drag ({ xOf (50.0), 40.0f });
    EXPECT_NEAR (view.getDragPlayheadTime(), 50.0, 0.2);
    EXPECT_TRUE (seeks.empty());
    paintOnce();
    EXPECT_FALSE (view.getDragLabelArea().isEmpty());
    release ({ xOf (50.0), 40.0f });
    ASSERT_EQ (seeks.size(), 1u);
    // The playhead goes to the pointer itself; the 5 px between the grab and the line are not
    // kept.
    EXPECT_NEAR (seeks[0], view.xToTime (xOf (50.0)), 1e-9);
}

TEST_F (WaveformTest, HitZonesAreHalfOpenAndOrdered)
{
    loadSong (100.0);
    view.setLoop (true, 20.0, 40.0);
    // The playhead is at about 511 px and the loop edges at 170 and 341 px, far enough apart that
    // their zones do not overlap.
    view.setPlayhead (60.0);
    paintOnce();
    const auto w = (float) ks::test::viewWidth, h = (float) ks::test::viewHeight;
    const auto chip = view.getZoomChipArea();
    const auto startChip = view.getLoopStartChipArea();
    // Zones: 0 body or free ruler, 1 zoom chip, 2 zoom in, 3 zoom out, 4 overview strip outside
    // the window, 5 its window, 6 playhead, 7 loop start, 8 loop end. The left edge of an area
    // belongs to it and the right edge does not, so neighbours never share a pixel.
    struct Case { juce::Point<float> p; int zone; };
    const Case cases[] = {
        { { w - 10.0f, h - 8.0f }, 2 },
        { { w - 40.0f, h - 8.0f }, 3 },
        { { w - 22.0f, h - 8.0f }, 2 },                                 // the zoom-in button starts here
        { { w - 23.0f, h - 8.0f }, 3 },
        { { chip.getX(), chip.getY() }, 1 },
        { { chip.getRight(), 5.0f }, 0 },
        { { xOf (60.0) + 6.0f, 5.0f }, 6 },
        { { xOf (60.0) + 7.5f, 40.0f }, 6 },
        { { xOf (60.0) + 8.5f, 40.0f }, 0 },
        { { startChip.getRight() + 1.5f, 5.0f }, 7 },                   // the chip, grown by 2 px
        { { xOf (20.0) - 7.5f, 40.0f }, 7 },
        { { xOf (40.0) + 7.5f, 40.0f }, 8 },
        { { xOf (40.0) + 8.5f, 40.0f }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (view.hitTestZone (c.p), c.zone) << c.p.toString();

    // While the count-in shows there is only the body.
    view.setCountIn (1, 4, true, false, {});
    EXPECT_EQ (view.hitTestZone ({ w - 10.0f, h - 8.0f }), 0);
    EXPECT_EQ (view.hitTestZone ({ xOf (60.0), 40.0f }), 0);
}

TEST_F (WaveformTest, CountInLeavesOnlyBodyClicksAndDrags)
{
    loadSong (100.0);
    view.setLoop (true, 20.0, 40.0);
    view.setPlayhead (60.0);
    view.setCountIn (2, 4, true, false, "THEN BAR 3");
    paintOnce();
    const auto w = (float) ks::test::viewWidth, h = (float) ks::test::viewHeight;
    press ({ w - 10.0f, h - 8.0f });  // the zoom-in button's place
    release ({ w - 10.0f, h - 8.0f });
    EXPECT_FALSE (view.isZoomed());
    // The button is covered by the count-in, so the press there counts as a click in the body and
    // seeks.
    ASSERT_EQ (seeks.size(), 1u);
    press ({ xOf (60.0), 40.0f });      // on the playhead: a click
    release ({ xOf (60.0), 40.0f });
    EXPECT_EQ (seeks.size(), 2u);
    press ({ xOf (20.0), 40.0f });      // on the loop start: a new loop
    drag ({ xOf (50.0), 40.0f });
    // Mode 3, not 4: the loop start cannot be grabbed now, so the drag makes a new loop.
    EXPECT_EQ (view.getMode(), 3);
    release ({ xOf (50.0), 40.0f });
    const juce::MouseWheelDetails wheel { 0.0f, 0.2f, false, false, false };
    // Neither Ctrl + wheel nor a pinch may zoom behind the overlay.
    view.mouseWheelMove (event ({ 100, 40 }, { 100, 40 }, juce::ModifierKeys::ctrlModifier), wheel);
    view.mouseMagnify (event ({ 100, 40 }, { 100, 40 }), 2.0f);
    EXPECT_FALSE (view.isZoomed());
}

TEST_F (WaveformTest, ButtonsAndChipZoom)
{
    loadSong();
    view.setLoop (true, barTime (5), barTime (9));
    paintOnce();
    const auto w = (float) ks::test::viewWidth, h = (float) ks::test::viewHeight;
    // Paints after each click, so the next area a test reads fits the new zoom.
    const auto click = [&] (juce::Point<float> p) {
        press (p);
        release (p);
        paintOnce();
    };

    // The chip: "ZOOM LOOP", then "FULL SONG".
    click (view.getZoomChipArea().getCentre());
    EXPECT_TRUE (view.isZoomedToLoopMode());
    EXPECT_NEAR (view.getViewStart(), barTime (4), 1e-9);
    click (view.getZoomChipArea().getCentre());
    EXPECT_FALSE (view.isZoomed());

    // Zoom-out does nothing while the whole song shows.
    click ({ w - 40.0f, h - 8.0f });
    EXPECT_FALSE (view.isZoomed());
    click ({ w - 10.0f, h - 8.0f });
    // One click halves the visible length, from 300 to 150 s. Zooming out doubles it again, and
    // reaching the full length counts as not zoomed.
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 150.0, 1e-9);
    EXPECT_FALSE (view.isZoomedToLoopMode());
    click ({ w - 40.0f, view.getZoomOutArea().getCentreY() });
    EXPECT_FALSE (view.isZoomed());
    EXPECT_TRUE (seeks.empty());

    // The minimum: zoom-in stops at two bars.
    for (int i = 0; i < 12; ++i)
        click ({ w - 10.0f, view.getZoomInArea().getCentreY() });
    // Six halvings give about 4.7 s and the seventh would give 2.3 s, so it stops at 4 s. The
    // other five clicks check that it stays there.
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 2 * bar, 1e-9);
    EXPECT_TRUE (seeks.empty());
}

TEST_F (WaveformTest, OverviewStripScrollsWithoutAJumpInsideTheWindow)
{
    loadSong (100.0);
    view.setVisibleRange (40.0, 10.0);
    paintOnce();
    const auto strip = view.getOverviewArea();
    const auto window = view.getOverviewWindowArea();
    // The width is a divisor below, so an empty strip has to end the test here.
    ASSERT_GT (strip.getWidth(), 0.0f);
    const auto y = strip.getCentreY();

    // Inside the window: no jump, then the view moves with the pointer.
    const juce::Point<float> in { window.getCentreX(), y };
    EXPECT_EQ (view.hitTestZone (in), 5);
    press (in);
    EXPECT_EQ (view.getMode(), 7);
    EXPECT_NEAR (view.getViewStart(), 40.0, 1e-9);
    drag (in + juce::Point<float> (20.0f, 0.0f));
    // The strip spans the whole song, so a pixel is worth song length / strip width, not the
    // zoomed view's seconds per pixel.
    EXPECT_NEAR (view.getViewStart(), 40.0 + 100.0 * 20.0 / strip.getWidth(), 1e-6);
    release (in + juce::Point<float> (20.0f, 0.0f));
    EXPECT_FALSE (view.isFollowingPlayhead());

    // Outside: the view is centred there first.
    paintOnce();
    const juce::Point<float> out { strip.getWidth() * 0.8f, y };
    EXPECT_EQ (view.hitTestZone (out), 4);
    press (out);
    // The pointer is at 80 % of the strip, 80 s; half of the 10-s view is taken off to centre it
    // there.
    EXPECT_NEAR (view.getViewStart(), 80.0 - 5.0, 1e-4);
    release (out);
}

TEST_F (WaveformTest, DoubleClickInTheRulerTogglesTheLoopZoom)
{
    loadSong();
    // The playhead at 78 s is at about 222 px, well away from the double clicks at 400 px.
    view.setPlayhead (barTime (40));
    paintOnce();
    // The handler follows a normal press and release, so the gesture must also survive what those
    // two do by themselves.
    const auto doubleClick = [&] (juce::Point<float> p) {
        press (p);
        release (p);
        view.mouseDoubleClick (event (p, p, {}, 2));
        paintOnce();
    };
    doubleClick ({ 400.0f, 5.0f }); // no loop, not zoomed: nothing
    EXPECT_FALSE (view.isZoomed());
    view.setLoop (true, barTime (5), barTime (9));
    paintOnce();
    doubleClick ({ 400.0f, 40.0f }); // body: nothing
    EXPECT_FALSE (view.isZoomed());
    doubleClick ({ xOf (barTime (40)) + 4.0f, 5.0f }); // near the playhead: nothing
    EXPECT_FALSE (view.isZoomed());
    doubleClick ({ 400.0f, 5.0f });
    EXPECT_TRUE (view.isZoomedToLoopMode());
    doubleClick (view.getLoopStartChipArea().getCentre()); // on a chip: nothing
    EXPECT_TRUE (view.isZoomed());
    doubleClick ({ 400.0f, 5.0f });
    EXPECT_FALSE (view.isZoomed());

    // Zoomed without a loop: back to the whole song.
    view.setLoop (false, 0.0, 0.0);
    view.setVisibleRange (50.0, 30.0);
    paintOnce();
    doubleClick ({ 400.0f, 5.0f });
    EXPECT_FALSE (view.isZoomed());
}

TEST_F (WaveformTest, RightClickWithTakesOpensOnlyTheTakeMenu)
{
    loadSong (100.0);
    int menus = 0;
    view.onTakeMenu = [&] { ++menus; };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const juce::Point<float> at { 300.0f, 40.0f };
    view.setTakeRanges ({ { 10.0, 30.0 } });
    // 300 px is 35.2 s, outside the take from 10 to 30 s: the menu needs takes in the song, not
    // one under the pointer.
    press (at, right);
    release (at);
    // One call for press and release together, and no seek from the release.
    EXPECT_EQ (menus, 1);
    EXPECT_TRUE (seeks.empty());

    // Without takes a right click is a click.
    view.setTakeRanges ({});
    press (at, right);
    release (at);
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (seeks.size(), 1u);
}

TEST_F (WaveformTest, TooltipsByZone)
{
    EXPECT_TRUE (view.getTooltipAt ({ 10.0f, 10.0f }).isEmpty());
    loadSong();
    view.setLoop (true, barTime (5), barTime (9));
    paintOnce();
    const auto w = (float) ks::test::viewWidth, h = (float) ks::test::viewHeight;
    const auto dot = ks::kDotSeparator;
    EXPECT_EQ (view.getTooltipAt (view.getZoomChipArea().getCentre()), "Zoom into the loop" + dot + "or double-click the ruler");
    EXPECT_EQ (view.getTooltipAt ({ w - 10.0f, h - 8.0f }), "Zoom in" + dot + "pinch or [Ctrl] + scroll");
    EXPECT_EQ (view.getTooltipAt ({ w - 40.0f, h - 8.0f }), "Zoom out");
    EXPECT_EQ (view.getTooltipAt ({ 400.0f, 40.0f }), "");
    view.setZoomedToLoop (true);
    paintOnce();
    EXPECT_EQ (view.getTooltipAt (view.getZoomChipArea().getCentre()), "Whole song");
    EXPECT_EQ (view.getTooltipAt ({ 100.0f, h - 6.0f }), "Drag to scroll through the song");
    // A bare press counts as a drag here, though the pointer has not moved.
    press ({ 400.0f, 40.0f });
    EXPECT_EQ (view.getTooltipAt (view.getZoomChipArea().getCentre()), ""); // not during a drag
    release ({ 400.0f, 40.0f });
    view.setShowTooltips (false);
    EXPECT_EQ (view.getTooltipAt (view.getZoomChipArea().getCentre()), "");
}

TEST_F (WaveformTest, DragBoxSaysWhatMovesAndHowItSnaps)
{
    loadSong (100.0);
    const auto dot = ks::kDotSeparator;
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x93 "));
    EXPECT_EQ (view.getDragBoxText().first, "");

    // The loop start dragged to bar 11, then with Shift to its second beat.
    view.setLoop (true, barTime (10), barTime (14));
    paintOnce();
    press ({ xOf (barTime (10)), 40.0f });
    drag ({ xOf (barTime (11)), 40.0f });
    // The start moves from 18 to 20 s while the end stays at 26 s, which leaves 6 s or three bars.
    EXPECT_EQ (view.getDragBoxText().first, "LOOP START  bar 11" + dot + "3 BARS");
    // The text before the second dot already ends in a space, so the separator's leading blanks
    // are trimmed.
    EXPECT_EQ (view.getDragBoxText().second, "snaps to bars" + dot + "Shift beats " + dot.trimStart() + "Alt free");
    // Shift is pressed in mid-drag and takes effect with the next move: 20.5 to 26 s is 11 beats.
    drag ({ xOf (barTime (11) + beat), 40.0f }, shift);
    EXPECT_EQ (view.getDragBoxText().first, "LOOP START  11.2" + dot + "2 BARS + 3 BEATS");
    EXPECT_EQ (view.getDragBoxText().second, "snaps to beats (Shift)");
    release ({ xOf (barTime (11) + beat), 40.0f });
    EXPECT_EQ (view.getDragBoxText().first, "");

    // The end with Alt: free, with the clock.
    view.setLoop (true, barTime (10), barTime (14));
    paintOnce();
    press ({ xOf (barTime (14)), 40.0f }, alt);
    drag ({ xOf (barTime (13) + 0.3), 40.0f }, alt);
    // The free end comes from a float pixel, so the expected text is built from the reported value
    // instead of written out.
    const auto end = loops.back().second;
    EXPECT_EQ (view.getDragBoxText().first,
               "LOOP END  " + ks::formatBarBeatLabel (*makeTestGrid (100.0), end, 0.0, false) + dot
                   + ks::formatClockLabel (end, true) + dot + ks::formatLoopLength (makeTestGrid (100.0).get(), barTime (10), end).text);
    EXPECT_EQ (view.getDragBoxText().second, "free (Alt)");
    release ({ xOf (barTime (13) + 0.3), 40.0f });

    // A new loop over bars 5 to 8.
    view.setLoop (false, 0.0, 0.0);
    paintOnce();
    press ({ xOf (barTime (5) + 0.2), 40.0f });
    drag ({ xOf (barTime (9) - 0.2), 40.0f });
    // The pointer goes from 8.2 to 15.8 s, which snaps to 8 and 16 s. An end on the downbeat of
    // bar 9 is named by bar 8.
    EXPECT_EQ (view.getDragBoxText().first, "LOOP  5" + dash + "8" + dot + "4 BARS");
    release ({ xOf (barTime (9) - 0.2), 40.0f });

    // The playhead.
    view.setPlayhead (48.2);
    paintOnce();
    press ({ xOf (48.2), 40.0f });
    // This is the pixel that was pressed: a grabbed playhead shows its box without moving 4 px
    // first. 48.2 s is 0.4 beat into bar 25, so it reads 25.1 and is not snapped.
    drag ({ xOf (barTime (25) + 0.2), 40.0f });
    EXPECT_EQ (view.getDragBoxText().first, "PLAYHEAD  25.1" + dot + ks::formatClockLabel (view.getDragPlayheadTime(), true));
    EXPECT_EQ (view.getDragBoxText().second, "jumps there on release");
    release ({ xOf (barTime (25) + 0.2), 40.0f });

    // Without tempo: clock times, seconds and "no tempo: free".
    view.setBeatGrid (nullptr);
    view.setLoop (true, 20.0, 26.0);
    paintOnce();
    press ({ xOf (20.0), 40.0f });
    // One pixel is about 0.12 s and is enough, as an edge drag has no 4-px threshold; the loop
    // left is about 5.9 s.
    drag ({ xOf (20.0) + 1.0f, 40.0f });
    const auto start = loops.back().first;
    EXPECT_EQ (view.getDragBoxText().first,
               "LOOP START  " + ks::formatClockLabel (start, true) + dot + juce::String (26.0 - start, 1) + " s");
    EXPECT_EQ (view.getDragBoxText().second, "no tempo: free");
    release ({ xOf (20.0) + 1.0f, 40.0f });
}
