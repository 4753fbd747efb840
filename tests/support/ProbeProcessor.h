/*
 * Answers the calls of juce::AudioProcessor with fixed, do-nothing results, so that a derived test
 * class overrides just the calls it cares about and can still be put where a real processor goes.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ks::test
{
// A stereo processor of the test's own whose every answer is a plain default: a test overrides what it
// watches.
class ProbeProcessor : public juce::AudioProcessor
{
public:
    explicit ProbeProcessor (const juce::String& nameToShow)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (nameToShow)
    {
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves the buffer as it came, so the input passes through unchanged unless a subclass
    // overrides this.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // Goes with the null createEditor(): a subclass that offers an editor has to override both.
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Adds nothing to the block, and setStateInformation ignores what it is given, so no state
    // survives a save and restore.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;
};
} // namespace ks::test
