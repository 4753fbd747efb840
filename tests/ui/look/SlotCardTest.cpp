// The slot card: what each state shows, where its areas lie, and what its clicks, drags and drops report,
// driven through its own handlers.

#include "LookTestSupport.h"
#include "support/MessageLoop.h"

#include "ui/look/Colours.h"
#include "ui/look/Palette.h"
#include "ui/look/SlotCard.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace
{
using namespace ks::Palette;
using ks::SlotCardState;

// A plain char pointer given to juce::String is meant for ASCII, so text with the bytes of the
// arrow has to be marked as UTF-8.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The layout numbers in these tests follow from this size: with a margin of 10 at each side, 112
// of the 132 pixels are left for the contents.
constexpr int cardW = 132, cardH = 186;

// The flag sets hasPrograms and the program's name together, so a state with programs off has
// neither a preset button nor a name for it to show.
SlotCardState running (const juce::String& name = "Tovarin", bool programs = true)
{
    SlotCardState s;
    s.empty = false;
    s.name = name;
    s.maker = "Velkaron";
    s.badge = "BUILT-IN" + ks::kDotSeparator + "ST";
    s.hasPrograms = programs;
    s.programName = programs ? "Clean Crunch" : "";
    return s;
}

// Bit i of the mask switches pedal i on: 0b0101 lights COMP and MOD, the cells 0 and 2.
SlotCardState pedalBoard (int mask, bool bypassed = false)
{
    auto s = running ("Fennock");
    s.pedalNames = { "COMP", "DRIVE", "MOD", "DELAY" };
    s.pedalMask = mask;
    s.bypassed = bypassed;
    return s;
}

// Has a badge but no maker and no program name, so tests can see what a loading card leaves out.
SlotCardState loadingState()
{
    SlotCardState s;
    s.empty = false;
    s.loading = true;
    s.name = "Tovarin";
    s.badge = "BUILT-IN";
    return s;
}

// Turns each callback into a word in one list, so a test can compare what was reported, and in
// what order, with a single string. The callbacks hold this object's address, so a Card must stay
// where it was made.
struct Card
{
    explicit Card (const SlotCardState& s, int index = 1, int w = cardW) : card (index)
    {
        card.setSize (w, cardH);
        card.setSlot (s);
        card.onAdd = [this] { calls.add ("add"); };
        card.onOpen = [this] { calls.add ("open"); };
        card.onRemove = [this] { calls.add ("remove"); };
        card.onMenu = [this] { calls.add ("menu"); };
        card.onPresets = [this] { calls.add ("presets"); };
        card.onChoose = [this] { calls.add ("choose"); };
        card.onBypass = [this] (bool b) { calls.add (b ? "bypass on" : "bypass off"); };
        card.onMove = [this] (int from, int to) { calls.add ("move " + juce::String (from) + " " + juce::String (to)); };
        card.onPedal = [this] (int i) { calls.add ("pedal " + juce::String (i)); };
    }

    // A press at one point and a release at another, with the moves between.
    void click (juce::Point<float> down, juce::Point<float> up, juce::ModifierKeys mods = {})
    {
        // Each event carries both its own position and the point of the press, because the card
        // judges clicks and drags by the distance between them. A click that stays in place sends
        // no mouseDrag at all.
        card.mouseDown (ks::test::mouseEvent (card, down, down, mods));
        if (up != down)
            card.mouseDrag (ks::test::mouseEvent (card, up, down, mods));
        card.mouseUp (ks::test::mouseEvent (card, up, down, mods));
    }
    void click (juce::Point<float> p, juce::ModifierKeys mods = {}) { click (p, p, mods); }

    // Empties the list as it reads it, so one Card can go through several steps. An empty result
    // means that nothing was reported.
    juce::String take()
    {
        auto text = calls.joinIntoString (",");
        calls.clear();
        return text;
    }

    ks::SlotCard card;
    juce::StringArray calls;
};

// Adds nothing to the base fixture; it gives the suite its name.
class SlotCards : public ks::test::LookTest
{
};

TEST_F (SlotCards, ButtonsFollowTheState)
{
    auto notInstalled = running();
    notInstalled.notInstalled = true;
    auto failed = running();
    failed.errorText = "The plugin could not be loaded.";
    auto bypassed = running ("Tovarin", false);
    bypassed.bypassed = true;
    // The open column also stands for the bypass button, which comes and goes with it. The preset
    // text is checked even where that button is hidden: a card that failed keeps its program's
    // name, and one without a name falls back to "Preset".
    const struct
    {
        const char* what;
        SlotCardState state;
        bool open, preset;
        const char* presetText;
    } cases[] = {
        { "empty", SlotCardState(), false, false, "Preset \xe2\x96\xbe" },
        { "loading", loadingState(), false, false, "Preset \xe2\x96\xbe" },
        { "not installed", notInstalled, false, false, "Clean Crunch \xe2\x96\xbe" },
        { "failed", failed, false, false, "Clean Crunch \xe2\x96\xbe" },
        { "running", running(), true, true, "Clean Crunch \xe2\x96\xbe" },
        { "one program, bypassed", bypassed, true, false, "Preset \xe2\x96\xbe" },
    };
    for (const auto& c : cases)
    {
        Card t (c.state);
        SCOPED_TRACE (c.what);
        EXPECT_EQ (t.card.openButton.isVisible(), c.open);
        EXPECT_EQ (t.card.bypassButton.isVisible(), c.open);
        EXPECT_EQ (t.card.presetButton.isVisible(), c.preset);
        EXPECT_EQ (t.card.presetButton.getButtonText(), utf8 (c.presetText));
        EXPECT_EQ (t.card.bypassButton.getToggleState(), c.state.bypassed);
        // The hand cursor belongs to empty cards, where a click anywhere adds a plug-in.
        EXPECT_EQ (t.card.getMouseCursor() == juce::MouseCursor::PointingHandCursor, c.state.empty);
    }

    // A card never filled is empty, without buttons.
    ks::SlotCard fresh (0);
    EXPECT_FALSE (fresh.openButton.isVisible());
    EXPECT_TRUE (fresh.getSlot().empty);

    Card t (running());
    EXPECT_EQ (t.card.presetButton.getBounds(), juce::Rectangle<int> (10, 50, 112, 22));
    EXPECT_EQ (t.card.openButton.getBounds(), juce::Rectangle<int> (10, 120, 112, 26));
    EXPECT_EQ (t.card.bypassButton.getBounds(), juce::Rectangle<int> (10, 152, 112, 24));
    // This area covers rows 2 to 25 while the name area starts at row 24, so the two share two
    // rows. ClicksReportByStateAndPlace tests which of them wins there.
    EXPECT_EQ (t.card.removeArea, juce::Rectangle<int> (106, 2, 24, 24));
    EXPECT_EQ (ks::getStyle (t.card.openButton), "accent");
    EXPECT_EQ (ks::getStyleAccent (t.card.openButton), orange);
    EXPECT_EQ (ks::getStyle (t.card.presetButton), "outline");
    EXPECT_FALSE (ks::getStyleBold (t.card.presetButton));
    EXPECT_EQ (t.card.bypassButton.getName(), "bypass");
    // A click must not flip the button by itself: the shown state comes from setSlot, and the
    // click only asks for a change.
    EXPECT_FALSE (t.card.bypassButton.getClickingTogglesState());

    // The three buttons report; bypass asks for the opposite of the state.
    t.card.openButton.triggerClick();
    t.card.presetButton.triggerClick();
    t.card.bypassButton.triggerClick();
    // triggerClick() posts its click instead of making it at once, so no report arrives until the
    // message loop runs.
    ks::test::runMessageLoopUntil ([&] { return t.calls.size() == 3; });
    EXPECT_EQ (t.take(), "open,presets,bypass on");
    // The request "bypass on" was reported, yet the button still shows the old state because no
    // new slot state has been set.
    EXPECT_FALSE (t.card.bypassButton.getToggleState());
    auto b = running();
    b.bypassed = true;
    t.card.setSlot (b);
    t.card.bypassButton.triggerClick();
    ks::test::runMessageLoopUntil ([&] { return t.calls.size() == 1; });
    EXPECT_EQ (t.take(), "bypass off");
}

TEST_F (SlotCards, NameAreaAndPedalCells)
{
    const auto longName = juce::String ("Velvet Overdrive Deluxe Plus");
    // A precondition of the cases below: the name must be wider than 112 / 0.75, about 149 pixels,
    // so that it does not fit one line of 112 even when squeezed to three quarters. If a font
    // change breaks this, the test stops here and not at a puzzling area.
    ASSERT_GT (std::ceil (ks::makeFont (15.0f, true).getStringWidthFloat (longName)), (cardW - 20) / 0.75f);
    // A line of the name is 24 high. Two lines reach down to y = 72, which is just the room the
    // preset button needs at 50 to 72, so a long name gets the second line only when that button
    // is absent.
    const struct
    {
        const char* what;
        SlotCardState state;
        juce::Rectangle<int> nameArea;
    } cases[] = {
        { "empty", SlotCardState(), {} },
        { "short name", running ("Tovarin", false), { 5, 24, 122, 24 } },
        { "long name, one program", running (longName, false), { 5, 24, 122, 48 } },
        { "long name with presets", running (longName, true), { 5, 24, 122, 24 } },
    };
    for (const auto& c : cases)
    {
        Card t (c.state);
        EXPECT_EQ (t.card.getNameArea(), c.nameArea) << c.what;
    }

    // A cell takes its share of the width inside the margins, up to 28. At 60 wide, 40 / 4 gives
    // 10; at 57, 37 / 4 gives 9.25; at 132 a single pedal could have 112 but stops at 28.
    const struct
    {
        int width, pedals;
        std::vector<int> xs;
        int cell;
    } cells[] = {
        { 60, 4, { 10, 20, 30, 40 }, 10 }, { cardW, 4, { 10, 38, 66, 94 }, 28 }, // at most 28 wide
        { 57, 4, { 10, 19, 19 + 9, 36 }, 9 },                                     // 9.25 wide, rounded
        { cardW, 1, { 10 }, 28 },
    };
    for (const auto& c : cells)
    {
        auto s = pedalBoard (0);
        // removeRange clips its count to the end of the list: starting at 4 it removes nothing,
        // and starting at 1 it leaves just "COMP".
        s.pedalNames.removeRange (c.pedals, 4);
        Card t (s, 1, c.width);
        ASSERT_EQ (t.card.getNumPedalCells(), c.pedals);
        for (int i = 0; i < c.pedals; ++i)
        {
            // Each left edge is rounded from its exact place and not added up from rounded widths,
            // so errors don't pile up along the row. With cells of 9.25 the second edge is at
            // 19.25 and rounds to 19.
            const auto exact = 10.0f + (float) i * t.card.getPedalCellWidth();
            EXPECT_EQ (t.card.getPedalCell (i), juce::Rectangle<int> (juce::roundToInt (exact), 70, c.cell, 27))
                << c.width << " " << i;
        }
        EXPECT_EQ (t.card.getPedalCell (0).getX(), c.xs[0]);
    }
    // Pedal names alone make no cells: an empty or loading card reports none, and the point (20,
    // 80), which is in the first cell of a running card, finds -1.
    for (const auto& s : { SlotCardState(), loadingState() })
    {
        auto withPedals = s;
        withPedals.pedalNames = { "COMP" };
        Card t (withPedals);
        EXPECT_EQ (t.card.getNumPedalCells(), 0);
        EXPECT_EQ (t.card.pedalCellAt ({ 20, 80 }), -1);
    }
}

TEST_F (SlotCards, ClicksReportByStateAndPlace)
{
    using P = juce::Point<float>;
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // The name point is in the area that starts at (5, 24) and the cross point in the remove area.
    // With cells 28 wide, x = 52 falls in the second, which spans 38 to 66. The last point is in
    // the bare strip between the pedals, which end at y = 97, and the open button at 120.
    const P name (30, 36), cross (118, 12), pedal1 (52, 80), elsewhere (66, 110);
    // A release 4 pixels from the press is still a click and one at 5 is not. The distance is the
    // straight line: (3, 4) is 5 long and reports nothing, although neither coordinate moved by
    // more than 4.
    const struct
    {
        const char* what;
        SlotCardState state;
        P down, up;
        juce::ModifierKeys mods;
        const char* calls;
    } cases[] = {
        { "empty: anywhere", SlotCardState(), P (66, 93), P (66, 93), {}, "add" },
        { "empty: moved by 4", SlotCardState(), P (66, 93), P (70, 93), {}, "add" },
        { "empty: moved by 5", SlotCardState(), P (66, 93), P (71, 93), {}, "" },
        { "empty: right click", SlotCardState(), P (66, 93), P (66, 93), right, "" },
        { "empty: dragged", SlotCardState(), P (66, 93), P (90, 93), {}, "" },
        { "running: name", running(), name, name, {}, "choose" },
        { "running: cross", running(), cross, cross, {}, "remove" },
        { "running: body", running(), elsewhere, elsewhere, {}, "" },
        { "running: right click", running(), name, name, right, "menu" },
        { "running: name moved by 5", running(), name, name + P (3, 4), {}, "" },
        { "running: name moved by 4", running(), name, name + P (4, 0), {}, "choose" },
        { "pedals: second cell", pedalBoard (1), pedal1, pedal1, {}, "pedal 1" },
        { "loading: name", loadingState(), name, name, {}, "" },
        { "loading: cross", loadingState(), cross, cross, {}, "remove" },
        { "loading: right click", loadingState(), name, name, right, "menu" },
    };
    for (const auto& c : cases)
    {
        Card t (c.state);
        // These cards have no drag container around them, so even the longest move here can't
        // start a drag.
        t.click (c.down, c.up, c.mods);
        EXPECT_EQ (t.take(), c.calls) << c.what;
        EXPECT_FALSE (t.card.dragging) << c.what;
    }

    // Where the cross and the name area overlap, a click removes and does not also choose.
    Card t (running());
    // y = 25 is in the remove area, which ends at 26, and also in the name area, which starts at
    // 24.
    t.click (P (120, 25));
    EXPECT_EQ (t.take(), "remove");
}

// A window content that is a drag container, holding the cards.
struct Board : juce::Component, juce::DragAndDropContainer
{
};

// Since a click ends below 5 pixels and a drag starts at 6, a move of 5 is neither: the card does
// nothing with it.
TEST_F (SlotCards, DragsStartFromSixPixelsInsideADragContainer)
{
    using P = juce::Point<float>;
    // The distance is rounded to whole pixels before it is compared, so 5.6 starts a drag. The
    // last four cases move 20, far enough, so that only the missing container, the button or the
    // state can be what holds the drag back.
    const struct
    {
        const char* what;
        SlotCardState state;
        float distance;
        bool inContainer, rightButton, starts;
    } cases[] = {
        { "5 px", running(), 5.0f, true, false, false },
        { "6 px", running(), 6.0f, true, false, true },
        { "5.6 px rounds to 6", running(), 5.6f, true, false, true },
        { "no container", running(), 20.0f, false, false, false },
        { "right button", running(), 20.0f, true, true, false },
        { "empty", SlotCardState(), 20.0f, true, false, false },
        { "loading", loadingState(), 20.0f, true, false, false },
    };
    for (const auto& c : cases)
    {
        // Declared before the card, so the card is destroyed first, while its parent still exists.
        Board board;
        Card t (c.state);
        // Being a child of the board is what gives the card its container.
        if (c.inContainer)
            board.addAndMakeVisible (t.card);
        const auto mods = c.rightButton ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) : juce::ModifierKeys();
        const P down (30, 110);
        t.card.mouseDown (ks::test::mouseEvent (t.card, down, down, mods));
        t.card.mouseDrag (ks::test::mouseEvent (t.card, down + P (c.distance, 0), down, mods));
        EXPECT_EQ (t.card.dragging, c.starts) << c.what;
        // The release after a drag reports no click, and ends the dragged look.
        t.card.mouseUp (ks::test::mouseEvent (t.card, down + P (1, 0), down, mods));
        EXPECT_FALSE (t.card.dragging);
        // Checked only where a drag began. In the other cases the release is 1 pixel from the
        // press, near enough for a click, so an empty card may rightly report one.
        if (c.starts)
        {
            EXPECT_EQ (t.take(), "") << c.what;
        }
    }
}

TEST_F (SlotCards, DropsComeFromOtherCardsOnly)
{
    // The text after "slot:" is the index of the dragged card. A missing number reads as 0, so
    // "slot:" is welcome on card 1 but refused on card 0, as a card doesn't take itself. The
    // prefix must match in case, so "Slot:1" is refused.
    const struct
    {
        const char* description;
        int target;
        bool interested;
        const char* moves;
    } cases[] = {
        { "slot:2", 0, true, "move 2 0" }, { "slot:2", 2, false, "" }, { "slot:", 1, true, "move 0 1" },
        { "slot:", 0, false, "" },        { "slot:3", 3, false, "" }, { "file:1", 0, false, "" },
        { "Slot:1", 0, false, "" },
    };
    for (const auto& c : cases)
    {
        Card t (running(), c.target);
        // There is no source component: the description alone must tell the target which card is
        // coming.
        juce::DragAndDropTarget::SourceDetails details (juce::var (c.description), nullptr, {});
        EXPECT_EQ (t.card.isInterestedInDragSource (details), c.interested) << c.description << " on " << c.target;
        // A drag container calls the handlers below only on a target that has shown interest, so
        // refused drags end here.
        if (! c.interested)
            continue;
        t.card.itemDragEnter (details);
        EXPECT_TRUE (t.card.dragOver);
        t.card.itemDragExit (details);
        EXPECT_FALSE (t.card.dragOver);
        // Enters again so that the drop happens with the flag set. A drop isn't preceded by an
        // exit here, so itemDropped has to clear dragOver itself.
        t.card.itemDragEnter (details);
        t.card.itemDropped (details);
        EXPECT_FALSE (t.card.dragOver);
        // The first number comes from the description, the second is the index of the card dropped
        // on.
        EXPECT_EQ (t.take(), c.moves);
    }
}

TEST_F (SlotCards, TooltipsByPlace)
{
    const auto more = "Right-click for more" + ks::kDotSeparator + "open, bypass, replace, move, remove";
    // The points are card coordinates: (80, 80) is in the third pedal cell, 66 to 94, and (60,
    // 105) is below the cells. An empty card has no tip even with tips switched on.
    const struct
    {
        const char* what;
        SlotCardState state;
        bool tips;
        juce::Point<int> at;
        juce::String tip;
    } cases[] = {
        { "empty", SlotCardState(), true, { 60, 60 }, {} },
        { "tips off", running(), false, { 30, 36 }, {} },
        { "name", running(), true, { 30, 36 }, "Click to choose another plugin" },
        { "pedal", pedalBoard (0), true, { 80, 80 }, "Click to switch this pedal on or off" },
        { "body", running(), true, { 60, 105 }, more },
        { "loading name", loadingState(), true, { 30, 36 }, "Click to choose another plugin" },
    };
    for (const auto& c : cases)
    {
        Card t (c.state);
        t.card.showTooltips = c.tips;
        EXPECT_EQ (t.card.getTooltipAt (c.at), c.tip) << c.what;
    }
}

//==============================================================================
juce::Image paintCard (ks::SlotCard& card, float scale = 1.0f)
{
    // Over the cream of the input card, as on the main screen.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) card.getWidth() * scale),
                       juce::roundToInt ((float) card.getHeight() * scale), true);
    juce::Graphics g (image);
    // Set before anything is drawn, so the card is painted in its own units and only the image
    // grows with scale.
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (ks::colourOf (cream));
    // Paints the child buttons too, where paint() would give just the card's own drawing.
    card.paintEntireComponent (g, false);
    return image;
}

// The extent of one colour's pixels within a band of rows.
juce::Range<int> columnsOf (const juce::Image& image, juce::Rectangle<int> band, std::uint32_t argb, int tolerance)
{
    // These start values lie outside the image, so the first match replaces both, and hi stays at
    // -1 if there is none.
    int lo = image.getWidth(), hi = -1;
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (ks::test::colourNear (image.getPixelAt (x, y), juce::Colour (argb), tolerance))
            {
                lo = std::min (lo, x);
                hi = std::max (hi, x);
            }
    // The end of a Range is exclusive, hence the 1: matches in columns 10 to 12 give 10 to 13.
    // Without a match the range is empty.
    return hi < 0 ? juce::Range<int>() : juce::Range<int> (lo, hi + 1);
}

TEST_F (SlotCards, EmptyCardsAreADashedOutlineWithAPlus)
{
    // The braces matter: with SlotCardState() in their place the line would declare a function and
    // not a card.
    Card plain (SlotCardState {});
    const auto image = paintCard (plain.card);
    // Dashes along the top edge: stone and cream in turn.
    const auto stoneAlongTop = ks::test::countPixelsNear (image, { 10, 1, 112, 2 }, stone, 12);
    // The band holds 224 pixels, and more than 40 must be near each colour. A solid line would
    // fail here and a missing one above.
    const auto creamAlongTop = ks::test::countPixelsNear (image, { 10, 1, 112, 2 }, cream, 6);
    EXPECT_GT (stoneAlongTop, 40);
    EXPECT_GT (creamAlongTop, 40);
    EXPECT_GT (ks::test::countPixelsNear (image, { 40, 40, 52, 60 }, faint, 20), 30); // the "+"
    EXPECT_GT (ks::test::countPixelsNear (image, { 20, 100, 92, 18 }, faint, 30), 20);  // "Add plugin"
    EXPECT_TRUE (ks::test::pixelNear (image, 66, 150, cream));

    Card hot (SlotCardState {});
    // Setting the flag is enough to get the highlighted look: the same orange wash that the
    // pointer brings, with outline and plus in orange as well.
    hot.card.dragOver = true;
    const auto hotImage = paintCard (hot.card);
    EXPECT_TRUE (ks::test::pixelNear (hotImage, 66, 150, ks::colourOf (cream).overlaidWith (ks::withAlphaByte (orange, 0x0f)).getARGB()));
    EXPECT_GT (ks::test::countPixelsNear (hotImage, { 10, 1, 112, 2 }, orange, 12), 40);
    EXPECT_GT (ks::test::countPixelsNear (hotImage, { 40, 40, 52, 60 }, orange, 20), 30);
}

TEST_F (SlotCards, RunningCardShowsNameMakerAndBadge)
{
    Card t (running ("Tovarin", false));
    const auto image = paintCard (t.card);
    // Without programs there is no preset button at 50 to 72, so this pixel shows the bare body of
    // the card.
    EXPECT_TRUE (ks::test::pixelNear (image, 66, 60, paper));
    EXPECT_TRUE (ks::test::pixelNear (image, 66, 0, lightOutline, 30));
    // The card has index 1 and shows "2": numbers on screen count from 1.
    EXPECT_GT (ks::test::countPixelsNear (image, { 10, 6, 30, 16 }, orange, 30), 5);  // "2"
    EXPECT_GT (ks::test::countPixelsNear (image, { 10, 26, 112, 20 }, ink, 30), 40);  // the name
    EXPECT_GT (ks::test::countPixelsNear (image, { 10, 76, 112, 16 }, muted, 30), 15); // the maker
    EXPECT_GT (ks::test::countPixelsNear (image, { 114, 10, 8, 8 }, faint, 40), 3);    // the cross
    // The badge's chip: its outline spans the text width plus 10.
    const auto badge = "BUILT-IN" + ks::kDotSeparator + "ST";
    const auto chipWidth = (int) std::ceil (ks::makeFont (10.0f, false).getStringWidthFloat (badge)) + 10;
    // The outline is muted ink at 0xb2, about 70 percent, so its colour has to be mixed with the
    // paper before pixels can be compared with it.
    const auto chip = columnsOf (image, { 0, 97, cardW, 16 }, ks::colourOf (paper).overlaidWith (ks::withAlphaByte (muted, 0xb2)).getARGB(), 30);
    EXPECT_NEAR (chip.getStart(), 10, 1);
    // The end is one past the last outlined column: text 50 wide would make a chip of 60 and an
    // end near 71.
    EXPECT_NEAR (chip.getEnd(), 10 + chipWidth + 1, 1);

    // One program: a long name takes two lines; with a preset button, one squeezed line.
    const auto longName = juce::String ("Velvet Overdrive Deluxe Plus");
    Card twoLines (running (longName, false));
    EXPECT_GT (ks::test::countPixelsNear (paintCard (twoLines.card), { 10, 48, 112, 22 }, ink, 30), 30);
    Card oneLine (running (longName, true));
    // Rows 47 to 49 would hold ink if the name ran on to a second line. The band stops at 50,
    // where the preset button begins, so the button's text can't be counted.
    EXPECT_EQ (ks::test::countPixelsNear (paintCard (oneLine.card), { 10, 47, 112, 3 }, ink, 30), 0);

    // Being dragged, the body turns half transparent.
    t.card.dragging = true;
    // Starts fully transparent and gets no cream below, unlike in paintCard, since over an opaque
    // ground the alpha of the body could not be read back.
    juce::Image dragged (juce::Image::ARGB, cardW, cardH, true);
    {
        juce::Graphics g (dragged);
        t.card.paint (g);
    }
    // A layer of alpha 13 over one of 128 covers 13 / 255 of what is still open: 127 * 13 / 255 is
    // 6 in whole numbers, so about 134 is expected.
    EXPECT_NEAR (dragged.getPixelAt (66, 60).getAlpha(), 128 + (255 - 128) * 13 / 255, 3);
}

TEST_F (SlotCards, ChipsAndMessagesOfCardsThatDoNotRun)
{
    const auto font = ks::makeFont (10.0f, false);
    auto notInstalled = running();
    notInstalled.notInstalled = true;
    notInstalled.errorText = "Some other text";
    auto couldNotLoad = running();
    couldNotLoad.errorText = "The plugin could not be loaded.";
    auto pluginError = running();
    pluginError.pluginError = true;
    pluginError.errorText = "Plugin error while processing audio. Bypassed. Click the name to reload it.";
    // The chip text serves to work out the width the outline should have; the picture isn't read
    // as letters. The message column says whether there should be text in the lower part of the
    // card.
    const struct
    {
        const char* what;
        SlotCardState state;
        const char* chip;
        bool message;
    } cases[] = {
        { "not installed", notInstalled, "NOT INSTALLED", true },
        { "couldn't load", couldNotLoad, "COULDN'T LOAD", true },
        { "plugin error", pluginError, "PLUGIN ERROR", true },
        { "loading", loadingState(), "", false },
    };
    // Cards that failed have the chip outlined in orange, where a running card has it in muted
    // ink.
    const auto chipOutline = ks::colourOf (paper).overlaidWith (ks::withAlphaByte (orange, 0xb2)).getARGB();
    for (const auto& c : cases)
    {
        Card t (c.state);
        const auto image = paintCard (t.card);
        SCOPED_TRACE (c.what);
        const auto extent = columnsOf (image, { 0, 97, cardW, 16 }, chipOutline, 30);
        if (juce::String (c.chip).isEmpty())
        {
            // The loading state does have a badge, so this and the next check show that it is held
            // back in either colour.
            EXPECT_TRUE (extent.isEmpty());
            EXPECT_EQ (ks::test::countPixelsNear (image, { 10, 97, 112, 16 }, muted, 40), 0);
            EXPECT_GT (ks::test::countPixelsNear (image, { 10, 76, 112, 16 }, muted, 30), 15); // "Loading…"
            continue;
        }
        const auto width = (int) std::ceil (font.getStringWidthFloat (c.chip)) + 10;
        EXPECT_NEAR (extent.getEnd(), 10 + width + 1, 1);
        // Rows 118 to 177 are where a running card has its open and bypass buttons. Without them
        // the space is free for the message, and more than 30 muted pixels count as text.
        EXPECT_EQ (ks::test::countPixelsNear (image, { 10, 118, 112, 60 }, muted, 30) > 30, c.message);
    }
    // A not-installed card shows its own fixed text, not the error text: the two paint differently.
    auto plain = notInstalled;
    // The two states now differ in errorText alone, so not one differing pixel in the message area
    // means that this text has no effect on a card that isn't installed.
    plain.errorText = {};
    Card a (notInstalled), b (plain);
    const auto ia = paintCard (a.card), ib = paintCard (b.card);
    auto differing = 0;
    for (int y = 118; y < 178; ++y)
        for (int x = 10; x < 122; ++x)
            differing += ia.getPixelAt (x, y) != ib.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (SlotCards, PedalLampsGlowWhenOnAndDimWhenBypassed)
{
    const auto lamp = juce::Colour (ks::SlotCard::lampColour);
    // An unlit lamp is the lamp's colour moved 78 percent of the way to the dark tone.
    const auto offLamp = lamp.interpolatedWith (juce::Colour (0xff4a463fu), 0.78f);
    Card on (pedalBoard (0b0101));
    const auto image = paintCard (on.card);
    const auto cell = on.card.getPedalCellWidth();
    // The middle of a cell as a pixel index; the half taken off turns a coordinate between pixels
    // into the pixel itself. With cells of 28 the middles come out as 24, 52 and 80.
    const auto cx = [&] (int i) { return juce::roundToInt (10.0f + ((float) i + 0.5f) * cell - 0.5f); };
    EXPECT_TRUE (ks::test::pixelNear (image, cx (0), 80, ks::SlotCard::lampColour, 4));
    EXPECT_TRUE (ks::test::pixelNear (image, cx (2), 80, ks::SlotCard::lampColour, 4));
    EXPECT_TRUE (ks::test::pixelNear (image, cx (1), 80, offLamp.getARGB(), 4));
    // The glow beyond the housing: warmer than the paper for an on pedal, none for an off one.
    EXPECT_FALSE (ks::test::pixelNear (image, cx (0) + 6, 80, paper, 6));
    EXPECT_TRUE (ks::test::pixelNear (image, cx (1) + 6, 80, paper, 2));
    // The band is as wide as the cell, so it catches the pedal's own name below the lamp: ink when
    // on, faint when off.
    EXPECT_GT (ks::test::countPixelsNear (image, { cx (0) - 14, 85, 28, 10 }, ink, 40), 5);
    EXPECT_GT (ks::test::countPixelsNear (image, { cx (1) - 14, 85, 28, 10 }, faint, 40), 5);

    // Bypassed: lamps at 0.6 over housings at 0.6, no glow, the name at alpha 115.
    Card bypassed (pedalBoard (0b0101, true));
    const auto dim = paintCard (bypassed.card);
    // Alpha 153 is 0.6 of 255. The layers are mixed in the order they lie: the housing over the
    // paper first, then the lamp over that.
    const auto housing = ks::colourOf (paper).overlaidWith (juce::Colour (0xff3b3630u).withAlpha ((juce::uint8) 153));
    EXPECT_TRUE (ks::test::pixelNear (dim, cx (0), 80, housing.overlaidWith (lamp.withAlpha ((juce::uint8) 153)).getARGB(), 4));
    EXPECT_TRUE (ks::test::pixelNear (dim, cx (0) + 6, 80, paper, 2));
    const auto dimInk = ks::colourOf (paper).overlaidWith (ks::withAlphaByte (ink, 115));
    EXPECT_GT (ks::test::countPixelsNear (dim, { 10, 26, 112, 20 }, dimInk.getARGB(), 6), 20);
    // No pixel in full ink may be left, which shows that the name is dimmed as a whole and not
    // painted over an undimmed one.
    EXPECT_EQ (ks::test::countPixelsNear (dim, { 10, 26, 112, 20 }, ink, 20), 0);
}

TEST_F (SlotCards, BypassButtonDotAndText)
{
    for (const auto bypassed : { false, true })
    {
        // The button is painted without a card, so its toggle state is set here directly; on means
        // bypassed.
        ks::SlotCard::BypassButton button;
        button.setSize (112, 24);
        button.setToggleState (bypassed, juce::dontSendNotification);
        const auto image = ks::test::paintImage (112, 24, [&] (juce::Graphics& g) {
            g.fillAll (ks::colourOf (paper));
            button.paintButton (g, false, false);
        });
        const auto text = bypassed ? "BYPASSED" : "ON";
        const auto tw = std::ceil (ks::SlotCard::BypassButton::labelFont().getStringWidthFloat (text));
        // The dot and the gap take 14 and the text follows, and the whole is centred on (56, 12).
        // Text 20 wide gives x = 56 - 17 = 39 and y = 8. The checks then look at the middle of the
        // dot, (43, 12), and for text from x = 53 on.
        const auto x = 111.0f * 0.5f + 0.5f - (tw + 14.0f) * 0.5f, y = 23.0f * 0.5f + 0.5f - 4.0f;
        EXPECT_TRUE (ks::test::pixelNear (image, (int) (x + 4.0f), (int) (y + 4.0f), bypassed ? 0xff8f877a : 0xffd64a2a, 3))
            << text;
        EXPECT_GT (ks::test::countPixelsNear (image, { (int) (x + 14.0f), 4, (int) tw + 4, 16 }, muted, 40), 10) << text;
        // The leftmost column at half height must show the stone outline.
        EXPECT_TRUE (ks::test::pixelNear (image, 0, 12, ks::colourOf (paper).overlaidWith (ks::colourOf (stone)).getARGB(), 60));
    }
}
} // namespace
