#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The built-in editors' modal panel: it dims the whole editor and shows a card that asks for a preset name
// (save mode, with a warning when the name exists) or shows a message with one or two buttons. The owner
// gives it the editor's whole area.
class PresetDialog : public juce::Component
{
public:
    PresetDialog();
    ~PresetDialog() override;

    void showSaveDialog (const juce::String& suggestedName, const juce::StringArray& existingPresetNames,
                         std::function<void (const juce::String&)> saveCallback);
    void showMessageWithAction (const juce::String& titleText, const juce::String& text, const juce::String& buttonText,
                                std::function<void()> callback);
    void showMessage (const juce::String& titleText, const juce::String& text);

    // The steps of the preset menu that both built-in editors take alike: deleting a user preset asks
    // first (the sound stays), a save that failed names the folder, and the folder opens in the file manager.
    void confirmDelete (const juce::String& presetName, std::function<void()> deletePreset);
    void showSaveFailed (const juce::File& folder);
    static void showFolder (const juce::File& folder);
    // The entry of the menu's order (factory programs, then user presets) one step from the current one;
    // from none, the first going forward and the last going back.
    static int steppedEntry (int current, int total, int delta);

    // The callbacks run with the dialog already hidden, so they may show it again.
    void confirm();
    void dismiss();
    void updateOverwriteHint();
    juce::Rectangle<int> getPanelBounds() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    static constexpr int panelWidth = 380;
    static constexpr int savePanelHeight = 178;
    static constexpr int messagePanelHeight = 160;

    juce::String title;
    juce::String message;
    juce::String hint;
    juce::StringArray existingNames;
    bool saveMode = false;
    juce::TextEditor nameEditor;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton { "Cancel" };
    std::function<void (const juce::String&)> onSave;
    std::function<void()> onOk;

private:
    void showCard();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDialog)
};
