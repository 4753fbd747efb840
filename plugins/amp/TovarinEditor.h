#pragma once

#include "app/ZoomedFileChooser.h"
#include "plugins/amp/EditorIconButton.h"
#include "plugins/amp/InstrumentPage.h"
#include "plugins/amp/PresetComboBox.h"
#include "plugins/amp/PresetDialog.h"
#include "plugins/amp/PresetMenu.h"
#include "plugins/amp/TovarinLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TovarinProcessor;

// The amp's editor: header with the GUITAR | BASS switch, the preset box and the manual button, and the
// page of the current instrument. It polls the processor every 33 ms and rescans the preset folder every
// 60th tick.
class TovarinEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit TovarinEditor (TovarinProcessor&);
    ~TovarinEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void refreshFromProcessor();
    void exportManual();

    // The manual's file name, and where its copy is written: the run's private folder.
    static juce::String getManualFileName();
    static juce::File getManualCopy();

    TovarinProcessor& processor;
    TovarinLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    InstrumentPage guitarPage, bassPage;
    InstrumentSwitch instrumentSwitch;
    PresetComboBox presetBox;
    EditorIconButton previousButton { "Previous preset", EditorIconButton::previous };
    EditorIconButton nextButton { "Next preset", EditorIconButton::next };
    EditorIconButton manualButton { "Open the Tovarin manual (PDF)", EditorIconButton::help };
    PresetDialog presetDialog;
    PresetMenu presetMenu;
    std::unique_ptr<ks::ZoomedFileChooser> fileChooser;
    int shownInstrument = -1;
    int tickCount = 0;

private:
    int currentInstrument() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovarinEditor)
};
