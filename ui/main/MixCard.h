#pragma once

#include <atomic>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/Knob.h"
#include "ui/look/Meter.h"

namespace ks
{
// The controls of the MIX card: the output device button, the blend and output knobs and the output
// meters, with their captions and the blend's two levels shown while it is dragged and fading out after.
// The card's face is the screen's; the screen wires the controls.
class MixCard final : public juce::Component
{
public:
    // The blend whose levels it shows, as the engine holds it.
    explicit MixCard (const std::atomic<float>& blend);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows the blend's levels for a while.
    void showBlendValues();
    void setBlendDragging (bool dragging);
    // Called by the screen's timer: repaints while the levels fade out.
    void tick (double nowMs);

    juce::TextButton outputButton;
    Knob blendKnob { true, true };
    Knob outputKnob { false, false };
    Meter outputMeterLeft, outputMeterRight;

private:
    const std::atomic<float>& blend;
    double blendValueShownUntilMs = 0.0;
    bool blendDragging = false;
};
} // namespace ks
