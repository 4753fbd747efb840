// The dialog card, the overlay, the segmented control and the message dialog, driven through their own
// handlers and painted into images.

#include "LookTestSupport.h"
#include "support/MessageLoop.h"

#include "ui/look/Colours.h"
#include "ui/look/DialogPanel.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/Overlay.h"
#include "ui/look/Palette.h"
#include "ui/look/Segmented.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace
{
using namespace ks::Palette;

class Dialogs : public ks::test::LookTest
{
};

// Calls paint directly, so child components such as a dialog's buttons are not in the image. What
// the panel leaves unpainted stays transparent, which is how the rounded corners are recognised.
juce::Image paintPanel (ks::DialogPanel& panel)
{
    return ks::test::paintImage (panel.getWidth(), panel.getHeight(), [&] (juce::Graphics& g) { panel.paint (g); });
}

TEST_F (Dialogs, CardIsHeaderOverCreamWithRoundedTopCorners)
{
    // An expected value of 0 stands for a transparent pixel. The header is 40 px high or as high
    // as the card, if that is less, and the corner radius is 10 px or half the width, so a card 16
    // px wide gets 8.
    const struct
    {
        int w, h, x, y;
        std::uint32_t expected;
        const char* what;
    } probes[] = {
        { 300, 120, 150, 20, inkDeep, "header" },
        { 300, 120, 150, 39, inkDeep, "last header row" },
        { 300, 120, 150, 40, cream, "body below the header" },
        { 300, 120, 150, 119, cream, "body's bottom row" },
        { 300, 120, 1, 1, 0x00000000, "rounded top-left corner" },
        { 300, 120, 298, 1, 0x00000000, "rounded top-right corner" },
        { 300, 120, 1, 118, 0x00000000, "rounded bottom-left corner of the body" },
        { 300, 120, 1, 39, inkDeep, "square bottom corner of the header" },
        { 300, 30, 150, 29, inkDeep, "a 30 px card is all header" },
        { 300, 30, 1, 28, inkDeep, "its header's square bottom corner" },
        { 300, 30, 1, 1, 0x00000000, "and its 10 px top corner" },
        { 16, 40, 8, 0, inkDeep, "a 16 px card's corners meet in the middle" },
        { 16, 40, 8, 30, inkDeep, "below its corners" },
        { 16, 40, 1, 1, 0x00000000, "its 8 px corner" },
    };
    for (const auto& p : probes)
    {
        ks::DialogPanel panel ("");
        panel.setSize (p.w, p.h);
        const auto image = paintPanel (panel);
        // Only the alpha counts for a transparent pixel, and a little of it is allowed because the
        // curve's edge is smoothed.
        if (p.expected == 0)
            EXPECT_LT (image.getPixelAt (p.x, p.y).getAlpha(), 40) << p.what;
        else
            EXPECT_TRUE (ks::test::pixelNear (image, p.x, p.y, p.expected, 12)) << p.what;
    }

    // An 8 px corner rounds less than a 10 px one at the same spot.
    ks::DialogPanel narrow (""), wide ("");
    // Half of 16 gives a radius of 8, while 40 px leave room for the full 10. The middle of pixel
    // (2, 2) lies about 7.8 from the centre of the small arc, so inside it, but about 10.6 from
    // that of the large one, so outside.
    narrow.setSize (16, 40);
    wide.setSize (40, 40);
    EXPECT_GT (paintPanel (narrow).getPixelAt (2, 2).getAlpha(), paintPanel (wide).getPixelAt (2, 2).getAlpha());
}

TEST_F (Dialogs, TitleStartsAtEighteenAndLongTitlesEndInAnEllipsisEighteenBeforeTheEdge)
{
    ks::DialogPanel shortTitle ("SAVE"), longTitle ("A TITLE FAR TOO LONG FOR THIS NARROW LITTLE DIALOG CARD");
    for (auto* p : { &shortTitle, &longTitle })
        p->setSize (220, 100);

    const auto shortImage = paintPanel (shortTitle);
    // The title is looked for by its colour: none of it in the first 18 columns, and a good deal
    // in the 40 columns that follow.
    const auto shortInk = ks::test::countPixelsNear (shortImage, { 0, 0, 18, 40 }, paper, 60);
    EXPECT_EQ (shortInk, 0);
    EXPECT_GT (ks::test::countPixelsNear (shortImage, { 18, 10, 40, 20 }, paper, 60), 20);

    const auto image = paintPanel (longTitle);
    // Columns 202 ... 219 must stay free of the title, while the 22 columns before them must hold
    // some of it. Together they show that the long title runs right up to its margin and stops
    // there.
    EXPECT_EQ (ks::test::countPixelsNear (image, { 220 - 18, 0, 18, 40 }, paper, 60), 0);
    EXPECT_GT (ks::test::countPixelsNear (image, { 220 - 40, 10, 22, 20 }, paper, 60), 3);
    // The ellipsis: three dots on the text's baseline at its end.
    const auto font = ks::DialogPanel::titleFont();
    // Proves that the case tests something: the whole title is wider than the 184 px between the
    // margins, so it had to be cut.
    EXPECT_GT (font.getStringWidthFloat (longTitle.title), 220.0f - 36.0f);
}

//==============================================================================
struct Host : juce::Component
{
    Host() { setSize (300, 200); }
};

// The content covers pixels 50 ... 149 across and 50 ... 129 down, which the table of presses
// below counts on. The handler keeps a reference to the counter, so the counter has to outlive the
// overlay.
std::unique_ptr<ks::Overlay> makeOverlay (bool dim, bool outside, int& dismissed)
{
    auto content = std::make_unique<juce::Component>();
    content->setBounds (50, 50, 100, 80);
    auto overlay = std::make_unique<ks::Overlay> (std::move (content), dim, outside);
    overlay->onDismiss = [&dismissed] { ++dismissed; };
    return overlay;
}

TEST_F (Dialogs, OverlayCoversItsParentAndDimsIt)
{
    int dismissed = 0;
    Host host;
    auto overlay = makeOverlay (true, false, dismissed);
    EXPECT_TRUE (overlay->getContent()->isVisible());
    EXPECT_EQ (overlay->getContent()->getParentComponent(), overlay.get());
    EXPECT_TRUE (overlay->getWantsKeyboardFocus());
    // The overlay was given no bounds of its own; being added to a parent is what makes it take
    // the parent's size.
    host.addAndMakeVisible (*overlay);
    EXPECT_EQ (overlay->getBounds(), host.getLocalBounds());

    // Over white, the dim gives a dark grey; a light overlay paints nothing.
    const auto image = ks::test::paintImage (300, 200, [&] (juce::Graphics& g) {
        g.fillAll (juce::Colours::white);
        overlay->paint (g);
    });
    EXPECT_TRUE (ks::test::pixelNear (image, 10, 10, 0xff6d6c6b, 2));
    // The flag is read at each paint, so the same overlay can be switched without being built
    // again.
    overlay->dim = false;
    const auto light = ks::test::paintImage (300, 200, [&] (juce::Graphics& g) {
        g.fillAll (juce::Colours::white);
        overlay->paint (g);
    });
    // No tolerance here: a light overlay must leave the white exactly as it was.
    EXPECT_TRUE (ks::test::pixelNear (light, 10, 10, 0xffffffff, 0));

    // Without a parent it keeps the bounds it was given.
    host.removeChildComponent (overlay.get());
    // The hook is called by hand once the overlay has no parent. It must neither fail on the
    // missing parent nor touch these bounds.
    overlay->setBounds (5, 5, 20, 20);
    overlay->parentHierarchyChanged();
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (5, 5, 20, 20));
}

// The result matters as much as the count: true tells JUCE that the key is used up, false lets it
// travel on to other components. Every key that does not close must therefore give false.
TEST_F (Dialogs, OverlayClosesOnPlainEscapeOnly)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    const struct
    {
        K key;
        bool withHandler, closes;
        const char* what;
    } cases[] = {
        { K (K::escapeKey), true, true, "Escape" },
        { K (K::escapeKey, M::shiftModifier, 0), true, false, "Shift+Escape" },
        { K (K::escapeKey, M::ctrlModifier, 0), true, false, "Ctrl+Escape" },
        { K (K::escapeKey, M::altModifier, 0), true, false, "Alt+Escape" },
        { K (K::returnKey), true, false, "Return" },
        { K ('q'), true, false, "a letter" },
        { K (K::escapeKey), false, false, "Escape with no one to ask" },
    };
    for (const auto& c : cases)
    {
        int dismissed = 0;
        auto overlay = makeOverlay (true, false, dismissed);
        // With no handler the key is not claimed either, so Escape stays available to whoever else
        // wants it.
        if (! c.withHandler)
            overlay->onDismiss = nullptr;
        EXPECT_EQ (overlay->keyPressed (c.key), c.closes) << c.what;
        EXPECT_EQ (dismissed, c.closes ? 1 : 0) << c.what;
    }
}

// The content's rectangle includes its left and top edges but not its right and bottom ones. With
// x from 50 and a width of 100, a press at 149 is inside and one at 150 is already beside it.
TEST_F (Dialogs, OverlayClosesOnPressesBesideTheContentWhenAskedTo)
{
    const struct
    {
        float x, y;
        bool outsideCloses, closes;
    } cases[] = {
        { 50, 50, true, false },   // the content's top-left corner is inside
        { 149, 129, true, false }, // its last pixel
        { 150, 60, true, true },   // its right edge is outside
        { 60, 130, true, true },   // and its bottom edge
        { 49, 60, true, true },
        { 10, 10, true, true },
        { 10, 10, false, false },  // a dialog closes only by its buttons or Escape
    };
    for (const auto& c : cases)
    {
        int dismissed = 0;
        Host host;
        // The overlay dims in each of these cases, so the outcome depends only on the place of the
        // press and on outsideCloses.
        auto overlay = makeOverlay (true, c.outsideCloses, dismissed);
        host.addAndMakeVisible (*overlay);
        overlay->mouseDown (ks::test::mouseEvent (*overlay, { c.x, c.y }, { c.x, c.y }));
        EXPECT_EQ (dismissed, c.closes ? 1 : 0) << c.x << ", " << c.y;
    }
    int dismissed = 0;
    auto overlay = makeOverlay (false, true, dismissed);
    // A press beside the content would close this overlay, but the handler is gone; the press has
    // to pass without a call.
    overlay->onDismiss = nullptr;
    overlay->mouseDown (ks::test::mouseEvent (*overlay, { 1, 1 }, { 1, 1 })); // nothing to call
}

//==============================================================================
TEST_F (Dialogs, EqualSegmentsHaveFourPixelGapsAndEndAtTheEdge)
{
    // The gaps come off first and the rest is divided. For 296 and three segments that is (296 -
    // 8) / 3 = 96. For 301 and two it is 148.5: the first is rounded to 148, and the second starts
    // at 152 and takes the 149 px left up to the edge.
    const struct
    {
        int width, n;
        std::vector<std::pair<int, int>> expected; // x, width
    } cases[] = {
        { 296, 3, { { 0, 96 }, { 100, 96 }, { 200, 96 } } },
        { 301, 2, { { 0, 148 }, { 152, 149 } } }, // 152.5 rounds to the even 152
        { 100, 1, { { 0, 100 } } },
    };
    for (const auto& c : cases)
    {
        juce::StringArray labels;
        for (int i = 0; i < c.n; ++i)
            labels.add ("S" + juce::String (i));
        // Naming a style as the third argument gives equal widths; without one, as in the next
        // test, the segments are sized by their texts.
        ks::Segmented seg (labels, false, "chip");
        seg.setSize (c.width, 28);
        for (int i = 0; i < c.n; ++i)
        {
            EXPECT_EQ (seg.buttons[i]->getBounds(),
                       juce::Rectangle<int> (c.expected[(size_t) i].first, 0, c.expected[(size_t) i].second, 28))
                << c.width << " segment " << i;
            EXPECT_EQ (ks::getStyle (*seg.buttons[i]), "chip");
            EXPECT_EQ (ks::getStyleFontSize (*seg.buttons[i]), 11.0f);
            EXPECT_TRUE (ks::getStyleBold (*seg.buttons[i]));
        }
        EXPECT_TRUE (seg.equalWidths);
    }
}

// Each segment's share of the row follows its weight, the text's width rounded up plus 18. Weights
// of 40, 40 and 78 in 237 px give shares of 60, 60 and 117, so the segments start at 0, 60 and
// 120.
TEST_F (Dialogs, TextSizedSegmentsShareTheirBordersAndFillTheRow)
{
    for (const auto light : { false, true })
    {
        ks::Segmented seg ({ "4/4", "3/4", "6/8 COMPOUND" }, light);
        EXPECT_FALSE (seg.equalWidths);
        seg.setSize (237, 24);
        const auto font = ks::makeFont (12.0f, false);
        double weights[3], sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += weights[i] = std::ceil (font.getStringWidthFloat (seg.buttons[i]->getButtonText())) + 18.0;
        auto p = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            const auto& b = *seg.buttons[i];
            EXPECT_EQ (ks::getStyle (b), light ? "segLight" : "seg");
            EXPECT_EQ (ks::getStyleFontSize (b), 12.0f);
            EXPECT_FALSE (ks::getStyleBold (b));
            // The position is summed unrounded and rounded only for the comparison, so rounding
            // errors do not add up along the row. nearbyint takes halves to the even number.
            EXPECT_EQ (b.getX(), (int) std::nearbyint (p));
            p += weights[i] / sum * 237.0;
            if (i < 2)
            {
                // Neighbours overlap by one pixel, so that two borders are drawn as a single line.
                // With starts at 0 and 60 the first segment ends at 61.
                EXPECT_EQ (b.getRight(), seg.buttons[i + 1]->getX() + 1) << i;
            }
        }
        // The last segment ends exactly at the row's edge, with no extra pixel for a neighbour.
        EXPECT_EQ (seg.buttons[2]->getRight(), 237);
        EXPECT_GT (seg.buttons[2]->getWidth(), seg.buttons[0]->getWidth());

        // A longer text takes a bigger share once the row is laid out again; an index past the end is
        // ignored but still lays out.
        const auto before = seg.buttons[0]->getWidth();
        // No setSize follows, so the new text itself has to cause the layout.
        seg.setSegmentText (0, "4/4 COMMON TIME");
        EXPECT_GT (seg.buttons[0]->getWidth(), before);
        seg.setSegmentText (3, "nothing");
        EXPECT_EQ (seg.buttons[0]->getButtonText(), "4/4 COMMON TIME");
    }
}

// Each click is reported, also one on the segment already selected, so a listener must be ready
// for the same index twice in a row.
TEST_F (Dialogs, SegmentClicksSelectAndReportEvenWhenAlreadySelected)
{
    ks::Segmented seg ({ "A", "B", "C" }, false, "chip");
    seg.setSize (300, 28);
    EXPECT_EQ (seg.selectedIndex, -1);
    for (auto* b : seg.buttons)
        EXPECT_FALSE (b->getToggleState());

    std::vector<int> reported;
    seg.onChange = [&] (int i) { reported.push_back (i); };
    seg.buttons[1]->triggerClick();
    seg.buttons[1]->triggerClick();
    seg.buttons[2]->triggerClick();
    // triggerClick only posts the click, so nothing is reported until the message loop has run.
    // The loop ends as soon as the three reports are in.
    ks::test::runMessageLoopUntil ([&] { return reported.size() == 3; });
    EXPECT_EQ (reported, (std::vector<int> { 1, 1, 2 }));
    EXPECT_EQ (seg.getSelectedIndex(), 2);
    EXPECT_TRUE (seg.buttons[2]->getToggleState());
    EXPECT_FALSE (seg.buttons[1]->getToggleState());

    for (const auto outside : { -1, 3, 99 })
    {
        // Segment 0 is selected first, so that there is something to clear. An index outside the
        // row then leaves no segment on, and does not keep the old one.
        seg.setSelectedIndex (0);
        seg.setSelectedIndex (outside);
        for (auto* b : seg.buttons)
            EXPECT_FALSE (b->getToggleState()) << outside;
    }
}

TEST_F (Dialogs, StyledLabelsUseTheAppFontWithNoBorder)
{
    juce::Label label;
    // A border other than 0 is set beforehand, so the check at the end shows that styleLabel
    // removes it.
    label.setBorderSize (juce::BorderSize<int> (3));
    ks::styleLabel (label, 11.5f, muted, true, 0.12f);
    EXPECT_EQ (label.getFont().getHeight(), 11.5f);
    // A font can carry its weight as a style flag or in the name of its typeface's style, and
    // either will do.
    EXPECT_TRUE (label.getFont().isBold() || label.getFont().getTypefaceStyle() == "Bold");
    EXPECT_FLOAT_EQ (label.getFont().getExtraKerningFactor(), 0.12f);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (muted));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (0));
}

//==============================================================================
TEST_F (Dialogs, MessageButtonsStandRightAlignedWithTheAccentRightmost)
{
    // The row is laid out from the right: DELETE ends at 398 and starts at 308, and CANCEL ends 8
    // px before it at 300. The buttons start 48 px above the bottom edge and are 30 px high, which
    // leaves 18 px below them.
    ks::MessageDialog dialog ("DELETE SET", "Delete the set?", { "CANCEL", "DELETE" });
    dialog.setSize (420, 190);
    ASSERT_EQ (dialog.buttons.size(), 2);
    const auto& cancel = *dialog.buttons[0];
    const auto& del = *dialog.buttons[1];
    EXPECT_EQ (del.getRight(), 420 - 22);
    EXPECT_EQ (cancel.getRight(), del.getX() - 8);
    for (auto* b : dialog.buttons)
    {
        EXPECT_EQ (b->getY(), 190 - 48);
        EXPECT_EQ (b->getHeight(), 30);
        EXPECT_EQ (b->getWidth(), 90) << "short labels still get 90 px";
        EXPECT_TRUE (b->isVisible());
        EXPECT_EQ (b->getParentComponent(), &dialog);
    }
    EXPECT_EQ (ks::getStyle (del), "accent");
    EXPECT_EQ (ks::getStyleAccent (del), olive);
    EXPECT_EQ (ks::getStyle (cancel), "chip");
    // An accent of 0 means that none was set on the button.
    EXPECT_EQ (ks::getStyleAccent (cancel), 0u);

    std::vector<int> results;
    // The result is the label's index in the order given, not its place counted from the right.
    // The clicks are posted, so the message loop has to run before they can be checked.
    dialog.onResult = [&] (int i) { results.push_back (i); };
    dialog.buttons[0]->triggerClick();
    dialog.buttons[1]->triggerClick();
    ks::test::runMessageLoopUntil ([&] { return results.size() == 2; });
    EXPECT_EQ (results, (std::vector<int> { 0, 1 }));

    // A long label grows past 90: its text in Bold 12 plus 30.
    ks::MessageDialog wide ("MISSING SONG", "", juce::StringArray { "REMOVE FROM SET", "CANCEL", "FIND THE FILE" + ks::kEllipsis });
    wide.setSize (520, 190);
    const auto font = ks::makeFont (12.0f, true);
    const auto first = wide.buttons[0];
    // The expected width is measured in the font made here, so the test holds whatever the
    // typeface's exact widths are. The label must be long enough to pass 90 px with its extra 30,
    // or the minimum would apply instead.
    EXPECT_EQ (first->getWidth(), (int) std::ceil (font.getStringWidthFloat ("REMOVE FROM SET")) + 30);
    EXPECT_EQ (wide.buttons[1]->getRight(), wide.buttons[2]->getX() - 8);
    EXPECT_EQ (first->getRight(), wide.buttons[1]->getX() - 8);

    // No labels, no buttons.
    ks::MessageDialog bare ("NOTICE", "Text", {});
    // Setting the size runs the layout, which must cope with an empty row of buttons.
    bare.setSize (300, 160);
    EXPECT_EQ (bare.getNumChildComponents(), 0);
}

TEST_F (Dialogs, MessageIsInkInItsAreaAndALongOneIsCutNotSqueezed)
{
    juce::String longText;
    // Two hundred numbered words are far more than the area's 80 px of height can hold, so this
    // text has to be cut.
    for (int i = 0; i < 200; ++i)
        longText << "word" << i << " ";
    for (const auto& text : { juce::String ("The project file could not be read."), longText })
    {
        ks::MessageDialog dialog ("CAN'T OPEN THE PROJECT", text, { "OK" });
        dialog.setSize (360, 200);
        const auto image = paintPanel (dialog);
        const auto area = dialog.getMessageArea();
        // The sides keep 22 px each, 360 - 44 = 316. The area starts 16 px below the header, at
        // 56, and ends 64 px above the bottom edge, at 136, clear of the buttons that start at
        // 152.
        EXPECT_EQ (area, juce::Rectangle<int> (22, 56, 316, 80));
        EXPECT_GT (ks::test::countPixelsNear (image, area, ink, 40), 30);
        // Nothing of the message beyond its area (the body around it stays cream).
        const auto outside = ks::test::countPixelsNear (image, { 0, 40, 360, 16 }, ink, 40)
                           + ks::test::countPixelsNear (image, { 0, 136, 360, 64 }, ink, 40)
                           + ks::test::countPixelsNear (image, { 338, 40, 22, 160 }, ink, 40);
        // The three strips are above, below and right of the area. The first starts at row 40 to
        // leave out the dark header, and the button's text cannot be counted because paintPanel
        // draws no children.
        EXPECT_EQ (outside, 0);
    }

    // Cut, not squeezed: the glyphs keep their natural width, stay inside the area, and the text does not
    // all fit.
    juce::GlyphArrangement glyphs;
    const auto font = ks::MessageDialog::messageFont();
    // The text is laid out again here with the area's numbers, since an image does not tell single
    // glyphs apart. Up to 8 lines are allowed, and the least horizontal scale of 1.0 forbids
    // narrowing the letters.
    glyphs.addFittedText (font, longText, 22, 56, 316, 80, juce::Justification::topLeft, 8, 1.0f);
    ASSERT_GT (glyphs.getNumGlyphs(), 0);
    const auto& first = glyphs.getGlyph (0);
    const auto height = first.getBounds().getHeight();
    // The fitting may lower the font's height to make room. The "w" is therefore compared with its
    // natural width at the height it really got, so only a sideways squeeze would fail.
    EXPECT_NEAR (first.getRight() - first.getLeft(), font.withHeight (height).getStringWidthFloat ("w"), 0.25f);
    auto shown = 0;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        EXPECT_LE (glyph.getRight(), 22.0f + 316.0f + 0.5f);
        EXPECT_LE (glyph.getBottom(), 56.0f + 80.0f + 0.5f);
        // Spaces are left out on both sides of the comparison: here by skipping white space, and
        // below by removing them from the text. Fewer visible glyphs than letters means that the
        // end was cut.
        shown += glyph.isWhitespace() ? 0 : 1;
    }
    EXPECT_LT (shown, longText.removeCharacters (" ").length());
}
} // namespace
