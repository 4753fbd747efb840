#pragma once

#include "ui/look/DialogPanel.h"

#include <functional>

namespace ks
{
// A title, a message and a row of buttons, the accepting one rightmost; reports the index of the button
// pressed. It never closes itself: its creator closes the overlay in onResult.
class MessageDialog : public DialogPanel
{
public:
    MessageDialog (juce::String title, juce::String message, const juce::StringArray& buttonLabels);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Where the message goes: below the header, above the buttons.
    juce::Rectangle<int> getMessageArea() const;
    static juce::Font messageFont();

    std::function<void (int)> onResult;
    juce::String message;
    juce::OwnedArray<juce::TextButton> buttons;
};
} // namespace ks
