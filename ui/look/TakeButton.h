#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The take button: "REC" with a dot (idle, or blinking while recording), "TAKE" with a play triangle when a
// take is present. A right-button press goes to onRightClick instead of pressing the button.
class TakeButton : public juce::Button
{
public:
    TakeButton();
    void paintButton (juce::Graphics&, bool over, bool down) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (const juce::MouseEvent&)> onRightClick;
    int mode = 0; // 0 idle, 1 recording, 2 take present
    bool blinkOn = true;
};
} // namespace ks
