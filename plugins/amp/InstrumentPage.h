#pragma once

#include "plugins/amp/AmpWidgets.h"

class TovarinProcessor;

// The bass compressor's gain reduction, 0 .. 12 dB, growing from the right end of its bar.
class GrMeter : public juce::Component
{
public:
    // reductionDb is the processor's value (0 or negative); a rise shows at once, a fall at 4 per second.
    void setGainReduction (float reductionDb, float dt);
    void paint (juce::Graphics&) override;

    float gainReductionDb = 0.0f;
};

// A picture of the room's reflections: longer and more opaque with the amount, lighter with the level.
class ReverbView : public juce::Component
{
public:
    void setLevel (float newAmount, float reverbLevel, float dt);
    int getNumReflections() const;
    juce::uint8 getReflectionAlpha() const;
    void paint (juce::Graphics&) override;

    float amount = 0.0f;
    float level = 0.0f;
};

// The amp of one instrument: the AMP card with tiles, knobs and cabinet, and the room or compressor card.
class InstrumentPage : public juce::Component
{
public:
    InstrumentPage (TovarinProcessor& processor, int instrument);
    ~InstrumentPage() override;

    // Follows the selected model and moves the meters; dt in seconds (0 from the constructor).
    void update (float dt);

    static juce::Rectangle<int> getLeftPanelBounds() { return { 16, 16, 500, 342 }; }
    static juce::Rectangle<int> getRightPanelBounds() { return { 532, 16, 212, 342 }; }

    void paint (juce::Graphics&) override;
    void resized() override;

    TovarinProcessor& processor;
    const int instrument;
    ModelTiles modelTiles;
    Knob gainKnob, toneKnob, volumeKnob, effectKnob;
    CabSwitch cabSwitch;
    ReverbView reverbView;
    GrMeter grMeter;
    int shownModel = -1;
};
