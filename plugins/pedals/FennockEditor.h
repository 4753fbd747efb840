#pragma once

#include "plugins/amp/EditorIconButton.h"
#include "plugins/amp/PresetComboBox.h"
#include "plugins/amp/PresetDialog.h"
#include "plugins/amp/PresetMenu.h"
#include "plugins/amp/TovarinLookAndFeel.h"
#include "plugins/pedals/FennockProcessor.h"
#include "plugins/pedals/PedalView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace fk
{
// The pedal board's editor: a header with the preset box, and the four pedals in the order they sound.
// Dragging a pedal's header reorders the chain; a timer keeps everything in step with the processor, which
// can also change from outside (the host, the main screen's pedal switches, a restored project).
class FennockEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit FennockEditor (FennockProcessor&);
    ~FennockEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int editorWidth = 800, editorHeight = 526;
    static constexpr int timerMs = 66, rescanTicks = 30;
    static constexpr int othersSlideMs = 140, droppedGlideMs = 120;

    static int slotX (int slot) { return 16 + 195 * slot; }
    static juce::Rectangle<int> getSlotBounds (int slot) { return { slotX (slot), 80, 183, 430 }; }

    void layoutPedals (bool animate);
    void onPedalDragStart (int pedal);
    void dragPedal (int dx);
    void onPedalDragEnd();
    void refreshFromProcessor();

    FennockProcessor& processor;
    TovarinLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    juce::OwnedArray<PedalView> pedalViews;
    std::array<int, 4> order { 0, 1, 2, 3 };
    std::array<int, 4> dragOrder { 0, 1, 2, 3 };
    int draggedPedal = -1;
    int dragStartX = 0;
    juce::ComponentAnimator animator;
    PresetComboBox presetBox;
    EditorIconButton previousButton { "Previous preset", EditorIconButton::previous };
    EditorIconButton nextButton { "Next preset", EditorIconButton::next };
    PresetDialog presetDialog;
    PresetMenu presetMenu { processor, processor, presetBox, previousButton, nextButton, presetDialog };
    int tickCount = 0;

private:
    int pedalInSlot (int slot) const { return draggedPedal >= 0 ? dragOrder[(size_t) slot] : order[(size_t) slot]; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FennockEditor)
};
} // namespace fk
