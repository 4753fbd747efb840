#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The amp editor's controls. Knob is the amp's own captioned knob, apart from the application's ks::Knob.

class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::String& captionText);
    ~Knob() override;

    void setAccentColour (juce::Colour colour);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    juce::String caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// One tile per model of an instrument; a press on another tile sets the model parameter in one gesture.
class ModelTiles : public juce::Component
{
public:
    ModelTiles (juce::RangedAudioParameter& modelParameter, int instrumentIndex);
    ~ModelTiles() override;

    int getNumTiles() const noexcept { return instrument == 1 ? 3 : 4; }
    juce::Rectangle<float> getTileBounds (int i) const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const int instrument;
    int selectedIndex = 0;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

// The cabinet toggle with the cabinet's description; only the toggle and its label (x < 76) take presses.
class CabSwitch : public juce::Component
{
public:
    explicit CabSwitch (juce::RangedAudioParameter& cabParameter);
    ~CabSwitch() override;

    void setCabinetText (juce::Colour colour, const juce::String& text);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isOn = true;
    juce::Colour accentColour { 0x00000000 };
    juce::String cabinetText;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

// GUITAR | BASS. It reports a press on the other half; the owner sets the state it shows.
class InstrumentSwitch : public juce::Component
{
public:
    InstrumentSwitch();
    ~InstrumentSwitch() override;

    void setState (int index, juce::Colour colour);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onChange;
    int selectedIndex = 0;
    juce::Colour accentColour { 0xffb8662c };
};
