#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosting/PickerState.h"

#include <functional>
#include <vector>

namespace ks
{
// The overlay in which the player chooses a slot's plug-in: it covers its parent (the main screen) and
// draws a floating panel beside the slot card with a search box, the plug-ins grouped by maker, a
// rescan button and a status line. It loads nothing: it reports through its four callbacks and changes
// the picker state it is given in place. Message thread only.
class PluginPicker : public juce::Component,
                     public juce::ListBoxModel,
                     public juce::TextEditor::Listener,
                     public juce::KeyListener
{
public:
    struct Row
    {
        bool isHeader = false;
        juce::String text;     // header title, or the plug-in's name
        juce::String key;      // group key of a collapsible header, else empty
        int count = 0;         // shown after a collapsible header's title
        int index = -1;        // into the plug-in list; -1 for headers
        bool showSubtitle = false;
        bool hidden = false;
        bool hasClear = false; // the RECENT header's CLEAR zone
    };

    static constexpr const char* hiddenGroupKey = "#hidden";
    static constexpr int panelWidth = 300, panelHeight = 420, rowHeight = 24;

    // `state` is the owner's and must outlive the picker; `current` is the slot's plug-in, or null for an
    // empty slot.
    PluginPicker (std::vector<juce::PluginDescription> plugins, int slotIndex, juce::Rectangle<int> anchor,
                  PickerState* state, const juce::PluginDescription* current);
    ~PluginPicker() override;

    std::function<void (const juce::PluginDescription&)> onChoose;
    std::function<void()> onRescan;
    std::function<void()> onClose;
    std::function<void()> onStateChanged;

private:
    std::vector<juce::PluginDescription> plugins;
    std::vector<Row> rows;
    PickerState* state;
    int slotIndex;

public:
    juce::String currentId;
    juce::String currentName;
    juce::Rectangle<int> anchor;
    juce::Rectangle<int> panelBounds;
    juce::TextEditor searchBox;
    juce::ListBox list;
    juce::TextButton rescanButton;
    juce::String statusText;
    int hoveredRow = -1;

    // Replaces the list (the catalog's visible plug-ins changed); selects the first plug-in row while
    // the search box holds text.
    void setPlugins (std::vector<juce::PluginDescription> newPlugins);
    void setStatusText (const juce::String& text);
    // What the status line shows: the status text, else the number of plug-ins + " effects".
    juce::String getStatusLine() const;

    const std::vector<Row>& getRows() const { return rows; }
    const std::vector<juce::PluginDescription>& getPlugins() const { return plugins; }

    void rebuildRows (bool selectFirst);
    void toggleGroup (const juce::String& key);
    void rebuildKeepingScroll();
    void moveSelection (int step);
    void chooseRow (int row);
    int findHeaderRow (const juce::String& key) const;
    bool matchesSearch (const juce::PluginDescription& d, const juce::StringArray& tokens) const;
    bool isHidden (int index) const;
    bool isFavorite (int index) const;

    // The plug-in menu of a row; empty for headers and built-in plug-ins.
    juce::PopupMenu makePluginMenu (int row) const;
    void showPluginMenu (int row);
    void applyPluginMenuChoice (int result, const juce::String& identifier, const juce::String& manufacturer);

    // "crashed 5 Mar" while the plug-in's last crash is at most 30 days old, else empty.
    juce::String getCrashNote (int index) const;
    void focusSearchBox();

    // juce::Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;

    // juce::TextEditor::Listener
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // juce::KeyListener: arrows and Escape typed into the search box act on the picker.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

private:
    void setupChildren();
    void addHeaderRow (const juce::String& title, const juce::String& key, int count);
    void addPluginRow (int index, bool showSubtitle);
    void selectFirstPluginRow();
    void paintHeaderRow (juce::Graphics&, const Row&, int width, int height, bool hovered);
    void paintPluginRow (juce::Graphics&, const Row&, int width, int height, bool selected, bool hovered);

    // The identifier string of each plug-in, made once per list: rebuilding looks them up for every row.
    juce::StringArray ids;
    // The state's hidden and favourite marks of each plug-in, taken at the start of each rebuild.
    std::vector<char> hiddenFlags, favouriteFlags;

    // A click selects the clicked row before the list tells the model of it; this is the plug-in that
    // was selected when the button went down, so that opening a group can keep it.
    juce::String selectedAtPress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPicker)
};
} // namespace ks
