#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A small 26 x 14 on/off switch, centred in its bounds.
class ChipSwitch : public juce::Button
{
public:
    ChipSwitch();
    void paintButton (juce::Graphics&, bool over, bool down) override;

    juce::uint32 onColour = 0xff1e4644; // teal darkened by 0.55
};
} // namespace ks
