#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The "M" button that mutes the instrument input; red with a glow while on.
class MuteButton : public juce::Button
{
public:
    MuteButton();
    void paintButton (juce::Graphics&, bool over, bool down) override;
};
} // namespace ks
