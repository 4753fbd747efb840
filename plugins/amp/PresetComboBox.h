#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editors' preset box: a combo box whose menu the editor fills, and which reports choosing the selected
// entry again through onChange at once, so that choosing the current preset loads it again.
class PresetComboBox : public juce::ComboBox
{
public:
    PresetComboBox();

    void showPopup() override;

    // What the popup's result does: nothing when the box is gone or the menu was dismissed (0), otherwise
    // the popup state is closed and a new id is selected with an asynchronous change notification, while
    // the selected id again calls onChange directly.
    static void popupFinished (int result, juce::Component::SafePointer<PresetComboBox> box);
};
