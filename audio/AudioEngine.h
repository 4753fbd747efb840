#pragma once

#include "app/CallbackList.h"
#include "audio/PluginChain.h"
#include "audio/SongPlayer.h"
#include "audio/Take.h"
#include "audio/Tuner.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ks
{
// The one object between the audio interface and the rest of the application: it owns the device
// manager and, for every device block, copies the instrument input, feeds the tuner, renders the song
// and the click, records or replays the take, runs the plug-in chain and mixes everything with smoothed
// gains into the outputs. The audio thread never waits: the player, the chain and the take are only
// try-locked there.
class AudioEngine : public juce::AudioIODeviceCallback, public juce::ChangeListener
{
public:
    // Tells hosted plug-ins the song's tempo, time signature and bar position, read from the player's
    // position and beat grid; 120 BPM in 4/4 when there is no grid or the player is busy.
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        PlayHead() = default;
        explicit PlayHead (const SongPlayer* p) noexcept : player (p) {}

        void bind (const SongPlayer* p) noexcept { player = p; }

        // Called by plug-ins on the audio thread, after the player has rendered the chunk.
        juce::Optional<PositionInfo> getPosition() const override;

    private:
        const SongPlayer* player = nullptr;
    };

    // A device channel selection: `first` alone, or `first` and `first` + 1.
    struct ChannelPair
    {
        int first = 0;
        bool stereo = false;
    };

    AudioEngine();
    ~AudioEngine() override;

    // Opens the device from a saved "DEVICESETUP" state; without one (a first start) JACK when a server
    // answers, else the first ALSA hardware device at a buffer of 128, else 256, else the framework's
    // default devices. Returns the device manager's error text, empty on success.
    juce::String openDevice (const juce::XmlElement* savedState);
    void closeDevice();
    bool isDeviceOpen() const noexcept { return deviceOpen; }

    void prepare (double rate, int largestBlock);
    void prepareWithoutDevice (double rate);

    // Use one channel or an adjacent pair of that direction. A device that refuses the setup is opened
    // again as it was (the device manager would otherwise leave none open); the error text is returned,
    // empty on success.
    juce::String setInputChannels (ChannelPair pair);
    juce::String setOutputChannels (ChannelPair pair);
    ChannelPair getInputChannels() const;
    ChannelPair getOutputChannels() const;
    juce::StringArray getInputChannelNames() const;
    juce::StringArray getOutputChannelNames() const;

    double getDeviceLatencyMs (double* inputMs = nullptr, double* outputMs = nullptr) const;
    double getPluginLatencyMs() const;
    int getDropoutCount() const;

    float takeLoad() noexcept { return load.exchange (0.0f); }
    float takeInputPeak() noexcept { return inputPeak.exchange (0.0f); }
    float takeOutputPeakLeft() noexcept { return outputPeakLeft.exchange (0.0f); }
    float takeOutputPeakRight() noexcept { return outputPeakRight.exchange (0.0f); }
    int getDeviceStartCount() const noexcept { return deviceStartCount.load(); }

    void setBlend (float v) noexcept { blend = v; }
    void setVolume (float v) noexcept { volume = v; }
    void setTunerOn (bool v) noexcept { tunerOn = v; }
    void setTunerMute (bool v) noexcept { tunerMute = v; }
    void setMuted (bool v) noexcept { muted = v; }

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==================================================================================================
    std::atomic<float> blend { 0.0f };
    std::atomic<float> volume { 0.75f };
    std::atomic<bool> tunerOn { false };
    std::atomic<bool> tunerMute { false };
    std::atomic<bool> muted { false };
    TunerInput tunerInput;
    // Called on the message thread after the device changed; several owners add to it.
    CallbackList onDeviceChanged;
    juce::AudioDeviceManager deviceManager;
    SongPlayer player;
    // Before the chain, so that plug-ins being torn down with the chain never hold a dangling play head.
    PlayHead playHead;
    PluginChain chain;
    Take take;
    // Written when a device starts (on whichever thread starts it), read by the message thread.
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> blockSize { 512 };

private:
    juce::String openFirstStartDevice();
    void processBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int offset, int n) noexcept;
    void applyDeviceFormat (double rate, int block);
    juce::String applyChannels (bool input, ChannelPair pair);

    juce::AudioBuffer<float> processBuffer;
    juce::AudioBuffer<float> playerBuffer;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<int64_t> songPositions;
    std::vector<float> songGains;
    juce::SmoothedValue<float> instrumentGain, songGain, outputGain, dryWeight, instrumentOn;
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> load { 0.0f };
    std::atomic<int> deviceStartCount { 0 };
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    bool deviceOpen = false;

    // Posted device-format changes are dropped once the engine is gone.
    std::shared_ptr<AudioEngine*> alive;

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};

// The blend law: equal power, with results below 1e-4 exactly 0.
float blendInstrumentGain (float blend);
float blendSongGain (float blend);
// The fader law: 0.75 is unity, 1.0 is +6 dB, -60 dB and below is silence.
float volumeToGain (float position);
} // namespace ks
