// The picker's rows, selection, clicks, keys and menu, driven through its own handlers.

#include "PickerSupport.h"

#include "support/MessageLoop.h"

namespace
{
using ks::PluginPicker;
using ks::test::effect;
using ks::test::idOf;
using ks::test::rowTexts;
using ks::test::withBuiltins;
using Strings = juce::StringArray;

// Catalog order: built-ins, the maker's own, then by maker (no maker first) and name.
const auto tovarin = withBuiltins ({})[0];
// withBuiltins puts the two built-ins in front of whatever list it gets, so an empty list yields
// just them: index 0 is Tovarin, index 1 is Fennock.
const auto fennock = withBuiltins ({})[1];
const auto nameless = effect ("Nameless", "");
const auto ownEq = effect ("Velkaron EQ", "Velkaron");
const auto compDelay = effect ("Comp Delay", "Acme");
const auto echo = effect ("Echo", "Acme");
const auto delay = effect ("Delay", "Compton Audio");
const auto reverb = effect ("Reverb", "Compton Audio");
const auto decoy = effect ("Other", "Zeta", "Compressor Delay"); // the words only in its category
const auto zed = effect ("Zed", "Zeta");

// Ten plug-ins: two built-ins, then one of the maker's own, one without a maker, and two each from
// Acme, Compton Audio and Zeta. Group counts, status lines and the fixed index 3 for Nameless in
// the tests below rest on this content and order, so a change here moves them.
std::vector<juce::PluginDescription> family()
{
    return withBuiltins ({ ownEq, nameless, compDelay, echo, delay, reverb, decoy, zed });
}

// Gives the tests their suite name; the state, the open, type and click helpers and the counters
// come from PickerTest.
class Picker : public ks::test::PickerTest
{
};

// In the row texts "# " starts a header, "/ sub" means the row shows a subtitle and "!" marks a
// hidden plug-in. A number in brackets counts the plug-ins of a group, whether it is open or
// collapsed.
TEST_F (Picker, BrowseListsBuiltinsFavouritesRecentGroupsAndHidden)
{
    struct Case
    {
        const char* what;
        // Fills the saved state before the picker is opened, so each case tests what a picker
        // builds from stored settings and not a later change.
        std::function<void (ks::PickerState&)> setUp;
        Strings expected;
    };
    const Case cases[] = {
        { "fresh: built-ins, then every maker collapsed",
          [] (ks::PickerState&) {},
          { "# BUILT-IN", "Tovarin / sub", "Fennock / sub", "# VELKARON (1)", "# UNKNOWN (1)", "# ACME (2)",
            "# COMPTON AUDIO (2)", "# ZETA (2)" } },
        { "a favourite is listed with subtitle, and again without in its open group",
          [] (ks::PickerState& s) { s.favorites.add (idOf (echo)); s.open.add ("Acme"); },
          { "# BUILT-IN", "Tovarin / sub", "Fennock / sub", juce::String::fromUTF8 ("# \xe2\x98\x85 FAVORITES"),
            "Echo / sub", "# VELKARON (1)", "# UNKNOWN (1)", "# ACME (2)", "Comp Delay", "Echo",
            "# COMPTON AUDIO (2)", "# ZETA (2)" } },
        { "recent in its own order, built-ins too, missing and hidden ones skipped",
          [] (ks::PickerState& s) {
              // The second id matches no plug-in in the family. Of four entries two remain, Zed
              // and Tovarin, in stored order and not catalog order.
              s.recent = { idOf (zed), "VST3-Gone-0-0", idOf (tovarin), idOf (reverb) };
              // Hiding Reverb also lowers its maker's count from 2 to 1.
              s.hidden.add (idOf (reverb));
          },
          { "# BUILT-IN", "Tovarin / sub", "Fennock / sub", "# RECENT CLEAR", "Zed / sub", "Tovarin / sub",
            "# VELKARON (1)", "# UNKNOWN (1)", "# ACME (2)", "# COMPTON AUDIO (1)", "# ZETA (2)", "# HIDDEN (1)" } },
        { "the hidden group and the unknown maker opened by their keys",
          [] (ks::PickerState& s) {
              // Three ids are hidden but the header says 2, because Tovarin is a built-in and
              // stays in its own section. Both Compton Audio plug-ins are hidden, so that group
              // vanishes.
              s.hidden.addArray ({ idOf (delay), idOf (reverb), idOf (tovarin) });
              s.open.addArray ({ "#hidden", "Unknown" });
          },
          // A built-in stays in its section, marked; a maker left with nothing has no group.
          { "# BUILT-IN", "Tovarin / sub !", "Fennock / sub", "# VELKARON (1)", "# UNKNOWN (1)", "Nameless",
            "# ACME (2)", "# ZETA (2)", "# HIDDEN (2)", "Delay / sub !", "Reverb / sub !" } },
    };
    for (const auto& c : cases)
    {
        // Without this reset the favourites, hidden ids and open groups of one case would leak
        // into the next.
        state = {};
        c.setUp (state);
        auto& p = open (family());
        EXPECT_EQ (rowTexts (p), c.expected) << c.what;
        // Browsing with no current plug-in starts with nothing selected, unlike a search, which
        // selects its first result.
        EXPECT_EQ (p.list.getNumSelectedRows(), 0) << c.what;
    }
}

TEST_F (Picker, AMakerWhosePluginsAreApartGetsAGroupPerRun)
{
    // Acme's two plug-ins are separated by one from Zeta. Groups come from neighbouring rows with
    // the same maker, so Acme gets two headers of 1 each and not one of 2.
    auto& p = open (withBuiltins ({ effect ("A", "Acme"), effect ("B", "Zeta"), effect ("C", "Acme") }));
    EXPECT_EQ (rowTexts (p), Strings ({ "# BUILT-IN", "Tovarin / sub", "Fennock / sub", "# ACME (1)", "# ZETA (1)", "# ACME (1)" }));
    // Every plug-in matches: Fennock has no "a" in its name but its maker Velkaron does, and B
    // matches through Zeta. Search headers carry no count, and the groups are listed without being
    // open in the state.
    type ("a");
    EXPECT_EQ (rowTexts (p), Strings ({ "# BUILT-IN", "Tovarin", "Fennock", "# ACME", "A", "# ZETA", "B", "# ACME", "C" }));
}

TEST_F (Picker, SearchMatchesNameAndMakerOnlyAndSelectsTheFirstResult)
{
    // Hidden before opening, so that "zeta" and "zed" can show how hidden matches are listed.
    state.hidden.add (idOf (zed));
    auto& p = open (family());
    struct Case
    {
        const char* text;
        Strings expected;
        const char* selected;
    };
    // Each word must occur in the name or the maker, in any order and case, with extra spaces
    // ignored. For "comp del", Comp Delay has both in its name, while Delay takes "del" from its
    // name and "comp" from Compton Audio. Reverb by the same maker lacks "del" and drops out.
    // "nameless unknown" finds nothing, since Unknown is just the header shown for an empty maker.
    const Case cases[] = {
        // A "Comp Delay" by anyone, a "Delay" by a maker with "comp" in its name; never the category.
        { "comp del", { "# ACME", "Comp Delay", "# COMPTON AUDIO", "Delay" }, "Comp Delay" },
        { "COMP  Del", { "# ACME", "Comp Delay", "# COMPTON AUDIO", "Delay" }, "Comp Delay" },
        { "  del comp  ", { "# ACME", "Comp Delay", "# COMPTON AUDIO", "Delay" }, "Comp Delay" },
        { "vst3", {}, "" },
        { "velkaron", { "# BUILT-IN", "Tovarin", "Fennock", "# VELKARON", "Velkaron EQ" }, "Tovarin" },
        { "zeta", { "# ZETA", "Other", "# HIDDEN", "Zed / sub !" }, "Other" },
        // Only hidden plug-ins match: just the hidden header, and its first plug-in selected.
        { "zed", { "# HIDDEN", "Zed / sub !" }, "Zed / sub !" },
        { "nameless unknown", {}, "" },
    };
    // One picker serves all the cases, so each search must also replace the rows and the selection
    // left by the one before.
    for (const auto& c : cases)
    {
        type (c.text);
        EXPECT_EQ (rowTexts (p), c.expected) << c.text;
        EXPECT_EQ (selectedText(), c.selected) << c.text;
    }

    // Spaces alone are no search: the browse sections, the first plug-in row selected.
    type ("   ");
    EXPECT_EQ (rowTexts (p)[0], "# BUILT-IN");
    EXPECT_EQ (selectedText(), "Tovarin / sub");
    type ("");
    EXPECT_EQ (rowTexts (p)[0], "# BUILT-IN");
    EXPECT_EQ (selectedText(), "Tovarin / sub");
    // Searching is not part of the saved state, so no change may be reported.
    EXPECT_EQ (stateChanges, 0);
}

TEST_F (Picker, ArrowsSkipHeadersAndStopAtTheEnds)
{
    // With Acme open the rows are 0 BUILT-IN, 1 Tovarin, 2 Fennock, 3 to 5 headers, 6 Comp Delay,
    // 7 Echo, 8 and 9 headers. Plug-in rows thus have headers before, between and after them.
    state.open.add ("Acme");
    auto& p = open (family());
    ASSERT_EQ (p.list.getNumSelectedRows(), 0);
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);

    // Up with nothing selected takes the last plug-in row; Down from nothing the first.
    EXPECT_TRUE (p.keyPressed (up));
    // Row 7: the search from the bottom passes the collapsed Compton Audio and Zeta headers at 9
    // and 8.
    EXPECT_EQ (selectedText(), "Echo");
    p.list.deselectAllRows();
    EXPECT_TRUE (p.keyPressed (down));
    EXPECT_EQ (selectedText(), "Tovarin / sub");
    EXPECT_TRUE (p.keyPressed (down));
    EXPECT_TRUE (p.keyPressed (down)); // over three headers
    EXPECT_EQ (selectedText(), "Comp Delay");
    EXPECT_TRUE (p.keyPressed (down));
    EXPECT_TRUE (p.keyPressed (down)); // the last: it stays
    EXPECT_EQ (selectedText(), "Echo");
    EXPECT_TRUE (p.keyPressed (up));
    EXPECT_EQ (selectedText(), "Comp Delay");

    // Through the search box's key listener, as typed into it.
    EXPECT_TRUE (p.keyPressed (up, &p.searchBox));
    // From row 6 back over the three headers to row 2. The box must hand the arrows on, or the
    // list could not be moved through while typing.
    EXPECT_EQ (selectedText(), "Fennock / sub");
    // One press more than needed: the first goes from row 2 to row 1, and the other two find just
    // the header above and leave the selection there.
    for (int i = 0; i < 3; ++i)
        p.keyPressed (up);
    EXPECT_EQ (selectedText(), "Tovarin / sub");

    // With a modifier, or any other key, nothing is used.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
    // Plain Return is refused here too; choosing goes through textEditorReturnKeyPressed and
    // returnKeyPressed instead.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (selectedText(), "Tovarin / sub");
    EXPECT_EQ (closes, 0);

    // Escape closes by two routes, the key handler and the text editor's callback, and each call
    // must ask exactly once.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &p.searchBox));
    EXPECT_EQ (closes, 1);
    p.textEditorEscapeKeyPressed (p.searchBox);
    EXPECT_EQ (closes, 2);

    // An empty list: the arrows only deselect.
    auto& empty = open ({});
    // The arrow still counts as used although there is no row to go to.
    EXPECT_TRUE (empty.keyPressed (down));
    EXPECT_EQ (empty.list.getNumSelectedRows(), 0);
    EXPECT_EQ (empty.getStatusLine(), "0 effects");
    EXPECT_TRUE (chosen.empty());
}

TEST_F (Picker, ReturnAndClicksChooseARowButNeverAHeader)
{
    // Zeta stays collapsed in this test, so the RECENT section is what provides a row for Zed.
    state.recent = { idOf (zed) };
    auto& p = open (family());

    type ("comp");
    // "comp" selects Comp Delay first; Down steps over the Compton Audio header to Delay, which
    // Return in the search box then chooses.
    p.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    p.textEditorReturnKeyPressed (p.searchBox);
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (idOf (chosen[0]), idOf (delay));
    // The callback receives the plug-in's description with its maker, not just an id.
    EXPECT_EQ (chosen[0].manufacturerName, "Compton Audio");

    type ("");
    // Both click zones, the star and CLEAR, are measured back from this right edge.
    const auto w = contentWidth();
    click (rowOf ("Fennock / sub"), 20);
    click (rowOf ("Fennock / sub"), w - 10); // a built-in's star zone chooses too
    p.returnKeyPressed (rowOf ("Zed / sub"));
    ASSERT_EQ (chosen.size(), 4u);
    EXPECT_EQ (idOf (chosen[1]), idOf (fennock));
    EXPECT_EQ (idOf (chosen[2]), idOf (fennock));
    EXPECT_EQ (idOf (chosen[3]), idOf (zed));
    // The click in the star zone of Fennock chose it and must not have made it a favourite as
    // well.
    EXPECT_TRUE (state.favorites.isEmpty());

    // Headers, rows past the end and right clicks choose nothing.
    for (const auto row : { 0, rowOf ("# RECENT CLEAR"), -1, 99 })
    {
        // Each of the three routes has to refuse such a row by itself. At 20 pixels the RECENT
        // header is hit outside CLEAR, so the click does not empty the list either.
        click (row, 20);
        p.returnKeyPressed (row);
        p.chooseRow (row);
    }
    p.list.deselectAllRows();
    // A separate case from the rows above: here the handler must cope with having no selected row
    // at all.
    p.textEditorReturnKeyPressed (p.searchBox); // nothing selected
    EXPECT_EQ (chosen.size(), 4u);
    EXPECT_EQ (stateChanges, 0);
    EXPECT_EQ (rescans, 0);
    p.rescanButton.triggerClick();
    // triggerClick posts a message instead of calling the handler directly, so the message loop
    // has to run before the count can rise.
    ks::test::runMessageLoopUntil ([&] { return rescans == 1; }, 30000);
    EXPECT_EQ (rescans, 1);
}

TEST_F (Picker, StarZoneTogglesAFavouriteAndClearEmptiesRecentKeepingTheScroll)
{
    std::vector<juce::PluginDescription> many;
    // Thirty rows in one open group make the list long enough to scroll. The two-digit numbers
    // keep the names in catalog order.
    for (int i = 0; i < 30; ++i)
        many.push_back (effect ("Many " + juce::String (i).paddedLeft ('0', 2), "Acme"));
    state.open.add ("Acme");
    state.recent = { idOf (many[3]), idOf (many[7]) };
    auto& p = open (withBuiltins (many));
    auto& view = *p.list.getViewport();
    // 40 falls inside a row, so a rebuild that snapped to a row boundary would be noticed.
    view.setViewPosition (0, 40);
    // Stops here if the view clamped the position, since the later scroll checks would then prove
    // nothing.
    ASSERT_EQ (view.getViewPositionY(), 40);
    const auto w = contentWidth();

    // The star: the last 24 pixels of a plug-in row.
    click (rowOf ("Many 05"), w - 24);
    EXPECT_EQ (state.favorites, Strings ({ idOf (many[5]) }));
    EXPECT_EQ (stateChanges, 1);
    EXPECT_EQ (view.getViewPositionY(), 40);
    // The new section stands at row 3, right after the built-ins and before RECENT. Two rows were
    // inserted above the clicked one, yet the pixel position is unchanged; rows are looked up
    // again for each click for that reason.
    EXPECT_EQ (rowTexts (p)[3], juce::String::fromUTF8 ("# \xe2\x98\x85 FAVORITES"));
    click (rowOf ("Many 05"), w - 24);
    EXPECT_TRUE (state.favorites.isEmpty());
    click (rowOf ("Many 05"), w - 25); // just left of it: chosen
    EXPECT_EQ (chosen.size(), 1u);
    // Two star clicks were reported, and choosing the plug-in added no third change.
    EXPECT_EQ (stateChanges, 2);

    // The RECENT title outside CLEAR's 60 pixels does nothing; inside them it empties the list.
    click (rowOf ("# RECENT CLEAR"), w - 61);
    EXPECT_EQ (state.recent.size(), 2);
    EXPECT_EQ (stateChanges, 2);
    click (rowOf ("# RECENT CLEAR"), w - 60);
    EXPECT_TRUE (state.recent.isEmpty());
    // An emptied section loses its header as well, so the row is no longer found.
    EXPECT_EQ (rowOf ("# RECENT CLEAR"), -1);
    EXPECT_EQ (stateChanges, 3);
    EXPECT_EQ (view.getViewPositionY(), 40);
}

TEST_F (Picker, OpeningAGroupKeepsItsHeaderOnScreenAndTheSelection)
{
    std::vector<juce::PluginDescription> list;
    // Fourteen makers with four plug-ins each, so that even collapsed the headers fill more than a
    // few rows. All the makers reuse the names P0 to P3, so a row's text alone does not tell whose
    // plug-in it is.
    for (const auto* maker : { "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "B1", "B2", "B3", "B4", "B5" })
        for (int i = 0; i < 4; ++i)
            list.push_back (effect ("P" + juce::String (i), maker));
    state.open = { "A1", "A2" };
    auto& p = open (withBuiltins (list));
    auto& view = *p.list.getViewport();
    p.list.selectRow (rowOf ("Fennock / sub"));
    // Set after selectRow, which may scroll the list to show the selected row.
    view.setViewPosition (0, 288);
    const auto header = rowOf ("# B1 (4)");
    // The header's distance from the top of the view, which opening and closing must preserve. B1
    // is row 20: 3 built-in rows, 10 for the open A1 and A2, and 7 collapsed headers come first.
    // With 24-pixel rows and the view at 288 that makes 480 - 288 = 192.
    const auto onScreen = header * PluginPicker::rowHeight - view.getViewPositionY();
    // The header must lie fully inside the view, or keeping its place on screen could not be
    // observed.
    ASSERT_TRUE (onScreen > 0 && onScreen < p.list.getHeight() - PluginPicker::rowHeight) << onScreen;

    // Opened by a click: the list selects the header on release before it tells the model.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 30.0f, 10.0f }, {}, 1.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &p.list, &p.list, now, { 30.0f, 10.0f }, now, 1, false);
    // The order is that of a real click: the press while Fennock is still selected, then the
    // list's own selection of the header, then the click passed to the model. Fennock must be
    // selected again at the end. The true in selectRow keeps the list from scrolling.
    p.mouseDown (press);
    p.list.selectRow (header, true);
    click (header, 30);
    EXPECT_TRUE (state.open.contains ("B1"));
    EXPECT_EQ (rowOf ("# B1 (4)") * PluginPicker::rowHeight - view.getViewPositionY(), onScreen);
    EXPECT_EQ (selectedText(), "Fennock / sub");
    EXPECT_EQ (stateChanges, 1);

    // Closed again by Return on it; a selection inside the group is lost with its rows.
    p.list.selectRow (rowOf ("# B1 (4)") + 2, true);
    p.returnKeyPressed (rowOf ("# B1 (4)"));
    EXPECT_FALSE (state.open.contains ("B1"));
    EXPECT_EQ (rowOf ("# B1 (4)") * PluginPicker::rowHeight - view.getViewPositionY(), onScreen);
    EXPECT_EQ (p.list.getNumSelectedRows(), 0);
    EXPECT_EQ (stateChanges, 2);

    // Closing a group above the selected plug-in: the selection follows the plug-in's row.
    const auto a2p3 = rowOf ("# A2 (4)") + 4;
    p.list.selectRow (a2p3, true);
    p.toggleGroup ("A1");
    EXPECT_EQ (selectedText(), "P3");
    EXPECT_EQ (p.list.getSelectedRow(), a2p3 - 4);
    EXPECT_EQ (p.list.getSelectedRow(), rowOf ("# A2 (4)") + 4);

    // Headers without a key toggle nothing.
    p.toggleGroup ({});
    // Row 0 is the BUILT-IN header, which has no group key; neither call may add to the three
    // changes already counted.
    click (0, 30);
    EXPECT_EQ (stateChanges, 3);
    EXPECT_EQ (state.open, Strings ({ "A2" }));
}

TEST_F (Picker, OpeningForAnOccupiedSlotSelectsItsFirstVisibleRow)
{
    // Echo can appear in FAVORITES, RECENT and its own group, and Fennock in BUILT-IN and RECENT,
    // so the choice among several rows for one plug-in is put to the test.
    state.favorites.add (idOf (echo));
    state.recent = { idOf (echo), idOf (fennock) };
    struct Case
    {
        juce::PluginDescription current;
        juce::StringArray open;
        const char* selected;
        // -1 means that no row is selected, as getSelectedRow reports it; -2 means that the row
        // number is not checked.
        int row;
    };
    const Case cases[] = {
        { fennock, {}, "Fennock / sub", 2 },             // under BUILT-IN, not under RECENT
        { echo, { "Acme" }, "Echo / sub", 4 },           // under FAVORITES first
        { zed, {}, "", -1 },                             // only in a collapsed group: nothing
        { zed, { "Zeta" }, "Zed", -2 },
    };
    for (const auto& c : cases)
    {
        state.open = c.open;
        // The group must already be open in the state: a plug-in in a collapsed group has no row,
        // and opening the picker does not expand the group for it.
        auto& p = open (family(), &c.current);
        EXPECT_EQ (selectedText(), c.selected) << c.current.name;
        if (c.row >= -1)
        {
            EXPECT_EQ (p.list.getSelectedRow(), c.row) << c.current.name;
        }
        // The current plug-in is remembered even when no row could be selected for it.
        EXPECT_EQ (p.currentId, idOf (c.current));
        EXPECT_EQ (p.currentName, c.current.name);
    }
    // Opened without a current plug-in, the picker keeps nothing of the previous slot.
    auto& fresh = open (family());
    EXPECT_TRUE (fresh.currentId.isEmpty());
    EXPECT_TRUE (fresh.currentName.isEmpty());
}

TEST_F (Picker, MenuOffersWhatTheRowAllows)
{
    const auto own = effect ("Own Echo", "Velkaron");
    state.favorites.add (idOf (echo));
    state.hidden.add (idOf (reverb));
    // Every group is open, the hidden one included, because the menu is built from a row and a
    // collapsed plug-in has none.
    state.open = { "Acme", "Unknown", "Velkaron", "Compton Audio", "#hidden" };
    auto& p = open (withBuiltins ({ own, nameless, compDelay, echo, delay, reverb }));
    // Builds the menu without showing it and lists each item as its id and text. The ids are the
    // numbers applyPluginMenuChoice takes: 1 show, 2 favourite on or off, 3 hide, 4 hide the
    // maker.
    const auto items = [&] (const juce::String& row) {
        Strings out;
        const auto menu = p.makePluginMenu (rowOf (row));
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            out.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        return out;
    };
    EXPECT_EQ (items ("Comp Delay"), Strings ({ "2 Add to favorites", "3 Hide this plugin", "4 Hide all from Acme" }));
    EXPECT_EQ (items ("Echo"), Strings ({ "2 Remove from favorites", "3 Hide this plugin", "4 Hide all from Acme" }));
    // Hiding a whole maker is not offered where there is no maker name, nor below for the maker's
    // own plug-ins.
    EXPECT_EQ (items ("Nameless"), Strings ({ "2 Add to favorites", "3 Hide this plugin" }));
    EXPECT_EQ (items ("Own Echo"), Strings ({ "2 Add to favorites", "3 Hide this plugin" }));
    EXPECT_EQ (items ("Reverb / sub !"), Strings ({ "1 Show this plugin again" }));
    // An empty menu stands for nothing to offer: built-ins can be neither hidden nor made
    // favourites here, and headers are not plug-ins.
    EXPECT_TRUE (items ("Tovarin / sub").isEmpty());
    EXPECT_TRUE (items ("# ACME (2)").isEmpty());
    EXPECT_TRUE (items ("# BUILT-IN").isEmpty());
}

TEST_F (Picker, MenuChoicesHideShowAndFavour)
{
    state.favorites.add (idOf (echo));
    state.recent = { idOf (echo) };
    auto& p = open (family());
    auto& view = *p.list.getViewport();

    // Hiding a favourite: gone from FAVORITES, RECENT and its group; only under HIDDEN, collapsed.
    p.applyPluginMenuChoice (3, idOf (echo), "Acme");
    EXPECT_TRUE (state.favorites.isEmpty());
    EXPECT_EQ (state.hidden, Strings ({ idOf (echo) }));
    EXPECT_EQ (state.recent, Strings ({ idOf (echo) })); // kept: it shows again once the plug-in does
    EXPECT_EQ (rowTexts (p), Strings ({ "# BUILT-IN", "Tovarin / sub", "Fennock / sub", "# VELKARON (1)", "# UNKNOWN (1)",
                                        "# ACME (1)", "# COMPTON AUDIO (2)", "# ZETA (2)", "# HIDDEN (1)" }));
    EXPECT_EQ (stateChanges, 1);
    p.toggleGroup (PluginPicker::hiddenGroupKey);
    // Takes the text after the HIDDEN header, so it also proves that Echo is the sole and last row
    // there.
    EXPECT_EQ (rowTexts (p).joinIntoString ("|").fromLastOccurrenceOf ("# HIDDEN (1)|", false, false), "Echo / sub !");

    // Hiding every plug-in of a maker, then showing one again.
    p.applyPluginMenuChoice (4, idOf (delay), "Compton Audio");
    // The maker's plug-ins are appended in catalog order, and Echo, hidden earlier, keeps its
    // place.
    EXPECT_EQ (state.hidden, (Strings { idOf (echo), idOf (delay), idOf (reverb) }));
    EXPECT_EQ (rowOf ("# COMPTON AUDIO (2)"), -1);
    p.applyPluginMenuChoice (1, idOf (delay), "Compton Audio");
    EXPECT_EQ (state.hidden, (Strings { idOf (echo), idOf (reverb) }));
    EXPECT_NE (rowOf ("# COMPTON AUDIO (1)"), -1);

    // Favour and unfavour; the scroll position stays.
    view.setViewPosition (0, 24);
    // Read back instead of assuming 24, since a view tall enough for all the rows would clamp the
    // position to 0.
    const auto y = view.getViewPositionY();
    p.applyPluginMenuChoice (2, idOf (zed), "Zeta");
    EXPECT_EQ (state.favorites, Strings ({ idOf (zed) }));
    EXPECT_EQ (view.getViewPositionY(), y);
    p.applyPluginMenuChoice (2, idOf (zed), "Zeta");
    EXPECT_TRUE (state.favorites.isEmpty());
    const auto changes = stateChanges;
    // 0 is what a JUCE popup menu returns when it is dismissed without a choice, so it must change
    // and report nothing.
    p.applyPluginMenuChoice (0, idOf (zed), "Zeta");
    EXPECT_EQ (stateChanges, changes);
}

TEST_F (Picker, MenuResultAfterThePickerIsGoneIsDropped)
{
    // A menu is placed on a display, also when it opens inside a component.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    state.open.add ("Zeta");
    // A right click opens the menu over the host; Down and Return take its first item.
    const auto pickFirstItem = [&] (bool deletePickerFirst) {
        open (family());
        click (rowOf ("Zed"), 40, true);
        // Becomes null when the menu deletes itself, which is what the wait below looks for.
        juce::Component::SafePointer<juce::Component> menu;
        // The menu is a child of the host and not of the picker, so it survives the picker's
        // deletion and can still deliver a result.
        for (auto* c : host.getChildren())
            if (c != picker.get())
                menu = c;
        ASSERT_NE (menu, nullptr);
        if (deletePickerFirst)
            picker.reset();
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ks::test::runMessageLoopUntil ([&] { return menu == nullptr; }, 30000);
        // Leaves time for a result that arrives after the menu has gone.
        ks::test::runMessageLoopFor (50);
    };
    pickFirstItem (false);
    EXPECT_EQ (state.favorites, Strings ({ idOf (zed) }));
    EXPECT_EQ (stateChanges, 1);

    state.favorites.clear();
    pickFirstItem (true);
    EXPECT_TRUE (state.favorites.isEmpty());
    // Still the one change from the first run: the late result reached neither the state nor the
    // callback.
    EXPECT_EQ (stateChanges, 1);
}

TEST_F (Picker, CrashNoteWithinThirtyDays)
{
    auto& p = open (family());
    const auto now = juce::Time::getCurrentTime();
    // The note uses fixed English month names; getMonth counts from 0, so it can index the array
    // directly.
    const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const auto index = 3; // Nameless

    EXPECT_EQ (p.getCrashNote (index), "");
    state.addCrash (idOf (p.getPlugins()[(size_t) index]), now);
    EXPECT_EQ (p.getCrashNote (index), "crashed " + juce::String (now.getDayOfMonth()) + " " + months[now.getMonth()]);
    // The newer entry for the same plug-in replaces the earlier one although its time is older,
    // and at 31 days it is past the limit.
    state.addCrash (idOf (p.getPlugins()[(size_t) index]), now - juce::RelativeTime::days (31));
    EXPECT_EQ (p.getCrashNote (index), "");
    const auto future = now + juce::RelativeTime::days (40);
    state.addCrash (idOf (p.getPlugins()[(size_t) index]), future);
    // A time ahead of the clock still gives a note; the limit applies to age alone.
    EXPECT_EQ (p.getCrashNote (index), "crashed " + juce::String (future.getDayOfMonth()) + " " + months[future.getMonth()]);
    EXPECT_EQ (p.getCrashNote (0), "");
    // An index outside the list gives an empty note instead of reading past the array.
    EXPECT_EQ (p.getCrashNote (-1), "");
}

TEST_F (Picker, NewPluginsRebuildAndSelectOnlyWhileSearching)
{
    auto& p = open (withBuiltins ({ compDelay }));
    EXPECT_EQ (p.getStatusLine(), "3 effects");
    p.setPlugins (family());
    // While browsing, a new list leaves the selection empty.
    EXPECT_EQ (p.list.getNumSelectedRows(), 0);
    EXPECT_EQ (p.getStatusLine(), "10 effects");
    type ("zed");
    // Clears the selection made by typing, so the one found after setPlugins must come from the
    // rebuild.
    p.list.deselectAllRows();
    p.setPlugins (withBuiltins ({ echo, zed }));
    EXPECT_EQ (rowTexts (p), Strings ({ "# ZETA", "Zed" }));
    EXPECT_EQ (selectedText(), "Zed");
    p.setStatusText ("Scanning plugins");
    EXPECT_EQ (p.getStatusLine(), "Scanning plugins");
    p.setStatusText ({});
    // An empty text brings the count back. It covers the whole list, two built-ins plus Echo and
    // Zed, and not the single row the search shows.
    EXPECT_EQ (p.getStatusLine(), "4 effects");
}

TEST_F (Picker, PressOutsideThePanelAsksToCloseAndTheFocusRequestOutlivesNothing)
{
    auto& p = open (family());
    // The picker covers its host, so presses beside the panel still reach it and can close it.
    EXPECT_EQ (p.getBounds(), host.getLocalBounds());
    // The position is relative to the component passed in, which is also given as the event's
    // source.
    const auto press = [&] (juce::Component& on, juce::Point<float> at) {
        const auto now = juce::Time::getCurrentTime();
        p.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                       0.0f, &on, &on, now, at, now, 1, false));
    };
    press (p, p.panelBounds.getCentre().toFloat());
    press (p, p.panelBounds.getTopLeft().toFloat());
    press (p.list, { 5.0f, 5.0f }); // from a child: not the picker's own press
    EXPECT_EQ (closes, 0);
    press (p, { 5.0f, 5.0f });
    // A JUCE rectangle contains its top-left corner but not its bottom-right one, so this press
    // counts as outside while the top-left one above did not.
    press (p, p.panelBounds.getBottomRight().toFloat());
    EXPECT_EQ (closes, 2);

    // Deleted before its focus request arrives: the request is dropped.
    picker.reset();
    // Runs the loop long enough for the pending request to arrive; the test passes if nothing
    // touches the deleted picker.
    ks::test::runMessageLoopFor (50);
}

TEST_F (Picker, HoverFollowsTheListRows)
{
    state.open.add ("Acme");
    auto& p = open (family());
    const auto move = [&] (juce::Component& on, juce::Point<float> at, bool exit = false) {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &on, &on, now, at, now, 0, false);
        exit ? p.mouseExit (e) : p.mouseMove (e);
    };
    // Rows are 24 pixels high and the list is not scrolled: y = 53 lies in row 2.
    move (p.list, { 40.0f, 24.0f * 2 + 5 });
    EXPECT_EQ (p.hoveredRow, 2);
    // The same lookup for an event from the picker itself, whose position must first be made
    // relative to the list: 123 pixels down is row 5.
    move (p, p.list.getBounds().getTopLeft().toFloat() + juce::Point<float> (40.0f, 24.0f * 5 + 3));
    EXPECT_EQ (p.hoveredRow, 5);
    // Ten rows end at 240 pixels, so 300 is inside the list but below its content.
    move (p.list, { 40.0f, 300.0f }); // past the last row
    EXPECT_EQ (p.hoveredRow, -1);
    move (p.list, { 40.0f, 30.0f });
    // Leaving the picker for a child also sends it an exit, so this one must not clear row 1.
    move (p, { 2.0f, 2.0f }, true); // the picker's own exit
    EXPECT_EQ (p.hoveredRow, 1);
    move (p.list, { 40.0f, 30.0f }, true); // still over the list
    EXPECT_EQ (p.hoveredRow, 1);
    // Left of the list, so the pointer has really gone and the hover is cleared.
    move (p.list, { -30.0f, 30.0f }, true);
    EXPECT_EQ (p.hoveredRow, -1);
    move (p, { 5.0f, 5.0f }); // outside the list
    EXPECT_EQ (p.hoveredRow, -1);
}
} // namespace
