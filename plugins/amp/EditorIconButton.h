#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The square button of the built-in editors: a chevron left (previous preset), a chevron right (next preset)
// or a bold question mark (the manual). The application's own icon buttons are ks::IconButton.
class EditorIconButton : public juce::Button
{
public:
    enum Kind
    {
        previous = 0,
        next = 1,
        help = 2
    };

    // The text is the button's name and tooltip.
    EditorIconButton (const juce::String& text, int kind);
    ~EditorIconButton() override;

    int kind;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
