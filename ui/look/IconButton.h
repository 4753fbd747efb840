#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A button with an icon, a label or both; "flat" draws it as a translucent chip for dark headers.
class IconButton : public juce::Button
{
public:
    IconButton (juce::Path icon, const juce::String& text, bool stroked);

    void setIcon (juce::Path newIcon);
    void paintButton (juce::Graphics&, bool over, bool down) override;

    juce::Path icon;
    juce::String label;
    bool stroked = false;
    bool flat = false;
};
} // namespace ks
