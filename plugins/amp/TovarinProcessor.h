#pragma once

#include "plugins/amp/AmpChannel.h"
#include "plugins/amp/AmpSettings.h"
#include "plugins/amp/UserPresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Tovarin, the built-in amplifier: a guitar amp (four models, cabinet, room reverb) or a bass amp (three
// models, one-knob compressor, cabinet), selected by its instrument parameter.
class TovarinProcessor : public juce::AudioProcessor, public UserPresetStore
{
public:
    TovarinProcessor();
    ~TovarinProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // Message thread: one complete change gesture setting a plain value, so the host records it.
    void setParameterValue (const juce::String& id, float plainValue);
    void applySound (int instrument, int model, float gain, float tone, float reverbOrComp);
    void applyFactoryProgram (int index);
    void setInstrument (bool bass);
    AmpSettings snapshotParameters() const noexcept;

    // User presets, of the current instrument. The folder is $HOME/Library/Audio/Presets/Velkaron/Tovarin;
    // files end in ".tvpreset" and hold one instrument's model, gain, tone and reverb or compressor.
    static juce::File getAmpPresetFolder();
    juce::File savePresetFile (const juce::String& name) override;
    bool loadPresetFile (const juce::File& file) override;
    bool deletePresetFile (const juce::File& file) override;
    int getProgramIndex() const override;
    juce::String getPresetName() const override;

    juce::AudioProcessorValueTreeState parameters;

    // Meters for the editor, written after each block's last chunk.
    std::atomic<float> compressorReduction { 0.0f };
    std::atomic<float> reverbLevel { 0.0f };

    // Per instrument (0 guitar, 1 bass): the factory program shown, or -1 after a user preset.
    std::array<int, 2> programIndex;
    std::array<juce::String, 2> presetName;

    std::atomic<float>* instrumentValue = nullptr;
    std::array<std::atomic<float>*, 6> guitarValues {}; // model, gain, tone, volume, reverb, cab
    std::array<std::atomic<float>*, 6> bassValues {};   // model, gain, tone, volume, comp, cab

    AmpChannel channel;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::String decibelText (float value);

private:
    bool isBass() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovarinProcessor)
};
