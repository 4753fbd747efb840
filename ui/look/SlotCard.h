#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// What one plug-in slot card shows; filled by the main screen after every change of the chain.
struct SlotCardState
{
    bool empty = true;
    bool loading = false;
    bool notInstalled = false;
    bool bypassed = false;
    bool pluginError = false;
    juce::String name;
    juce::String maker;
    juce::String badge;
    juce::String errorText;
    bool hasPrograms = false;
    juce::String programName;
    juce::StringArray pedalNames; // the built-in pedal board's pedals in their order; empty otherwise
    int pedalMask = 0;            // bit i: pedal i is on

    // Holds a running plug-in: nothing to add, load, install or report.
    bool isLoaded() const { return ! empty && ! loading && ! notInstalled && errorText.isEmpty(); }
};

// One of the four slot cards: shows what its slot holds and turns clicks and drags into callbacks. It never
// touches the chain; cards are dragged onto each other to reorder the slots.
class SlotCard : public juce::Component, public juce::DragAndDropTarget, public juce::TooltipClient
{
public:
    // The slot's on/off switch with its lamp; it does not toggle itself.
    class BypassButton : public juce::Button
    {
    public:
        BypassButton();
        void paintButton (juce::Graphics&, bool over, bool down) override;
        static juce::Font labelFont();
    };

    // The preset line: a text button whose text ends in " ▾". The application faces have no such glyph,
    // so the arrow is drawn as the drop-down icon after the text.
    class PresetButton : public juce::TextButton
    {
    public:
        void paintButton (juce::Graphics&, bool over, bool down) override;
    };

    explicit SlotCard (int slotIndex);

    void setSlot (const SlotCardState&);
    const SlotCardState& getSlot() const noexcept { return state; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    juce::String getTooltip() override;

    // Geometry, in the card's own pixels.
    juce::Rectangle<int> getNameArea() const;
    bool nameFitsOneLine() const;
    float getPedalCellWidth() const;
    int getNumPedalCells() const;
    juce::Rectangle<int> getPedalCell (int i) const;
    int pedalCellAt (juce::Point<int>) const;
    juce::String getTooltipAt (juce::Point<int>) const;

    static constexpr std::uint32_t lampColour = 0xfff2c23a;

    std::function<void()> onAdd, onOpen, onRemove, onMenu, onPresets, onChoose;
    std::function<void (bool)> onBypass;
    std::function<void (int, int)> onMove;
    std::function<void (int)> onPedal;
    const int index;
    SlotCardState state;
    bool dragOver = false;
    bool dragging = false;
    bool showTooltips = true;
    juce::TextButton openButton { "OPEN" };
    PresetButton presetButton;
    BypassButton bypassButton;
    juce::Rectangle<int> removeArea;

private:
    void paintEmpty (juce::Graphics&, bool hot);
    void paintPedalRow (juce::Graphics&, bool dim, bool mouseOver, juce::Point<int> mouse);
};
} // namespace ks
