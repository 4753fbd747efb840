/*
 * Shows a searchable, sectioned list of plug-ins over its parent component and reports the one the
 * user picks through a callback. The plug-in list and an identifier list run in parallel, and each
 * rebuild turns them, the search text and the caller's picker state into flat rows of headers and
 * plug-ins that the list box displays. Clicks and menu choices change the picker state first, then
 * rebuild the rows, then announce the change. Rows refer to plug-ins by index, so replacing the
 * plug-in list calls for new identifiers and new rows before the list is used again.
 */
#include "hosting/PluginPicker.h"

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"

#include <algorithm>
#include <unordered_set>

namespace ks
{
namespace
{
// The LL suffix makes this a 64-bit product: 2,592,000,000 ms does not fit in a 32-bit int.
constexpr juce::int64 crashNoteMs = 2592000LL * 1000; // 30 days

// English, whatever the process's locale: a hosted plug-in may switch it.
const char* const monthAbbreviations[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Hidden, favourite and recent entries and crash times are all looked up by this string, so they
// do not depend on a plug-in's position in the list.
juce::String idOf (const juce::PluginDescription& d) { return d.createIdentifierString(); }

juce::String makerOrUnknown (const juce::PluginDescription& d)
{
    return d.manufacturerName.isEmpty() ? juce::String ("Unknown") : d.manufacturerName;
}

// Removing takes out every occurrence of the entry, so a list that holds a duplicate still ends up
// without it after one toggle.
void toggleEntry (juce::StringArray& list, const juce::String& entry)
{
    if (list.contains (entry))
        list.removeString (entry);
    else
        list.add (entry);
}
} // namespace

// The plug-in list is taken over, but the state stays the caller's: only the pointer is kept, and
// it is read on each rebuild, so it must outlive the picker. The slot's current plug-in is
// optional and is reduced to its identifier and name.
PluginPicker::PluginPicker (std::vector<juce::PluginDescription> pluginList, int slot, juce::Rectangle<int> anchorBounds,
                            PickerState* pickerState, const juce::PluginDescription* current)
    : plugins (std::move (pluginList)), state (pickerState), slotIndex (slot), anchor (anchorBounds)
{
    jassert (state != nullptr);
    // Must be filled before the first rebuildRows, which looks up hidden, favourite and recent
    // plug-ins by the identifier at the same index.
    for (const auto& d : plugins)
        ids.add (idOf (d));
    if (current != nullptr)
    {
        currentId = idOf (*current);
        currentName = current->name;
    }

    setOpaque (false);
    setupChildren();

    searchBox.addListener (this);
    // Key listeners are asked before the editor itself, so the arrow keys can move the list
    // selection while the focus stays in the search box.
    searchBox.addKeyListener (this);
    addAndMakeVisible (searchBox);

    list.setModel (this);
    list.setWantsKeyboardFocus (false);
    // Rows are selected when the button comes up, so that mouseDown sees the selection before a click
    // on a header replaces it.
    list.setRowSelectedOnMouseDown (false);
    // With nested children included, mouse events from the rows reach this component's mouse
    // handlers too; those handlers tell the sources apart by eventComponent.
    list.addMouseListener (this, true);
    addAndMakeVisible (list);

    // A click leaves the focus in the search box: Return there chooses a row and never rescans again.
    rescanButton.setWantsKeyboardFocus (false);
    rescanButton.setMouseClickGrabsKeyboardFocus (false);
    rescanButton.onClick = [this] {
        if (onRescan)
            onRescan();
    };
    addAndMakeVisible (rescanButton);

    rebuildRows (false);
    if (currentId.isNotEmpty())
        for (int i = 0; i < (int) rows.size(); ++i)
            if (! rows[(size_t) i].isHeader && ids[rows[(size_t) i].index] == currentId)
            {
                // The first row with the identifier wins, so a favourite is selected in the
                // favourites section and not in its maker's group. If the plug-in is only in a
                // closed group it has no row, and nothing is selected.
                list.selectRow (i);
                break;
            }
    setWantsKeyboardFocus (true);
}

PluginPicker::~PluginPicker()
{
    list.removeMouseListener (this);
    searchBox.removeKeyListener (this);
    searchBox.removeListener (this);
}

//==============================================================================
void PluginPicker::setPlugins (std::vector<juce::PluginDescription> newPlugins)
{
    // Plug-ins, identifiers and rows are replaced together, because the old rows hold indices into
    // the old list. With text in the search box the first match becomes selected, as after typing.
    plugins = std::move (newPlugins);
    ids.clearQuick();
    for (const auto& d : plugins)
        ids.add (idOf (d));
    rebuildRows (searchBox.getText().isNotEmpty());
}

void PluginPicker::setStatusText (const juce::String& text)
{
    statusText = text;
    repaint();
}

bool PluginPicker::isHidden (int index) const
{
    return state->hidden.contains (ids[index]);
}

bool PluginPicker::isFavorite (int index) const
{
    return state->favorites.contains (ids[index]);
}

// Expects lower-case tokens, each of which must occur somewhere in the name or the maker, in any
// order: "ac rev" finds "Reverb" by "Acme". Empty tokens, which come from double spaces, are
// ignored.
bool PluginPicker::matchesSearch (const juce::PluginDescription& d, const juce::StringArray& tokens) const
{
    const auto haystack = (d.name + " " + d.manufacturerName).toLowerCase();
    for (const auto& t : tokens)
        if (t.isNotEmpty() && ! haystack.contains (t))
            return false;
    return true;
}

// An empty key marks a header that cannot be opened or closed, since toggleGroup ignores it.
void PluginPicker::addHeaderRow (const juce::String& title, const juce::String& key, int count)
{
    Row r;
    r.isHeader = true;
    r.text = title;
    r.key = key;
    r.count = count;
    rows.push_back (std::move (r));
}

// Reads hiddenFlags, so it may only be called once rebuildRows has refreshed the flags for the
// current list.
void PluginPicker::addPluginRow (int index, bool showSubtitle)
{
    Row r;
    r.text = plugins[(size_t) index].name;
    r.index = index;
    r.showSubtitle = showSubtitle;
    r.hidden = hiddenFlags[(size_t) index] != 0;
    rows.push_back (std::move (r));
}

void PluginPicker::rebuildRows (bool selectFirst)
{
    juce::StringArray tokens;
    // Blank text gives no tokens and therefore the sectioned view; anything else gives the search
    // view.
    tokens.addTokens (searchBox.getText().trim().toLowerCase(), " ", "");

    rows.clear();
    const auto count = (int) plugins.size();

    // Lists of hundreds of plug-ins: one hashed look-up per plug-in instead of a walk of each list.
    const auto marks = [&] (const juce::StringArray& list, std::vector<char>& flags) {
        std::unordered_set<juce::String> set (list.begin(), list.end());
        // Cleared even when the set is empty, so the flags always match the current list's length
        // and keep nothing from an earlier rebuild.
        flags.assign ((size_t) count, 0);
        if (! set.empty())
            for (int i = 0; i < count; ++i)
                flags[(size_t) i] = set.count (ids[i]) != 0 ? 1 : 0;
    };
    marks (state->hidden, hiddenFlags);
    marks (state->favorites, favouriteFlags);

    if (! tokens.isEmpty())
    {
        // Hidden matches are held back and listed after all others, so a search can still find a
        // hidden plug-in. Whether a maker's group is open plays no part here.
        std::vector<int> hiddenMatches;
        juce::String lastGroup;
        bool anyAdded = false;
        for (int i = 0; i < count; ++i)
        {
            const auto& d = plugins[(size_t) i];
            if (! matchesSearch (d, tokens))
                continue;
            if (hiddenFlags[(size_t) i])
            {
                hiddenMatches.push_back (i);
                continue;
            }
            const auto group = isBuiltinPlugin (d) ? juce::String ("Built-in") : makerOrUnknown (d);
            // A header is added when the group differs from that of the previous visible match, so
            // one header per maker relies on the list keeping a maker's plug-ins together. Matches
            // from A, A, B give two headers. A maker whose matches are all hidden gets none, as
            // those were skipped above.
            if (! anyAdded || group != lastGroup)
                addHeaderRow (group.toUpperCase(), {}, 0);
            anyAdded = true;
            lastGroup = group;
            addPluginRow (i, false);
        }
        if (! hiddenMatches.empty())
        {
            addHeaderRow ("HIDDEN", {}, 0);
            for (auto i : hiddenMatches)
                addPluginRow (i, true);
        }
    }
    else
    {
        // The order of the tests below settles conflicts: built-in comes before hidden, and hidden
        // before favourite. A plug-in that is both hidden and a favourite appears only under the
        // hidden header.
        std::vector<int> builtins, hiddenOnes, favourites;
        for (int i = 0; i < count; ++i)
        {
            if (isBuiltinPlugin (plugins[(size_t) i]))
                builtins.push_back (i);
            else if (hiddenFlags[(size_t) i])
                hiddenOnes.push_back (i);
            else if (favouriteFlags[(size_t) i])
                favourites.push_back (i);
        }

        if (! builtins.empty())
        {
            addHeaderRow ("BUILT-IN", {}, 0);
            for (auto i : builtins)
                addPluginRow (i, true);
        }

        if (! favourites.empty())
        {
            addHeaderRow (juce::String::fromUTF8 ("\xe2\x98\x85 FAVORITES"), {}, 0);
            for (auto i : favourites)
                addPluginRow (i, true);
        }

        std::vector<int> recentOnes;
        // Follows the order of the recent list, not that of the plug-ins. Identifiers with no
        // plug-in in the list are passed over, and a favourite may appear here a second time.
        for (const auto& id : state->recent)
            for (int i = 0; i < count; ++i)
                if (ids[i] == id)
                {
                    if (! hiddenFlags[(size_t) i])
                        recentOnes.push_back (i);
                    break;
                }
        if (! recentOnes.empty())
        {
            addHeaderRow ("RECENT", {}, 0);
            // Makes the right end of this header clear the recent list when clicked, see
            // listBoxItemClicked.
            rows.back().hasClear = true;
            for (auto i : recentOnes)
                addPluginRow (i, true);
        }

        // Each pass takes one run of neighbouring plug-ins with the same maker: makers A, A, B
        // give the runs 0 to 1 and 2. The first plug-in of a run always matches itself, so start
        // moves on every time. Favourites are listed here as well.
        for (int start = 0; start < count;)
        {
            const auto& maker = plugins[(size_t) start].manufacturerName;
            auto end = start;
            std::vector<int> members;
            for (; end < count && plugins[(size_t) end].manufacturerName == maker; ++end)
                if (! isBuiltinPlugin (plugins[(size_t) end]) && ! hiddenFlags[(size_t) end])
                    members.push_back (end);
            start = end;
            // A run holding only built-in or hidden plug-ins gets no header.
            if (members.empty())
                continue;
            const auto key = maker.isEmpty() ? juce::String ("Unknown") : maker;
            // The title is in capitals but the key keeps the maker's own spelling, which is what
            // the open list stores. The count is passed even for a closed group, whose members get
            // no rows.
            addHeaderRow (key.toUpperCase(), key, (int) members.size());
            if (state->open.contains (key))
                for (auto i : members)
                    addPluginRow (i, false);
        }

        if (! hiddenOnes.empty())
        {
            // Unlike the hidden header in the search view, this one has a key and can be opened
            // and closed.
            addHeaderRow ("HIDDEN", hiddenGroupKey, (int) hiddenOnes.size());
            if (state->open.contains (hiddenGroupKey))
                for (auto i : hiddenOnes)
                    addPluginRow (i, true);
        }
    }

    // The list box asks for the row count again here, so the rows must be complete by now. The
    // repaint covers rows whose content changed while the count did not.
    list.updateContent();
    list.repaint();

    if (selectFirst)
    {
        // Deselecting first matters when nothing matches: no row stays selected, and Return then
        // chooses nothing.
        list.deselectAllRows();
        selectFirstPluginRow();
    }
}

void PluginPicker::selectFirstPluginRow()
{
    for (int i = 0; i < (int) rows.size(); ++i)
        if (! rows[(size_t) i].isHeader)
        {
            list.selectRow (i);
            return;
        }
}

int PluginPicker::findHeaderRow (const juce::String& key) const
{
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i].isHeader && rows[(size_t) i].key == key)
            return i;
    return -1;
}

void PluginPicker::toggleGroup (const juce::String& key)
{
    if (key.isEmpty())
        return;

    auto* viewport = list.getViewport();
    // How far the header lies below the top of the visible area, taken before the rows change.
    // With 30 px rows, header row 10 and a view scrolled to 240, this is 60.
    const auto offset = findHeaderRow (key) * rowHeight - viewport->getViewPositionY();

    toggleEntry (state->open, key);
    Log::write ("Plugin list: " + juce::String (state->open.contains (key) ? "open " : "close ") + key);

    juce::String remembered;
    // The selection is remembered by identifier, because opening or closing a group shifts the row
    // numbers below it.
    if (const auto selected = list.getSelectedRow(); juce::isPositiveAndBelow (selected, (int) rows.size())
                                                     && ! rows[(size_t) selected].isHeader)
        remembered = ids[rows[(size_t) selected].index];

    rebuildRows (false);
    list.deselectAllRows();
    if (remembered.isNotEmpty())
        for (int i = 0; i < (int) rows.size(); ++i)
            if (! rows[(size_t) i].isHeader && ids[rows[(size_t) i].index] == remembered)
            {
                list.selectRow (i, true);
                break;
            }

    if (const auto header = findHeaderRow (key); header >= 0)
        viewport->setViewPosition (0, std::max (0, header * rowHeight - offset));

    if (onStateChanged)
        onStateChanged();
}

// For changes to the hidden, favourite or recent lists, which must be made before the call. The
// pixel position is read before the rebuild and set again after it, and listeners are told last.
void PluginPicker::rebuildKeepingScroll()
{
    auto* viewport = list.getViewport();
    const auto y = viewport->getViewPositionY();
    rebuildRows (false);
    viewport->setViewPosition (0, y);
    if (onStateChanged)
        onStateChanged();
}

// Steps over headers and does not wrap round. With rows header, plug-in, header, plug-in, going
// down from row 1 selects row 3, while going up from row 1 leaves the selection alone. The step
// must not be 0, or the loop could stay on a header for ever.
void PluginPicker::moveSelection (int step)
{
    const auto n = (int) rows.size();
    if (n == 0)
    {
        list.deselectAllRows();
        return;
    }
    auto i = list.getSelectedRow();
    // Starts just outside the list, so that the first step lands on the last row when going up and
    // on row 0 when going down.
    if (i < 0)
        i = step < 0 ? n : -1;
    for (i += step; i >= 0 && i < n; i += step)
        if (! rows[(size_t) i].isHeader)
        {
            list.selectRow (i);
            return;
        }
}

// Headers and invalid rows are ignored, including the -1 that stands for no selection.
void PluginPicker::chooseRow (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].isHeader)
        return;
    // A copy is handed out, so the description stays valid even if the callback replaces the
    // plug-in list.
    if (onChoose)
        onChoose (juce::PluginDescription (plugins[(size_t) rows[(size_t) row].index]));
}

juce::String PluginPicker::getCrashNote (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) plugins.size()))
        return {};
    const auto crashed = state->getCrashTime (ids[index]);
    // A time of 0 means that no crash is recorded. Crashes older than the limit are no longer
    // mentioned.
    if (crashed == 0 || juce::Time::currentTimeMillis() - crashed > crashNoteMs)
        return {};
    const juce::Time t (crashed);
    return "crashed " + juce::String (t.getDayOfMonth()) + " " + monthAbbreviations[t.getMonth()];
}

//==============================================================================
juce::PopupMenu PluginPicker::makePluginMenu (int row) const
{
    // Returned empty for headers, invalid rows and built-in plug-ins, which showPluginMenu takes
    // as a sign to open nothing. The item numbers are the cases of applyPluginMenuChoice.
    juce::PopupMenu menu;
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].isHeader)
        return menu;
    const auto index = rows[(size_t) row].index;
    const auto& d = plugins[(size_t) index];
    if (isBuiltinPlugin (d))
        return menu;

    if (rows[(size_t) row].hidden)
    {
        menu.addItem (1, "Show this plugin again");
        return menu;
    }
    menu.addItem (2, isFavorite (index) ? "Remove from favorites" : "Add to favorites");
    menu.addItem (3, "Hide this plugin");
    if (d.manufacturerName.isNotEmpty() && d.manufacturerName != "Velkaron")
        menu.addItem (4, "Hide all from " + d.manufacturerName);
    return menu;
}

void PluginPicker::showPluginMenu (int row)
{
    auto menu = makePluginMenu (row);
    if (menu.getNumItems() == 0)
        return;
    const auto& d = plugins[(size_t) rows[(size_t) row].index];
    // The menu answers later, when the picker may be gone or its list replaced. The callback
    // therefore holds a safe pointer and copies of the identifier and maker instead of a row or
    // index. A result of 0 means the menu was dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition().withParentComponent (getParentComponent()),
                        [safe = juce::Component::SafePointer<PluginPicker> (this), id = idOf (d),
                         maker = d.manufacturerName] (int result) {
                            if (safe != nullptr && result != 0)
                                safe->applyPluginMenuChoice (result, id, maker);
                        });
}

void PluginPicker::applyPluginMenuChoice (int result, const juce::String& identifier, const juce::String& manufacturer)
{
    switch (result)
    {
        case 1:
            state->hidden.removeString (identifier);
            break;
        case 2:
            toggleEntry (state->favorites, identifier);
            break;
        case 3:
            state->hidden.addIfNotAlreadyThere (identifier);
            // Hiding also drops the favourite mark, so a plug-in that is shown again does not
            // return as a favourite.
            state->favorites.removeString (identifier);
            break;
        case 4:
            // Stores one entry for each plug-in present now, not the maker, so a plug-in of this
            // maker that is added later will be visible.
            for (const auto& d : plugins)
                if (d.manufacturerName == manufacturer)
                {
                    state->hidden.addIfNotAlreadyThere (idOf (d));
                    state->favorites.removeString (idOf (d));
                }
            break;
        default:
            return;
    }
    rebuildKeepingScroll();
}

//==============================================================================
void PluginPicker::mouseMove (const juce::MouseEvent& e)
{
    // The event may come from a row or from the picker itself, so its position is converted to
    // list coordinates before the row is looked up.
    const auto p = e.getEventRelativeTo (&list).getPosition();
    const auto row = list.getLocalBounds().contains (p) ? list.getRowContainingPosition (p.x, p.y) : -1;
    if (row != hoveredRow)
    {
        hoveredRow = row;
        list.repaint();
    }
}

void PluginPicker::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == this || hoveredRow < 0)
        return;
    // Moving from one row to the next also sends an exit. The highlight is dropped only once the
    // pointer has left the list as a whole.
    if (list.getLocalBounds().contains (e.getEventRelativeTo (&list).getPosition()) || list.isMouseOver (true))
        return;
    hoveredRow = -1;
    list.repaint();
}

void PluginPicker::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
    {
        // A press inside the list: note the selected plug-in before the click moves the selection,
        // for listBoxItemClicked to restore.
        selectedAtPress = {};
        if (const auto selected = list.getSelectedRow(); juce::isPositiveAndBelow (selected, (int) rows.size())
                                                         && ! rows[(size_t) selected].isHeader)
            selectedAtPress = ids[rows[(size_t) selected].index];
        return;
    }
    // The picker covers its whole parent, so a press on it outside the panel counts as a click
    // elsewhere and closes it.
    if (! panelBounds.contains (e.getPosition()) && onClose)
        onClose();
}

void PluginPicker::parentHierarchyChanged()
{
    if (auto* parent = getParentComponent())
    {
        setBounds (parent->getLocalBounds());
        // The focus is requested in a later message, since the picker may not be on screen yet
        // while it is being added. The safe pointer covers its deletion in between.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PluginPicker> (this)] {
            if (safe != nullptr)
                safe->focusSearchBox();
        });
    }
}

void PluginPicker::focusSearchBox()
{
    if (isShowing())
        searchBox.grabKeyboardFocus();
}

bool PluginPicker::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys with a modifier are left to the search box, for example Shift with an arrow key to
    // select text.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey))
    {
        moveSelection (key.isKeyCode (juce::KeyPress::upKey) ? -1 : 1);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

bool PluginPicker::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return keyPressed (key);
}

//==============================================================================
int PluginPicker::getNumRows() { return (int) rows.size(); }

void PluginPicker::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    const auto& r = rows[(size_t) row];
    if (event.mods.isPopupMenu())
    {
        if (! r.isHeader)
            showPluginMenu (row);
        return;
    }

    // The event is relative to the clicked row, so x is converted to list coordinates to compare
    // with the content width, which leaves out the scroll bar. At a width of 300, the clear area
    // of the recent header starts at 240 and the favourite area of a plug-in row at 276.
    const auto x = event.getEventRelativeTo (&list).x;
    const auto width = list.getVisibleContentWidth();
    if (r.isHeader)
    {
        if (r.hasClear && x >= width - 60)
        {
            state->recent.clear();
            rebuildKeepingScroll();
            return;
        }
        // The click itself selected the header; give the selection back to the plug-in it replaced.
        if (list.getSelectedRow() == row && selectedAtPress.isNotEmpty())
            for (int i = 0; i < (int) rows.size(); ++i)
                if (! rows[(size_t) i].isHeader && ids[rows[(size_t) i].index] == selectedAtPress)
                {
                    list.selectRow (i, true);
                    break;
                }
        selectedAtPress = {};
        toggleGroup (r.key);
        return;
    }

    // Built-in plug-ins cannot be favourites, so a click at the right end of their rows chooses
    // them like a click anywhere else.
    if (x >= width - 24 && ! isBuiltinPlugin (plugins[(size_t) r.index]))
    {
        toggleEntry (state->favorites, ids[r.index]);
        rebuildKeepingScroll();
        return;
    }
    chooseRow (row);
}

void PluginPicker::returnKeyPressed (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    if (rows[(size_t) row].isHeader)
        toggleGroup (rows[(size_t) row].key);
    else
        chooseRow (row);
}

// Selecting the first match after every edit lets Return choose it without touching the arrow
// keys.
void PluginPicker::textEditorTextChanged (juce::TextEditor&) { rebuildRows (true); }

void PluginPicker::textEditorReturnKeyPressed (juce::TextEditor&) { chooseRow (list.getSelectedRow()); }

// Plain Escape is already consumed by keyPressed, which sees the key before the editor does.
void PluginPicker::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (onClose)
        onClose();
}
} // namespace ks
