#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace ks::test
{
// Stands in for the sound card at one rate and block size: the caller calls the engine's callback itself.
// Two inputs and two outputs, of which the given ones are active.
class StubDevice : public juce::AudioIODevice
{
public:
    StubDevice (double rateToUse, int blockToUse, int activeInputs)
        : juce::AudioIODevice ("Stub", "Stub"), rate (rateToUse), block (blockToUse), inputs (activeInputs)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 64; }
    int getInputLatencyInSamples() override { return 64; }

private:
    double rate;
    int block;
    int inputs;
};
} // namespace ks::test
