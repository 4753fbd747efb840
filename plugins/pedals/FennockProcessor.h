/*
 * Declares the pedal board's processor and the state its two sides share. The message thread
 * changes parameters and requestedOrder; processBlock reads them and publishes hostTempo and
 * delayTimeMs in return, each through an atomic. The pedals, their fades and activeOrder belong to
 * the audio thread once it runs.
 */
#pragma once

#include "plugins/amp/UserPresetStore.h"
#include "plugins/pedals/DelayPedal.h"
#include "plugins/pedals/DrivePedal.h"
#include "plugins/pedals/ModulationPedal.h"
#include "plugins/pedals/PedalCompressor.h"
#include "plugins/pedals/PedalFade.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Fennock, the built-in pedal board: compressor, drive, modulation and delay in an order the user picks.
class FennockProcessor : public juce::AudioProcessor, public UserPresetStore
{
public:
    // Pedal order: four pedal indices in signal order, four bits each, position 0 in the lowest bits.
    using PedalOrder = std::array<int, 4>;
    // Unpacks to 0, 1, 2, 3: compressor first, delay last.
    static constexpr int defaultOrder = 0x3210;

    FennockProcessor();
    ~FennockProcessor() override;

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

    // Message thread: one complete change gesture setting a plain value snapped to the parameter's steps.
    void setParameterValue (const juce::String& id, float plainValue);
    bool isPedalOn (int pedalIndex) const;
    void setPedalOn (int pedalIndex, bool on);
    // Gives the order last requested, which may not be sounding yet.
    PedalOrder getPedalOrder() const noexcept;
    // Returns false and changes nothing unless each of 0 to 3 appears exactly once. While audio
    // runs, a new order is heard only after processBlock has faded the old one out.
    bool setPedalOrder (const PedalOrder& order) noexcept;
    // 0 until processBlock has found a host tempo, and again whenever the host gives none.
    float getHostBpm() const noexcept { return hostTempo.load(); }
    float getDelayTimeMs() const noexcept { return delayTimeMs.load(); }
    void applyFactoryProgram (int index);

    // User presets. The folder is $XDG_CONFIG_HOME/Velkaron/Fennock/Presets; files end in ".fkpreset" and
    // hold the plain values of all 18 parameters.
    static juce::File getPedalPresetFolder();
    juce::File savePresetFile (const juce::String& name) override;
    bool loadPresetFile (const juce::File& file) override;
    bool deletePresetFile (const juce::File& file) override;
    int getProgramIndex() const noexcept override { return programIndex; }
    juce::String getPresetName() const override { return presetName; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static int packOrder (const PedalOrder& order) noexcept;
    static PedalOrder unpackOrder (int packed) noexcept;
    static bool isValidOrder (const PedalOrder& order) noexcept;

    juce::AudioProcessorValueTreeState parameters;

    // Audio thread only once prepared.
    PedalCompressor compressor;
    DrivePedal drivePedal;
    ModulationPedal modulation;
    DelayPedal delay;
    // Indexed by pedal number, not by position in the chain, so a fade stays with its pedal when
    // the order changes.
    std::array<PedalFade, 4> fades {};

private:
    void updateParameters (bool snap) noexcept;
    void processPedal (int pedal, float* const* channels, int numChannels, int numSamples) noexcept;
    // Needs the pointers that the constructor fills in.
    float value (int parameter) const noexcept { return values[static_cast<size_t> (parameter)]->load(); }

    int programIndex = 0;
    juce::String presetName;
    // Packed into one int, the whole order changes in a single atomic step, so the audio thread
    // can't see half of an old order and half of a new one.
    std::atomic<int> requestedOrder { defaultOrder };
    int activeOrder = defaultOrder;
    float orderFade = 1.0f;
    // Gain change per sample during an order change, in which orderFade runs from 1 down to 0 and
    // back.
    float orderFadeStep = 0.0f;
    bool orderChangePending = false;
    std::atomic<float> hostTempo { 0.0f };
    std::atomic<float> delayTimeMs { 0.0f };
    double sampleRate = 44100.0;
    bool prepared = false;
    // In the order of the Param enum; the size has to equal numParams.
    std::array<std::atomic<float>*, 18> values {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FennockProcessor)
};
