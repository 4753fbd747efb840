#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class FennockProcessor;

namespace fk
{
// A captioned rotary knob bound to one parameter of the board; a knob whose parameter is missing turns but
// changes nothing.
class SmallKnob : public juce::Component
{
public:
    SmallKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::String& caption,
               juce::Colour accent);
    ~SmallKnob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    juce::String caption;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
};

// The pedal's on/off switch: lamp, cap and label. A press toggles the parameter in one gesture.
class Footswitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    Footswitch (juce::RangedAudioParameter& onParameter, const juce::String& title);
    ~Footswitch() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool on = false;
    bool pressed = false;
    std::unique_ptr<juce::ParameterAttachment> attachment;

private:
    void drawRing (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour fill, juce::Colour outline);
};

// Three labelled segments choosing a pedal's type.
class ModeSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    ModeSwitch (juce::RangedAudioParameter& parameter, const juce::StringArray& labels, juce::Colour accent);
    ~ModeSwitch() override;

    juce::Rectangle<float> getSegmentBounds (int segment) const;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    int selected = 0;
    juce::StringArray labels;
    juce::Colour accent;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

// The delay's tempo sync: a small toggle in the top line, the echo time readout below it.
class SyncSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    SyncSwitch (juce::RangedAudioParameter& syncParameter, juce::Colour accent);
    ~SyncSwitch() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool on = true;
    juce::Colour accent;
    juce::String readout;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

// One pedal of the board as a card: header with title and grip, knobs, type or sync switch, footswitch. A
// sideways drag of the header is reported to the editor; the view itself reorders nothing.
class PedalView : public juce::Component, public juce::TooltipClient
{
public:
    PedalView (FennockProcessor& processor, int pedalIndex);
    ~PedalView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

    // The veil, which delay knob shows, and the delay's readout, from the processor.
    void refresh();
    SmallKnob* findKnob (const juce::String& parameterId) const;

    static constexpr int headerHeight = 36;
    static constexpr int dragThreshold = 4;

    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void (int)> onDrag;

    FennockProcessor& processor;
    const int pedalIndex;
    const juce::Colour colour;
    juce::OwnedArray<SmallKnob> knobs;
    Footswitch footswitch;
    std::unique_ptr<SyncSwitch> syncSwitch;
    std::unique_ptr<ModeSwitch> modeSwitch;
    bool shownOn = false;
    bool dragArmed = false;
    bool dragging = false;

private:
    void addKnob (const juce::String& parameterId, const juce::String& caption);
    void placeKnob (SmallKnob* knob, float fraction, int top);

    int dragStartScreenX = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalView)
};

// The readout of the delay: "500 ms at 120 BPM", "500 ms" without a host tempo, "free time" without sync.
juce::String makeDelayReadout (bool sync, float delayMs, float hostBpm);
} // namespace fk
