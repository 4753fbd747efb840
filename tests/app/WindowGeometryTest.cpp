#include <gtest/gtest.h>

#include <climits>

#include "app/WindowConstrainer.h"
#include "app/WindowPlacement.h"
#include "app/ZoomText.h"

TEST (ZoomText, ShowsZoomRelativeTo125)
{
    struct Case { double zoom; const char* text; };
    for (const auto& c : { Case { 1.25, "100 %" }, Case { 0.75, "60 %" }, Case { 2.0, "160 %" }, Case { 1.5, "120 %" },
                           Case { 1.7507, "140 %" }, Case { 0.9375, "75 %" } })
        EXPECT_EQ (ks::zoomPercentText (c.zoom), c.text) << c.zoom;
}

TEST (WindowPlacement, ZoomTooLargeForTheDisplayIsFitted)
{
    const juce::Rectangle<int> area (0, 0, 1920, 1040);
    const double fit = ks::fitZoomForArea (area);
    EXPECT_NEAR (fit, (1040 * 0.96 - 32) / 552, 1e-12);
    EXPECT_NEAR (fit, 1.7507, 1e-3);
    EXPECT_EQ (std::lrint (920 * fit), 1611);
    EXPECT_EQ (std::lrint (552 * fit), 966);

    // A small screen: the fit may be below the lowest zoom, which then wins.
    EXPECT_LT (ks::fitZoomForArea ({ 0, 0, 640, 400 }), ks::kMinZoom);
}

TEST (WindowPlacement, SavedFramePositionMustLieInTheArea)
{
    const juce::Rectangle<int> area (0, 0, 1920, 1040);
    struct Case { int x, y; bool fits; };
    for (const auto& c : { Case { 100, 100, true }, Case { 0, 32, true }, Case { 0, 0, true }, Case { 0, -1, false }, Case { -1, 100, false },
                           Case { 770, 350, true }, Case { 771, 350, false }, Case { 770, 351, false }, Case { 3000, 100, false } })
        EXPECT_EQ (ks::savedPositionFits ({ c.x, c.y }, 1150, 690, area), c.fits) << c.x << "," << c.y;

    // A second display to the right, with its own origin.
    EXPECT_TRUE (ks::savedPositionFits ({ 2000, 100 }, 1150, 690, { 1920, 0, 1920, 1080 }));
}

TEST (WindowPlacement, ExtremeSavedPositionsNeverOverflow)
{
    // A damaged settings file can hold any int; the sanitizer build aborts on an overflowing sum.
    const juce::Rectangle<int> area (0, 0, 1920, 1040);
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    for (const auto& p : { juce::Point<int> (INT_MIN, INT_MAX), juce::Point<int> (INT_MAX, INT_MIN),
                           juce::Point<int> (INT_MAX, INT_MAX), juce::Point<int> (INT_MIN, INT_MIN) })
    {
        EXPECT_FALSE (ks::savedPositionFits (p, 1150, 690, area));
        EXPECT_EQ (ks::displayForWindow (displays, p), displays.getPrimaryDisplay());
        EXPECT_LE (std::abs (ks::limitedPosition (p).x), ks::kMaxWindowCoordinate);
    }
}

TEST (WindowPlacement, CentringHalvesTowardZero)
{
    EXPECT_EQ (ks::centredPosition (1150, 690, { 0, 0, 1920, 1080 }), juce::Point<int> (385, 195));
    EXPECT_EQ (ks::centredPosition (1151, 691, { 0, 0, 1921, 1081 }), juce::Point<int> (385, 195));
    EXPECT_EQ (ks::centredPosition (1150, 690, { 1920, 24, 1280, 1000 }), juce::Point<int> (1920 + 65, 24 + 155));
    // A window larger than the area goes above and left of it.
    EXPECT_EQ (ks::centredPosition (1611, 966, { 0, 0, 1280, 720 }), juce::Point<int> (640 - 805, 360 - 483));
}

namespace
{
// The constrainer as a drag gives it bounds: frame included.
juce::Rectangle<int> drag (ks::WindowConstrainer& c, juce::Rectangle<int> previous, juce::Rectangle<int> proposed,
                           bool top, bool left, bool bottom, bool right)
{
    c.checkBounds (proposed, previous, { 0, 0, 4000, 4000 }, top, left, bottom, right);
    return proposed;
}
} // namespace

TEST (WindowConstrainer, KeepsFiveToThreeWithinTheWidthLimits)
{
    ks::WindowConstrainer c;
    c.frame = { 30, 8, 8, 8 };
    const juce::Rectangle<int> previous (100, 100, 8 + 1150 + 8, 30 + 690 + 8);

    // Only the bottom edge: the width follows the height (content 1000 x 600).
    auto r = drag (c, previous, previous.withHeight (30 + 600 + 8), false, false, true, false);
    EXPECT_EQ (r, juce::Rectangle<int> (100, 100, 16 + 1000, 38 + 600));

    // The right edge: the height follows the width.
    r = drag (c, previous, previous.withWidth (16 + 920), false, false, false, true);
    EXPECT_EQ (r, juce::Rectangle<int> (100, 100, 16 + 920, 38 + 552));

    // Too small and too large are limited to 690 and 1840 content pixels.
    r = drag (c, previous, previous.withWidth (16 + 300), false, false, false, true);
    EXPECT_EQ (r.getWidth(), 16 + 690);
    EXPECT_EQ (r.getHeight(), 38 + 414);
    r = drag (c, previous, previous.withSize (16 + 3000, 38 + 3000), false, false, true, true);
    EXPECT_EQ (r.getWidth(), 16 + 1840);
    EXPECT_EQ (r.getHeight(), 38 + 1104);
}

TEST (WindowConstrainer, DraggingLeftOrTopKeepsTheOppositeEdge)
{
    ks::WindowConstrainer c;
    const juce::Rectangle<int> previous (500, 300, 1150, 690);

    auto proposed = previous.withLeft (600);  // narrower from the left
    auto r = drag (c, previous, proposed, false, true, false, false);
    EXPECT_EQ (r.getRight(), previous.getRight());
    EXPECT_EQ (r.getWidth(), 1050);
    EXPECT_EQ (r.getHeight(), 630);
    EXPECT_EQ (r.getY(), 300);

    proposed = previous.withTop (200);  // taller from the top
    r = drag (c, previous, proposed, true, false, false, false);
    EXPECT_EQ (r.getBottom(), previous.getBottom());
    EXPECT_EQ (r.getHeight(), 790);
    EXPECT_EQ (r.getWidth(), 1317);
    EXPECT_EQ (r.getX(), 500);
}

TEST (WindowConstrainer, ResizeEndRunsTheCallback)
{
    ks::WindowConstrainer c;
    c.resizeEnd();  // nothing set: nothing happens
    int calls = 0;
    c.onResizeEnd = [&] { ++calls; };
    c.resizeEnd();
    EXPECT_EQ (calls, 1);
}
