#pragma once

#include "ui/look/Segmented.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The panel under the speed and key chip: speed 50 ... 150 % in steps of 5 % (Alt: 1 %) or by chip, the
// key in semitones (-12 ... +12) and a fine tune in cents. It only edits the two numbers and reports each
// change through onChange; the main screen keeps them and prepares the song.
class SpeedKeyPanel : public juce::Component
{
public:
    SpeedKeyPanel (double speed, double pitch, double songBpm);

    void setValues (double newSpeed, double newPitch, bool notify);
    void stepSpeed (int direction);
    void stepKey (int direction);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Halves away from zero, as the key is shown.
    static double roundKey (double v) { return std::round (v); }
    // The text under the key value: "original key", "a semitone up", "5 semitones down", ...
    static juce::String describeKey (double pitch);
    // "+12 ct", "0 ct", "−7 ct" (a plain hyphen-minus, as the cents line reads).
    static juce::String describeCents (double pitch);
    // "120 → 90 BPM", or "no tempo yet" without a tempo.
    static juce::String describeTempo (double songBpm, double speed);

    std::function<void (double speed, double pitch)> onChange;
    double speed;
    double pitch;
    double songBpm;
    juce::TextButton slowerButton, fasterButton, keyDownButton, keyUpButton, resetButton;
    Segmented speedChips { juce::StringArray { "50 %", "75 %", "100 %", "125 %" }, false };
    juce::Slider centsSlider;

private:
    void centsMoved();

    // While the fine tune is dragged, the semitone is the one shown when the drag began and the thumb
    // stays under the hand.
    bool centsDragging = false;
    double dragSemitone = 0.0;
};
} // namespace ks
