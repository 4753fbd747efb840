#pragma once

#include "plugins/amp/PresetComboBox.h"
#include "plugins/amp/PresetDialog.h"
#include "plugins/amp/UserPresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The preset box of a built-in editor and what its entries do: the factory programs, the user presets of
// the store's folder, then save, delete and show folder; previous and next step through programs and
// presets alike. The editor owns and lays out the box, the buttons and the dialog.
class PresetMenu
{
public:
    PresetMenu (juce::AudioProcessor& processor, UserPresetStore& presets, PresetComboBox& box,
                juce::Button& previous, juce::Button& next, PresetDialog& dialog);

    // The heading above factory program i where one starts, or empty; and what runs once a choice or a step
    // changed the sound.
    std::function<juce::String (int program)> sectionAbove;
    std::function<void()> onSoundChanged;

    // Lists the folder and fills the box anew.
    void rebuild();
    // Rebuilds when the sound's program or preset name is no longer the one shown.
    void refresh();
    // Rebuilds when the folder's files changed, unless the menu is open.
    void rescan();
    // The box shows the current sound and offers deleting it when it is a user preset.
    void updateDisplay();
    void onChosen();
    void step (int delta);
    void showSaveDialog();
    void saveNamed (const juce::String& name);

    // The user presets listed when the box was last filled.
    const juce::Array<juce::File>& getFiles() const { return files; }

    // Menu ids: user presets take 1000 .. 2999, so they never reach the commands.
    static constexpr int noneYetId = 999, firstPresetId = 1000, maxListedPresets = 2000;
    static constexpr int saveId = 3001, deleteId = 3002, showFolderId = 3003;

private:
    int indexOf (const juce::String& name) const;
    void chooseProgram (int index);
    void loadPreset (const juce::File& file);

    juce::AudioProcessor& processor;
    UserPresetStore& presets;
    PresetComboBox& box;
    PresetDialog& dialog;
    juce::Array<juce::File> files;
    juce::String shownPresetName;
    int shownProgram = -2;
};
