#pragma once

#include "ui/look/DialogPanel.h"

#include <functional>

namespace ks
{
// Asks for a name: an editor, a hint under it, CANCEL and an OK button that reads "REPLACE" while the
// typed name is already taken. It never closes itself: its creator closes the overlay in its callbacks.
class NameDialog : public DialogPanel
{
public:
    NameDialog (juce::String title, const juce::String& initialName, const juce::String& hintText, juce::String okText,
                std::function<bool (const juce::String&)> nameExists);

    void paint (juce::Graphics&) override;
    void resized() override;

    void updateOkButton();
    void submit();

    std::function<void (const juce::String&)> onResult;
    std::function<void()> onCancel;
    juce::TextEditor editor;
    juce::Label hint;
    juce::TextButton cancelButton { "CANCEL" };
    juce::TextButton okButton;
    juce::String okText;
    std::function<bool (const juce::String&)> nameExists;
};

// The name editor's set-up shared by the dialogs: Regular 14, indents 10 and 6, and Escape and Return
// passed on, so that Escape reaches the overlay (Return still runs onReturnKey first).
void styleNameEditor (juce::TextEditor&);
} // namespace ks
