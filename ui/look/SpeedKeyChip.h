#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The chip that shows the playback speed and key shift ("SPEED 50 %  ·  KEY −2 −25 ct"), or that the
// speed and key render is being prepared. Light while away from normal speed and key.
class SpeedKeyChip : public juce::Button
{
public:
    SpeedKeyChip();

    void setState (double speed, double semitones, bool preparing);
    int getIdealWidth() const;
    void paintButton (juce::Graphics&, bool over, bool down) override;

    // Whole semitones, then cents when not 0: "0 +30 ct", "+12", "−2 −25 ct" (minus sign U+2212).
    static juce::String formatKeyShift (double semitones);

    double getSpeed() const { return speed; }
    double getSemitones() const { return semitones; }
    bool isPreparing() const { return preparing; }
    bool isNeutral() const;

    static juce::Font labelFont();
    static juce::Font valueFont();
    juce::String percentText() const;

private:
    double speed = 1.0;
    double semitones = 0.0;
    bool preparing = false;
};
} // namespace ks
