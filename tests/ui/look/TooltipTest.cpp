/*
 * Checks how a tooltip's markup text becomes a row of segments, how wide those segments make the
 * box, and which colours end up in its pixels. The parser turns square brackets into key caps and
 * the first middle dot into the start of a secondary part. The bounds and the drawing both rest on
 * the segment widths, so the drawing test walks the image by adding up the same widths. The parser
 * cases need no fixture, while the layout and paint tests use the look held by theirs.
 */
#include "LookTestSupport.h"

#include "ui/look/Palette.h"
#include "ui/look/TooltipMarkup.h"

#include <cmath>

namespace
{
using ks::TooltipSegment;

// Middle dots lie outside ASCII, so the bytes are marked as UTF-8 here instead of going through
// the plain char pointer constructor.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Flattens the segments into one comparable string: brackets for a key cap, quotes for text, then
// 1 for primary or 2 for secondary. "Snap [Shift]" gives 'Snap '1 [Shift]1 with a space after each
// digit.
std::string describe (const std::vector<TooltipSegment>& segments)
{
    juce::String out;
    for (const auto& s : segments)
        out << (s.isKey ? "[" : "'") << s.text << (s.isKey ? "]" : "'") << (s.secondary ? "2 " : "1 ");
    return out.toStdString();
}

TEST (TooltipMarkup, SplitsPrimarySecondaryAndKeyCaps)
{
    // The rows fix the edge cases: an unclosed bracket stays text, an empty pair is still a key
    // cap, a second middle dot is ordinary text, and an empty tip gives no segments. The secondary
    // part starts with three spaces in place of the dot and the spaces around it.
    const struct
    {
        const char* tip;
        const char* segments;
    } cases[] = {
        { "Snap [Shift]", "'Snap '1 [Shift]1 " },
        { "Right-click for more \xc2\xb7 open, bypass", "'Right-click for more'1 '   open, bypass'2 " },
        { "Drag [Shift] \xc2\xb7 fine [Alt] snap", "'Drag '1 [Shift]1 '   fine '2 [Alt]2 ' snap'2 " },
        { "a \xc2\xb7 b \xc2\xb7 c", "'a'1 '   b \xc2\xb7 c'2 " },
        { "open [Shift", "'open [Shift'1 " },
        { "] then [x]", "'] then '1 [x]1 " },
        { "[]", "[]1 " },
        { "[Ctrl][Z]", "[Ctrl]1 [Z]1 " },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (ks::parseTooltipMarkup (utf8 (c.tip))), utf8 (c.segments).toStdString()) << c.tip;
}

class TooltipLook : public ks::test::LookTest
{
};

TEST_F (TooltipLook, SegmentWidthsAndBounds)
{
    // The expected widths are measured with the fonts rather than written as numbers. A key cap
    // adds 16 to its text, so one with no text is still 16 wide.
    const auto plain = ks::makeFont (12.5f, false).getStringWidthFloat ("Snap ");
    const auto key = ks::makeFont (11.0f, true).getStringWidthFloat ("Shift");
    EXPECT_FLOAT_EQ ((TooltipSegment { "Snap ", false, false }.getWidth()), plain);
    EXPECT_FLOAT_EQ ((TooltipSegment { "Shift", true, false }.getWidth()), key + 16.0f);
    EXPECT_FLOAT_EQ ((TooltipSegment { "", true, true }.getWidth()), 16.0f);

    const auto bounds = look.getTooltipBounds ("Snap [Shift]", { 100, 200 }, { 0, 0, 1000, 800 });
    // The box starts 12 right of and 18 below the pointer at (100, 200). Its width is the segments
    // plus 20, rounded up so that the text is not cut.
    EXPECT_EQ (bounds, juce::Rectangle<int> (112, 218, (int) std::ceil (20.0f + plain + key + 16.0f), 26));

    // Near the corner of the parent area the box is moved inside it.
    const auto moved = look.getTooltipBounds ("Snap [Shift]", { 990, 790 }, { 0, 0, 1000, 800 });
    // Unmoved, the box would start at (1002, 808), outside the parent. It is pushed back until it
    // touches both edges and keeps its width.
    EXPECT_EQ (moved.getRight(), 1000);
    EXPECT_EQ (moved.getBottom(), 800);
    EXPECT_EQ (moved.getWidth(), bounds.getWidth());

    // Tips with a line break keep the framework's layout.
    const juce::String multi ("First line\nsecond [line]");
    juce::LookAndFeel_V4 stock;
    EXPECT_EQ (look.getTooltipBounds (multi, { 100, 200 }, { 0, 0, 1000, 800 }),
               stock.getTooltipBounds (multi, { 100, 200 }, { 0, 0, 1000, 800 }));
}

TEST_F (TooltipLook, DrawsKeyCapsAndTheDimmerSecondaryPart)
{
    const juce::String tip (utf8 ("Loop [L] \xc2\xb7 drag [Alt]"));
    const auto segments = ks::parseTooltipMarkup (tip);
    // The four segments are "Loop ", the L cap, "   drag " and the Alt cap, so both kinds occur in
    // both parts.
    ASSERT_EQ (segments.size(), 4u);
    const auto w = ks::getTooltipWidth (tip);
    const auto image = ks::test::paintImage (w, 26, [&] (juce::Graphics& g) { look.drawTooltip (g, tip, w, 26); });

    // This pixel lies left of the first segment, which starts at x = 10, so it shows the bare
    // background.
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 3, 0xf726231f));
    auto x = 10.0f;
    for (const auto& s : segments)
    {
        const auto sw = s.getWidth();
        if (s.isKey)
        {
            // Face above the lip: paper (primary) or darkened sand (secondary) just inside the cap's edge.
            EXPECT_TRUE (ks::test::pixelNear (image, (int) (x + 4.0f), 8, s.secondary ? 0xffaba28cu : ks::Palette::paper))
                << s.text;
            // The lip shows one pixel below the face.
            EXPECT_TRUE (ks::test::pixelNear (image, (int) (x + sw / 2.0f), 21, s.secondary ? ks::Palette::dust : ks::Palette::cream))
                << s.text;
            // Smoothed glyph edges blend with the face, so pixels near the ink colour are counted
            // instead of testing one point. The area ends above row 21, where the lip is.
            EXPECT_GT (ks::test::countPixelsNear (image, juce::Rectangle<float> (x + 2.0f, 5.0f, sw - 4.0f, 16.0f).toNearestInt(),
                                                  ks::Palette::ink, 50),
                       3)
                << s.text;
        }
        else
        {
            EXPECT_GT (ks::test::countPixelsNear (image, juce::Rectangle<float> (x, 0.0f, sw, 26.0f).toNearestInt(),
                                                  s.secondary ? ks::Palette::dust : ks::Palette::paper, 30),
                       5)
                << s.text;
        }
        // The next segment starts where this one ends; a width that differs from the drawn one
        // would shift the later checks off their targets.
        x += sw;
    }
}
} // namespace
