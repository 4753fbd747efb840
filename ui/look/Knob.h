#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The application's rotary control: drag up to raise (Shift for fine steps), wheel, double click for the
// default. Bipolar knobs run from -1 to 1 and snap to 0 near the middle; knobs with a scale draw ticks and
// a value arc around a smaller body.
class Knob : public juce::Component
{
public:
    Knob (bool bipolar, bool withScale);

    void setValue (float newValue, bool notify);
    float getValue() const { return value; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    std::function<void (float)> onChange;
    std::function<void (bool)> onGesture;
    const bool bipolar;
    const bool withScale;
    float defaultValue = 0.0f;

private:
    void gesture (bool starting);
    float snapped (float v) const;

    float value = 0.0f;
    float dragStartValue = 0.0f;
};
} // namespace ks
