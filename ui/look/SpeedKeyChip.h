#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The chip that shows the playback speed and key shift ("SPEED 50 %  ·  KEY −2 −25 ct"). While a render
// prepares them, it shows the values asked for over a bar of the render's progress. Light while away from
// normal speed and key.
class SpeedKeyChip : public juce::Button
{
public:
    SpeedKeyChip();

    // progress 0 ... 1 while preparing; below 0 while the render has not started.
    void setState (double speed, double semitones, bool preparing, float progress = -1.0f);
    int getIdealWidth() const;
    void paintButton (juce::Graphics&, bool over, bool down) override;

    // Whole semitones, then cents when not 0: "0 +30 ct", "+12", "−2 −25 ct" (minus sign U+2212).
    static juce::String formatKeyShift (double semitones);

    double getSpeed() const { return speed; }
    double getSemitones() const { return semitones; }
    bool isPreparing() const { return preparing; }
    float getProgress() const { return progress; }
    bool isNeutral() const;

    static juce::Font labelFont();
    static juce::Font valueFont();
    juce::String percentText() const;

private:
    double speed = 1.0;
    double semitones = 0.0;
    bool preparing = false;
    float progress = -1.0f;
};
} // namespace ks
