// Pictures of the song strip in its states at zoom 1.25 and 2.0, written under the build tree for a person
// to look at, and pixel probes of its colours.

#include "WaveformSupport.h"

#include "ui/look/Colours.h"
#include "ui/look/Palette.h"

namespace
{
using namespace ks::Palette;
using ks::test::makeTestGrid;
using ks::test::makeTestSong;

constexpr double bar = 2.0;
double barTime (int n) { return (n - 1) * bar; }

class WaveformPaintTest : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        view.setSize (ks::test::viewWidth, ks::test::viewHeight);
        view.onLoopChange = [this] (double s, double e) { view.setLoop (true, s, e); };
    }

    void loadSong (double seconds = 300.0)
    {
        view.setSong (makeTestSong (seconds));
        view.setBeatGrid (makeTestGrid (seconds));
    }

    juce::Image picture (float scale = 1.0f) { return ks::test::snapshot (view, scale); }

    ks::Waveform view;
};

juce::Colour over (std::uint32_t below, juce::Colour above) { return juce::Colour (below).overlaidWith (above); }

// The states the pictures show; each sets the view up from fresh.
struct Scene
{
    const char* name;
    std::function<void (ks::Waveform&)> setUp;
};

void press (ks::Waveform& v, juce::Point<float> p)
{
    v.mouseDown (ks::test::mouseEvent (v, p, p, juce::ModifierKeys::leftButtonModifier));
}

void dragTo (ks::Waveform& v, juce::Point<float> from, juce::Point<float> to)
{
    v.mouseDrag (ks::test::mouseEvent (v, to, from, juce::ModifierKeys::leftButtonModifier));
}

std::vector<Scene> scenes()
{
    return {
        { "empty", [] (ks::Waveform&) {} },
        { "loading", [] (ks::Waveform& v) { v.setMessage ("LOADING  Sunday rehearsal.flac"); } },
        { "song", [] (ks::Waveform& v) {
             v.setSong (makeTestSong (300.0));
             v.setBeatGrid (makeTestGrid (300.0));
             v.setSongStart (3.1);
             v.setLoop (true, barTime (41), barTime (57));
             v.setPlayhead (100.0);
             v.setTakeRanges ({ { 20.0, 60.0 }, { 150.0, 170.0 } });
             v.setMarker (barTime (70), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6 BAR 70")));
         } },
        { "zoomed", [] (ks::Waveform& v) {
             v.setSong (makeTestSong (300.0));
             v.setBeatGrid (makeTestGrid (300.0));
             v.setLoop (true, barTime (21), barTime (23) + 1.5);
             v.setPlayhead (barTime (22));
             v.setZoomedToLoop (true);
         } },
        { "shortloop", [] (ks::Waveform& v) {
             v.setSong (makeTestSong (300.0));
             v.setBeatGrid (makeTestGrid (300.0));
             v.setLoop (true, barTime (9), barTime (13));
             v.setPlayhead (barTime (10));
         } },
        { "clock", [] (ks::Waveform& v) {
             v.setSong (makeTestSong (300.0));
             v.setLoop (true, 65.3, 90.0);
             v.setPlayhead (70.0);
             v.setVisibleRange (50.0, 60.0);
         } },
        { "countin", [] (ks::Waveform& v) {
             v.setSong (makeTestSong (300.0));
             v.setBeatGrid (makeTestGrid (300.0));
             v.setPlayhead (40.0);
             v.setCountIn (3, 4, true, false, "THEN BAR 21");
         } },
        { "preparing", [] (ks::Waveform& v) {
             v.setSong (makeTestSong (300.0));
             v.setBeatGrid (makeTestGrid (300.0));
             v.setBusyText ("PREPARING");
         } },
        { "dragstart", [] (ks::Waveform& v) {
             v.setSong (makeTestSong (300.0));
             v.setBeatGrid (makeTestGrid (300.0));
             v.onLoopChange = [&v] (double s, double e) { v.setLoop (true, s, e); };
             v.setLoop (true, barTime (21), barTime (29));
             v.setPlayhead (barTime (25));
             v.setZoomedToLoop (true);
             ks::test::snapshot (v);
             const juce::Point<float> from ((float) v.timeToX (barTime (21)), 40.0f);
             const juce::Point<float> to ((float) v.timeToX (barTime (22) + 0.4), 40.0f);
             press (v, from);
             dragTo (v, from, to);
         } },
    };
}
} // namespace

TEST_F (WaveformPaintTest, PicturesAtBothZooms)
{
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("waveform-gallery");
    folder.createDirectory();
    for (const auto& scene : scenes())
    {
        ks::Waveform v;
        v.setSize (ks::test::viewWidth, ks::test::viewHeight);
        scene.setUp (v);
        for (const auto zoom : { 1.25f, 2.0f })
        {
            const auto image = ks::test::snapshot (v, zoom);
            ASSERT_EQ (image.getWidth(), juce::roundToInt (ks::test::viewWidth * zoom));
            const auto file = folder.getChildFile (juce::String ("waveform-") + scene.name + "-" + juce::String (zoom, 2) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
        }
    }
}

TEST_F (WaveformPaintTest, BackgroundBarsAndPlayhead)
{
    loadSong (100.0);
    view.setPlayhead (50.0);
    const auto image = picture();
    const auto xp = juce::roundToInt (view.timeToX (50.0));
    EXPECT_TRUE (ks::test::pixelNear (image, 400, 14, sand));            // body above the bars
    EXPECT_TRUE (ks::test::pixelNear (image, 300, 41, teal));            // a played bar at the centre line
    EXPECT_TRUE (ks::test::pixelNear (image, 600, 41, khaki));           // one still to come
    EXPECT_TRUE (ks::test::pixelNear (image, xp, 30, teal));             // the playhead column
    EXPECT_TRUE (ks::test::pixelNear (image, xp - 1, 60, teal));
    EXPECT_TRUE (ks::test::pixelNear (image, 400, 5, lightOutline, 8));  // the ruler
    // The rounded outline leaves the corners clear.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (WaveformPaintTest, BothLoopChipsStayLegibleOnAShortLoopOfTheWholeSong)
{
    loadSong (300.0);
    // Bars are 2 s: four bars of a 300-s song are narrower than their two chips.
    struct Case { int first, last; bool outside; };
    for (const auto c : { Case { 9, 13, true }, Case { 1, 5, true }, Case { 146, 150, true }, Case { 41, 57, false } })
    {
        view.setLoop (true, barTime (c.first), barTime (c.last));
        const auto image = picture();
        const auto a = view.getLoopStartChipArea(), b = view.getLoopEndChipArea();
        EXPECT_FALSE (a.intersects (b)) << c.first;
        EXPECT_LE (a.getRight(), b.getX()) << c.first;
        EXPECT_GE (a.getX(), 0.0f) << c.first;
        EXPECT_LE (b.getRight(), (float) view.getWidth()) << c.first;
        const auto xs = (float) view.timeToX (barTime (c.first)), xe = (float) view.timeToX (barTime (c.last));
        if (c.outside)
        {
            // Before and after the loop as far as the edges let them be.
            EXPECT_TRUE (a.getRight() <= xs + 0.5f || a.getX() <= 0.0f) << c.first;
            EXPECT_TRUE (b.getX() >= xe - 0.5f || b.getRight() >= (float) view.getWidth()) << c.first;
        }
        else
        {
            EXPECT_NEAR (a.getX(), xs, 0.01f) << c.first;
            EXPECT_NEAR (b.getRight(), xe, 0.01f) << c.first;
        }
        // Each chip is drawn in the loop's teal, none covering the other.
        for (const auto& area : { a, b })
            EXPECT_GT (ks::test::countPixelsNear (image, area.toNearestInt().reduced (1, 2), teal, 3), 4) << c.first;
    }
}

TEST_F (WaveformPaintTest, LoopRegionIsTintedAndBarsOutsideDimmed)
{
    loadSong (100.0);
    view.setLoop (true, 40.0, 60.0);
    const auto image = picture();
    const juce::Rectangle<int> inside (juce::roundToInt (view.timeToX (42.0)), 13, 100, 4);
    const auto tint = over (sand, ks::colourOf (teal).withAlpha (0.13f));
    EXPECT_GT (ks::test::countPixelsNear (image, inside, tint.getARGB(), 3), 150);
    // Outside the loop no pixel has the tint; bars there are khaki at 0.42.
    EXPECT_EQ (ks::test::countPixelsNear (image, { 100, 13, 100, 4 }, tint.getARGB(), 2), 0);
    const auto dimmed = over (sand, ks::colourOf (khaki).withAlpha (0.42f));
    EXPECT_GT (ks::test::countPixelsNear (image, { 600, 38, 100, 6 }, dimmed.getARGB(), 3), 50);
    EXPECT_EQ (ks::test::countPixelsNear (image, { 600, 38, 100, 6 }, khaki, 3), 0);

    // Switched off: no tint, no dimming.
    view.setLoop (false, 40.0, 60.0);
    const auto off = picture();
    EXPECT_EQ (ks::test::countPixelsNear (off, inside, tint.getARGB(), 2), 0);
    EXPECT_GT (ks::test::countPixelsNear (off, { 600, 38, 100, 6 }, khaki, 3), 50);
}

TEST_F (WaveformPaintTest, CountInOverlayColours)
{
    loadSong (100.0);
    view.setCountIn (3, 4, true, false, "THEN BAR 5");
    const auto image = picture();
    EXPECT_TRUE (ks::test::pixelNear (image, 5, 14, over (sand, ks::colourOf (inkDeep).withAlpha (0.86f)).getARGB()));

    // Beats 1 and 2 teal, 3 paper, 4 muted: the colours found in each cell.
    const auto w = (float) ks::test::viewWidth;
    const auto cell = std::min ((w - 40.0f) / 4.0f, 74.0f);
    const auto x0 = w / 2.0f - cell * 2.0f;
    const auto cellArea = [&] (int i) { return juce::Rectangle<int> ((int) (x0 + cell * (float) i), 10, (int) cell, 50); };
    EXPECT_GT (ks::test::countPixelsNear (image, cellArea (0), teal, 10), 30);
    EXPECT_GT (ks::test::countPixelsNear (image, cellArea (1), teal, 10), 30);
    EXPECT_GT (ks::test::countPixelsNear (image, cellArea (2), paper, 10), 30);
    EXPECT_GT (ks::test::countPixelsNear (image, cellArea (3), muted, 10), 30);
    EXPECT_EQ (ks::test::countPixelsNear (image, cellArea (3), paper, 10), 0);

    // The pick-up draws the current beat in 0xffe7c08a.
    view.setCountIn (3, 4, true, true, "THEN BAR 5");
    EXPECT_GT (ks::test::countPixelsNear (picture(), cellArea (2), 0xffe7c08a, 10), 30);
}

TEST_F (WaveformPaintTest, CountInCellsForOneAndSixteenBeats)
{
    loadSong (100.0);
    const auto cellsWithInk = [&] (int beats) {
        view.setCountIn (1, beats, true, false, {});
        const auto image = picture();
        // Count the columns of text: runs of columns holding the numbers' colours.
        int runs = 0;
        bool inRun = false;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto n = ks::test::countPixelsNear (image, { x, 15, 1, 40 }, paper, 30)
                           + ks::test::countPixelsNear (image, { x, 15, 1, 40 }, muted, 12);
            if (n > 0 && ! inRun)
                ++runs;
            inRun = n > 0;
        }
        return runs;
    };
    EXPECT_EQ (cellsWithInk (1), 2);
    // Twelve cells; "10", "11" and "12" are two digits each, which may show as two runs.
    const auto sixteen = cellsWithInk (16);
    EXPECT_GE (sixteen, 12);
    EXPECT_LE (sixteen, 15);
}

TEST_F (WaveformPaintTest, LoopBadgeNeedsRoomAndGivesWayToTheDragBox)
{
    loadSong (300.0);
    view.setLoop (true, barTime (5), barTime (9)); // 8 s of 300 s: about 23 px
    picture();
    EXPECT_TRUE (view.getLoopBadgeArea().isEmpty());

    view.setLoop (true, barTime (21), barTime (36)); // 30 s: 85 px, 15 bars
    auto image = picture();
    const auto badge = view.getLoopBadgeArea();
    ASSERT_FALSE (badge.isEmpty());
    EXPECT_NEAR (badge.getY(), ks::test::viewHeight - 19.0f, 1e-4);
    EXPECT_GT (ks::test::countPixelsNear (image, badge.toNearestInt().reduced (3, 2), teal, 12), 20);

    // Two bars and three beats: the dark badge with 0xffd98a52 text.
    view.setLoop (true, barTime (21), barTime (21) + 11 * 0.5 + 20.0);
    image = picture();
    const auto odd = view.getLoopBadgeArea().toNearestInt();
    ASSERT_FALSE (odd.isEmpty());
    EXPECT_GT (ks::test::countPixelsNear (image, odd, 0xffd98a52, 30), 5);

    // While the loop start is dragged the box covers the badge and the badge goes.
    view.setLoop (true, barTime (21), barTime (21) + 38.0);
    picture();
    ASSERT_FALSE (view.getLoopBadgeArea().isEmpty());
    const juce::Point<float> from ((float) view.timeToX (barTime (21)), 40.0f);
    press (view, from);
    ASSERT_EQ (view.getMode(), 4);
    dragTo (view, from, from + juce::Point<float> (1.0f, 0.0f));
    picture();
    EXPECT_FALSE (view.getDragLabelArea().isEmpty());
    EXPECT_TRUE (view.getLoopBadgeArea().isEmpty());
}

TEST_F (WaveformPaintTest, SongStartTagOnlyAwayFromTheLoopStart)
{
    loadSong (300.0);
    const auto orangePixels = [&] (double songStart) {
        view.setSongStart (songStart);
        const auto x0 = juce::roundToInt (view.timeToX (songStart));
        return ks::test::countPixelsNear (picture(), { x0 + 3, 14, 31, 12 }, orange, 30);
    };
    const auto line = [&] (double songStart) {
        view.setSongStart (songStart);
        const auto x0 = juce::roundToInt (view.timeToX (songStart));
        return ks::test::countPixelsNear (picture(), { x0 - 1, 30, 2, 10 }, orange, 30);
    };
    EXPECT_GT (orangePixels (30.0), 10);
    EXPECT_GT (line (30.0), 10);
    EXPECT_EQ (line (0.04), 0);
    view.setLoop (true, 35.0, 60.0); // 14 px from the song start: no tag
    EXPECT_EQ (orangePixels (30.0), 0);
    EXPECT_GT (line (30.0), 10);
    view.setLoop (true, 50.0, 60.0); // 57 px away
    EXPECT_GT (orangePixels (30.0), 10);
}

TEST_F (WaveformPaintTest, BarsKeepAMinimumHeight)
{
    // A silent song still shows a line: 4 % of the body, 8 % in the overview strip.
    juce::AudioBuffer<float> silence (1, 4000 * 60);
    silence.clear();
    view.setSong (ks::makeSong (std::move (silence), 4000.0, juce::File(), 4000.0));
    view.setVisibleRange (10.0, 10.0);
    const auto image = picture();
    const auto hb = ks::test::viewHeight - 12;
    const auto half = 0.04f * (float) (hb - 12) * 0.44f; // about 0.8 px each side of the centre
    const auto cy = 12.0f + (float) (hb - 12) / 2.0f;
    EXPECT_GT (half, 0.5f);
    EXPECT_GT (ks::test::countPixelsDiffering (image, { 0, (int) cy - 1, 300, 2 }, juce::Colour (sand), 30), 100);
    EXPECT_EQ (ks::test::countPixelsDiffering (image, { 0, (int) cy - 4, 300, 2 }, juce::Colour (sand), 30), 0);
    EXPECT_GT (ks::test::countPixelsDiffering (image, { 0, hb + 5, 300, 2 }, juce::Colour (inkDeep), 30), 50);
}

TEST_F (WaveformPaintTest, GridWithBeatsAMicrosecondApartStillPaints)
{
    // A stored grid may hold beats this close: it passes as usable, and its bars extrapolate to tens of
    // millions over the song. Each paint must stay a paint, not a walk over all of them.
    ks::BeatGrid g;
    for (int i = 0; i < 16; ++i)
        g.beats.push_back (1.0 + i * 1.0e-6);
    g.update();
    ASSERT_TRUE (g.isUsable());
    loadSong (300.0);
    view.setBeatGrid (std::make_shared<const ks::BeatGrid> (g));
    view.setLoop (true, 60.0, 90.0);
    view.setPlayhead (70.0);
    for (int i = 0; i < 30; ++i)
        picture (2.0f);
    const auto image = picture();
    EXPECT_TRUE (ks::test::pixelNear (image, 600, 14, sand));
    EXPECT_FALSE (view.getLoopBadgeArea().isEmpty());

    // Zooming stops at two of its bars: 8 microseconds.
    view.zoomBy (1.0e-9, 70.0);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 8.0e-6, 1e-9);
    picture();
    view.setZoomedToLoop (true);
    picture (2.0f);
    EXPECT_TRUE (view.isZoomed());
}

TEST_F (WaveformPaintTest, NothingPokesOutOfTheRoundedCorners)
{
    // Everything drawn at both ends of the song and the strip's edges, zoomed in and not.
    loadSong (100.0);
    view.setSongStart (0.06);
    view.setLoop (true, 0.0, 100.0);
    view.setPlayhead (0.0);
    view.setTakeRanges ({ { 0.0, 100.0 } });
    view.setMarker (0.0, "BAR 1");
    for (const auto zoomIn : { false, true })
    {
        if (zoomIn)
            view.setVisibleRange (0.0, 10.0);
        for (const auto scale : { 1.0f, 1.25f, 2.0f })
        {
            const auto image = picture (scale);
            const auto w = image.getWidth() - 1, h = image.getHeight() - 1;
            for (const auto& p : { juce::Point<int> (0, 0), { w, 0 }, { 0, h }, { w, h } })
                EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString() << " at " << scale << (zoomIn ? " zoomed" : "");
        }
    }
}
