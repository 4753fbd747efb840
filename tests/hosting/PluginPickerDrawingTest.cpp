// Where the picker's panel sits and how its panel and rows are drawn, with pictures at zoom 1.25 and 2.0
// written under the build tree for a person to look at.

#include "PickerSupport.h"

#include "ui/look/Palette.h"

#include <cmath>

namespace
{
using ks::PluginPicker;
using ks::test::effect;
using ks::test::idOf;
using ks::test::rowTexts;
using ks::test::withBuiltins;

constexpr std::uint32_t gold = 0xffe7c08a, warning = 0xffe07a52, starHint = 0xff6b6156;

juce::Colour at (const juce::Image& image, float x, float y, float zoom)
{
    return image.getPixelAt ((int) std::floor (x * zoom), (int) std::floor (y * zoom));
}

::testing::AssertionResult near (juce::Colour actual, std::uint32_t expected, int tolerance = 4)
{
    const juce::Colour e (expected);
    if (std::abs (actual.getRed() - e.getRed()) <= tolerance && std::abs (actual.getGreen() - e.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - e.getBlue()) <= tolerance && actual.getAlpha() >= 250)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " expected " << e.toDisplayString (true);
}

// Pixels of an area near a colour: text of that colour is there.
int countNear (const juce::Image& image, juce::Rectangle<int> area, std::uint32_t argb, int tolerance = 24)
{
    const juce::Colour target (argb);
    auto n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - target.getRed()) + std::abs (c.getGreen() - target.getGreen())
                    + std::abs (c.getBlue() - target.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

int countDiffering (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    auto n = 0;
    area = area.getIntersection (a.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

class PickerDrawing : public ks::test::PickerTest
{
protected:
    // One row painted on the panel colour, as the list paints it, at zoom 2.
    juce::Image paintRow (int row, bool selected, bool hovered, int width = 272)
    {
        juce::Image image (juce::Image::RGB, width * 2, PluginPicker::rowHeight * 2, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (ks::Palette::inkDeep));
        g.addTransform (juce::AffineTransform::scale (2.0f));
        picker->hoveredRow = hovered ? row : -1;
        picker->paintListBoxItem (row, g, width, PluginPicker::rowHeight, selected);
        picker->hoveredRow = -1;
        return image;
    }

    // An area of a row in design pixels, as image pixels at zoom 2.
    static juce::Rectangle<int> rowArea (int x, int y, int w, int h) { return { x * 2, y * 2, w * 2, h * 2 }; }
};

TEST_F (PickerDrawing, PanelOpensBesideTheSlotCardAndKeepsItsMargins)
{
    struct Case
    {
        juce::Rectangle<int> anchor;
        int width, height;
        juce::Point<int> panel;
    };
    const Case cases[] = {
        { { 226, 276, 132, 186 }, 920, 552, { 216, 124 } }, // the second slot: limited by the bottom
        { { 226, 60, 132, 186 }, 920, 552, { 216, 30 } },   // 10 left of and 30 above the card
        { { 15, 276, 132, 186 }, 920, 552, { 12, 124 } },   // near the left edge
        { { 21, 276, 132, 186 }, 920, 552, { 12, 124 } },
        { { 800, 100, 132, 186 }, 920, 552, { 608, 70 } },  // near the right edge
        { { 226, 20, 132, 186 }, 920, 552, { 216, 8 } },    // near the top
        { { 226, 540, 132, 186 }, 920, 552, { 216, 124 } }, // near the bottom: at most Q - 428
        { { 226, 276, 132, 186 }, 250, 300, { 12, 8 } },    // a host smaller than the panel
    };
    for (const auto& c : cases)
    {
        host.setSize (c.width, c.height);
        auto& p = open (withBuiltins ({}), nullptr, c.anchor);
        ASSERT_EQ (p.getBounds(), host.getLocalBounds());
        const auto x = c.panel.x, y = c.panel.y;
        EXPECT_EQ (p.panelBounds, juce::Rectangle<int> (x, y, 300, 420)) << c.anchor.toString();
        EXPECT_EQ (p.searchBox.getBounds(), juce::Rectangle<int> (x + 10, y + 30, 280, 28));
        EXPECT_EQ (p.list.getBounds(), juce::Rectangle<int> (x + 10, y + 64, 280, 312));
        EXPECT_EQ (p.rescanButton.getBounds(), juce::Rectangle<int> (x + 10, y + 385, 118, 24));
    }
}

TEST_F (PickerDrawing, StatusLineCountsEffectsUnlessAScanIsReported)
{
    std::vector<juce::PluginDescription> effects;
    for (int i = 0; i < 35; ++i)
        effects.push_back (effect ("E" + juce::String (i), "Acme"));
    auto& p = open (withBuiltins (effects));
    EXPECT_EQ (p.getStatusLine(), "37 effects");

    const auto status = [&] {
        const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 2.0f);
        const auto b = p.rescanButton.getBounds();
        return countNear (image, { (b.getRight() + 8) * 2, b.getY() * 2, (p.panelBounds.getRight() - 10 - b.getRight() - 8) * 2,
                                   b.getHeight() * 2 },
                          ks::Palette::dust, 30);
    };
    const auto counted = status();
    EXPECT_GT (counted, 20);
    p.setStatusText (juce::String::fromUTF8 ("Scanning plugins \xc2\xb7 KsGain \xc2\xb7 2 of 9"));
    EXPECT_EQ (p.getStatusLine(), juce::String::fromUTF8 ("Scanning plugins \xc2\xb7 KsGain \xc2\xb7 2 of 9"));
    EXPECT_GT (status(), counted * 2); // the longer text is drawn in its place
}

TEST_F (PickerDrawing, LongNameLeavesNoRoomForNoteOrSubtitle)
{
    const auto shortName = effect ("Crunchy", "Acme");
    const auto longName = effect ("An Extraordinarily Long Plugin Name That Never Fits", "Acme");
    state.favorites.addArray ({ idOf (shortName), idOf (longName) });
    state.open.add ("Acme");
    auto& p = open (withBuiltins ({ longName, shortName }));
    // Each is listed under FAVORITES with its subtitle, and in its open group without.
    const auto rows = rowTexts (p);
    const auto longFav = rows.indexOf (longName.name + " / sub"), longGroup = rows.indexOf (longName.name);
    const auto shortFav = rows.indexOf ("Crunchy / sub"), shortGroup = rows.indexOf ("Crunchy");
    ASSERT_TRUE (longFav > 0 && longGroup > 0 && shortFav > 0 && shortGroup > 0) << rows.joinIntoString ("|");

    // The short name: subtitle and note each add text after the name.
    EXPECT_GT (countDiffering (paintRow (shortFav, false, false), paintRow (shortGroup, false, false), rowArea (60, 0, 150, 24)), 30);
    const auto plain = paintRow (shortGroup, false, false);
    state.addCrash (idOf (shortName), juce::Time::getCurrentTime());
    state.addCrash (idOf (longName), juce::Time::getCurrentTime());
    const auto noted = paintRow (shortGroup, false, false);
    EXPECT_GT (countNear (noted, rowArea (60, 0, 150, 24), warning, 40), 10);
    EXPECT_EQ (countNear (plain, rowArea (60, 0, 150, 24), warning, 40), 0);

    // The long name: the shortened name, the tag and the star, nothing else.
    const auto longNoted = paintRow (longFav, false, false);
    state.crashes.clear();
    EXPECT_EQ (countDiffering (longNoted, paintRow (longGroup, false, false), rowArea (0, 0, 272, 24)), 0);
    EXPECT_EQ (countNear (longNoted, rowArea (0, 0, 272, 24), warning, 40), 0);
    EXPECT_GT (countNear (longNoted, rowArea (248, 0, 24, 24), gold, 40), 20); // the star
}

TEST_F (PickerDrawing, BuiltinRowShowsDescriptionAndCategoryButNoStar)
{
    const auto hosted = effect ("Crunchy", "Acme");
    state.open.add ("Acme");
    auto& p = open (withBuiltins ({ hosted }));
    const auto builtin = rowTexts (p).indexOf ("Tovarin / sub"), other = rowTexts (p).indexOf ("Crunchy");
    const auto starBox = rowArea (250, 4, 18, 16);
    const auto tint = paintRow (builtin, false, true).getPixelAt (230 * 2, 3 * 2);

    const auto hoveredBuiltin = paintRow (builtin, false, true);
    auto starPixels = 0;
    for (int y = starBox.getY(); y < starBox.getBottom(); ++y)
        for (int x = starBox.getX(); x < starBox.getRight(); ++x)
            starPixels += hoveredBuiltin.getPixelAt (x, y) != tint ? 1 : 0;
    EXPECT_EQ (starPixels, 0);

    // The hosted effect gets the star hint while hovered, and nothing when not.
    EXPECT_GT (countNear (paintRow (other, false, true), starBox, starHint, 12), 20);
    EXPECT_EQ (countNear (paintRow (other, false, false), starBox, starHint, 12), 0);

    // The description as subtitle and "AMP" as tag, in muted; selected, in the text colour.
    const auto name = 16 + (int) std::ceil (ks::makeFont (13.5f, false).getStringWidthFloat ("Tovarin")) + 2;
    const auto subtitle = rowArea (name + 22, 0, 272 - 58 - name - 22, 24), tag = rowArea (272 - 64, 0, 40, 24);
    const auto plain = paintRow (builtin, false, false);
    EXPECT_GT (countNear (plain, subtitle, ks::Palette::dust, 30), 40);
    EXPECT_GT (countNear (plain, tag, ks::Palette::dust, 30), 20);
    const auto selected = paintRow (builtin, true, false);
    EXPECT_TRUE (near (selected.getPixelAt (5 * 2, 12 * 2), ks::Palette::orange));
    EXPECT_GT (countNear (selected, tag, ks::Palette::paper, 30), 20);
    EXPECT_EQ (countNear (selected, tag, ks::Palette::dust, 12), 0);
}

TEST_F (PickerDrawing, HeadersGoldForFavouritesTrianglesOnlyWhenCollapsible)
{
    const auto hosted = effect ("Crunchy", "Acme");
    state.favorites.add (idOf (hosted));
    state.recent.add (idOf (hosted));
    auto& p = open (withBuiltins ({ hosted }));
    const auto rows = rowTexts (p);
    const auto builtin = rows.indexOf ("# BUILT-IN"), favourites = rows.indexOf (juce::String::fromUTF8 ("# \xe2\x98\x85 FAVORITES"));
    const auto recent = rows.indexOf ("# RECENT CLEAR"), group = rows.indexOf ("# ACME (1)");
    ASSERT_TRUE (builtin >= 0 && favourites > 0 && recent > 0 && group > 0) << rows.joinIntoString ("|");

    const auto title = rowArea (0, 0, 120, 22);
    EXPECT_GT (countNear (paintRow (favourites, false, false), title, gold, 30), 30);
    for (const auto row : { builtin, recent, group })
    {
        EXPECT_EQ (countNear (paintRow (row, false, false), title, gold, 30), 0) << rows[row];
        EXPECT_GT (countNear (paintRow (row, false, false), title, ks::Palette::dust, 30), 30) << rows[row];
    }

    // Triangle, count and hover tint only for the maker's group; a selected header shows nothing.
    // The group's triangle stands at 6..13 above the text's baseline, its title from x 18; another
    // header's title starts at x 6 and reaches down to the baseline there.
    const auto triangle = rowArea (7, 10, 5, 6), belowTriangle = rowArea (6, 18, 10, 3);
    EXPECT_GT (countNear (paintRow (group, false, false), triangle, ks::Palette::dust, 30), 20);
    EXPECT_EQ (countNear (paintRow (group, false, false), belowTriangle, ks::Palette::dust, 60), 0);
    EXPECT_GT (countNear (paintRow (builtin, false, false), belowTriangle, ks::Palette::dust, 60), 3);
    EXPECT_GT (countDiffering (paintRow (group, false, true), paintRow (group, false, false), rowArea (0, 0, 272, 24)), 1000);
    EXPECT_EQ (countDiffering (paintRow (builtin, false, true), paintRow (builtin, false, false), rowArea (0, 0, 272, 24)), 0);
    EXPECT_EQ (countDiffering (paintRow (group, true, false), paintRow (group, false, false), rowArea (0, 0, 272, 24)), 0);

    // CLEAR turns to the text colour under the mouse.
    const auto clear = rowArea (272 - 56, 0, 50, 22);
    EXPECT_EQ (countNear (paintRow (recent, false, false), clear, ks::Palette::paper, 20), 0);
    EXPECT_GT (countNear (paintRow (recent, false, true), clear, ks::Palette::paper, 20), 20);
}

TEST_F (PickerDrawing, PicturesAtBothZoomsWithProbes)
{
    std::vector<juce::PluginDescription> effects;
    for (const auto& [name, maker] : std::vector<std::pair<const char*, const char*>> {
             { "Comp Delay", "Acme" }, { "Echo Chamber", "Acme" },
             { "Shimmer Reverb With A Name Far Too Long For Its Row", "Acme" }, { "Plate", "Compton Audio" },
             { "Spring", "Compton Audio" }, { "Fuzz", "Fuzzwerk" }, { "Octave", "Fuzzwerk" }, { "KsGain", "Kestrolin Tests" }, { "KsMono", "Kestrolin Tests" },
             { "Tremolo", "Zeta" }, { "Wah", "Zeta" } })
        effects.push_back (effect (name, maker));
    const auto all = withBuiltins (effects);
    state.favorites.add (idOf (all[3]));                     // Echo Chamber
    state.recent = { idOf (all[5]), idOf (all[0]) };          // Plate, Tovarin
    state.open = { "Acme" };
    state.addCrash (idOf (all[2]), juce::Time::getCurrentTime()); // Comp Delay
    auto& p = open (all, &all[3]);                            // the slot holds Echo Chamber
    EXPECT_EQ (p.list.getSelectedRow(), rowTexts (p).indexOf ("Echo Chamber / sub"));
    p.list.selectRow (rowTexts (p).indexOf ("Plate / sub"));
    ASSERT_GE (p.getNumRows(), 13);

    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("picker-pictures");
    folder.createDirectory();
    for (const auto zoom : { 1.25f, 2.0f })
    {
        const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, zoom);
        const auto file = folder.getChildFile ("picker-" + juce::String (zoom, 2) + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        const auto panel = p.panelBounds.toFloat();
        const auto list = p.list.getBounds().toFloat();
        const auto rowTop = [&] (const juce::String& text) {
            return list.getY() + (float) (rowTexts (p).indexOf (text) * PluginPicker::rowHeight - p.list.getViewport()->getViewPositionY());
        };
        // The panel's fill in its right margin beside the title.
        EXPECT_TRUE (near (at (image, panel.getRight() - 8.0f, panel.getY() + 16.0f, zoom), ks::Palette::inkDeep)) << zoom;
        // The selected row's accent 3 px inside its left edge.
        EXPECT_TRUE (near (at (image, list.getX() + 5.0f, rowTop ("Plate / sub") + 12.0f, zoom), ks::Palette::orange)) << zoom;
        // The gold dot of the slot's current plug-in.
        EXPECT_TRUE (near (at (image, list.getX() + 8.5f, rowTop ("Echo Chamber") + 12.0f, zoom), gold, 10)) << zoom;
        // The host's background outside the panel and its shadow.
        for (const auto& pt : { juce::Point<float> (20.0f, 20.0f), juce::Point<float> (900.0f, 540.0f),
                                juce::Point<float> (panel.getX() - 10.0f, panel.getCentreY()),
                                juce::Point<float> (panel.getRight() + 10.0f, panel.getY() + 10.0f) })
            EXPECT_TRUE (near (at (image, pt.x, pt.y, zoom), ks::Palette::windowBackground, 1)) << zoom << " " << pt.toString();
        // The crash note in the warning colour, the title and the status line in muted.
        EXPECT_GT (countNear (image, (juce::Rectangle<float> (list.getX(), rowTop ("Comp Delay"), list.getWidth(), 24.0f) * zoom).toNearestInt(),
                              warning, 40),
                   10);
        EXPECT_GT (countNear (image, (juce::Rectangle<float> (panel.getX() + 14.0f, panel.getY() + 8.0f, 120.0f, 16.0f) * zoom).toNearestInt(),
                              ks::Palette::dust, 30),
                   20);
    }
}
} // namespace
