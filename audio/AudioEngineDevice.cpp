/*
 * Runs the sound path on the audio thread and manages the device around it. A starting device
 * leads to audioDeviceAboutToStart, which suspends the chain, sizes buffers and ramps through
 * prepare and passes the plug-in format on through the message thread. The callback then cuts each
 * device block into chunks that fit those buffers and sends them through processBlock. Settings
 * reach the audio thread as atomics; peaks and load go back the same way, kept as maxima until
 * they are read.
 */
#include "audio/AudioEngine.h"
#include "platform/AlsaDevices.h"
#include "platform/ThreadSetup.h"

#include <cmath>

namespace ks
{
namespace
{
float magnitude (const float* data, int n) noexcept
{
    // The absolute peak may lie on either side of zero: a range from -0.8 to 0.3 gives 0.8.
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
}

void setTargetIfChanged (juce::SmoothedValue<float>& v, float target) noexcept
{
    // A new target starts a full-length ramp from the current value; an unchanged one leaves a
    // running ramp to finish.
    if (! juce::approximatelyEqual (v.getTargetValue(), target))
        v.setTargetValue (target);
}
} // namespace

float blendInstrumentGain (float blend)
{
    // Maps -1..1 to an angle of 0..pi/2: -1 gives a gain of 1, 0 gives 0.707. At 1 the cosine of
    // the rounded pi/2 is a tiny value, possibly below zero, which the last line turns into
    // exactly 0.
    const float a = (juce::jlimit (-1.0f, 1.0f, blend) + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
    const float g = std::cos (a);
    return g < 1e-4f ? 0.0f : g;
}

float blendSongGain (float blend)
{
    // The same angle as for the instrument, so the squares of the two gains add up to 1. Blend -1
    // gives sin (0) = 0, a silent song.
    const float a = (juce::jlimit (-1.0f, 1.0f, blend) + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
    const float g = std::sin (a);
    return g < 1e-4f ? 0.0f : g;
}

float volumeToGain (float x)
{
    // Written as a negation so that NaN, for which the comparison is false, gives silence too.
    if (! (x > 0.001f))
        return 0.0f;
    x = juce::jmin (x, 1.0f);
    // The upper quarter is linear in dB: 0.875 gives 0.125 * 24 = 3 dB. Below it the curve falls
    // ever more steeply: 0.375 gives -60 * 0.5^1.6 = -19.8 dB, a gain of about 0.10.
    const float db = x >= 0.75f ? (x - 0.75f) * 4.0f * 6.0f
                                : -60.0f * std::pow ((0.75f - x) / 0.75f, 1.6f);
    return db > -60.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

//==============================================================================
AudioEngine::AudioEngine() : alive (std::make_shared<AudioEngine*> (this))
{
    chain.setPlayHead (&playHead);
    playHead.bind (&player);
    // A working format until a device starts; audioDeviceAboutToStart replaces it with the
    // device's own.
    prepare (48000.0, 512);
}

AudioEngine::~AudioEngine()
{
    // The device closes while all members still exist, so no callback can meet a half-destroyed
    // engine.
    closeDevice();
    alive.reset();
}

juce::String AudioEngine::openDevice (const juce::XmlElement* savedState)
{
    // An element with another tag counts as no saved state and leads to the first-start search.
    const auto* state = (savedState != nullptr && savedState->hasTagName ("DEVICESETUP")) ? savedState : nullptr;
    const auto error = state != nullptr ? deviceManager.initialise (2, 2, state, true) : openFirstStartDevice();
    // The manager calls audioDeviceAboutToStart from here when a device is already open, so the
    // engine is prepared before its first block. Registering this late also keeps the trial
    // openings of a first start away from the engine.
    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);
    // Set even when opening gave an error: the callback and the listener are registered by now,
    // and closeDevice has to remove them.
    deviceOpen = true;

    if (state == nullptr)
        setInputChannels ({ 0, false });

    // The manager's own change messages arrive later, through the message queue. This direct call
    // brings the chain's input setting and the listeners up to date before openDevice returns.
    changeListenerCallback (nullptr);
    return error;
}

juce::String AudioEngine::openFirstStartDevice()
{
    // The framework's default is ALSA's "default" PCM, which may be a bridge (to JACK or a sound server)
    // at a large buffer: the low-latency choices come first.
    const auto opened = [this] (const juce::String& type, const juce::String& output, const juce::String& input, int buffer) {
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", type);
        state.setAttribute ("audioOutputDeviceName", output);
        state.setAttribute ("audioInputDeviceName", input);
        if (buffer > 0)
            state.setAttribute ("audioDeviceBufferSize", buffer);
        // The last argument forbids a fallback to a default device, so a failed trial leads to the
        // next choice instead.
        const auto error = deviceManager.initialise (2, 2, &state, false);
        auto* device = deviceManager.getCurrentAudioDevice();
        // The manager can open something other than what was asked for without an error, so type
        // and buffer size are checked on the device itself. A buffer of 0 accepts any size.
        return error.isEmpty() && device != nullptr && device->getTypeName() == type
            && (buffer <= 0 || device->getCurrentBufferSizeSamples() == buffer);
    };
    const auto pick = [] (const juce::StringArray& names, int index) {
        // The empty list is handled first because the range 0..size - 1 would be invalid for it.
        // An index of -1 becomes the first name.
        return names.isEmpty() ? juce::String() : names[juce::jlimit (0, names.size() - 1, index)];
    };

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != "JACK")
            continue;
        // Without a server the type lists nothing.
        type->scanForDevices();
        const auto outputs = type->getDeviceNames (false);
        if (! outputs.isEmpty()
            && opened ("JACK", pick (outputs, type->getDefaultDeviceIndex (false)),
                       pick (type->getDeviceNames (true), type->getDefaultDeviceIndex (true)), 0))
            return {};
    }

    const auto outputs = Platform::alsaHardwareDeviceNames (false);
    if (! outputs.isEmpty())
    {
        const auto inputs = Platform::alsaHardwareDeviceNames (true);
        // An input with the output's name is preferred, so that both directions use one device;
        // otherwise the first input is taken, or an empty name when there is none.
        const auto input = inputs.contains (outputs[0]) ? outputs[0] : pick (inputs, 0);
        for (const int buffer : { 128, 256 })
            if (opened ("ALSA", outputs[0], input, buffer))
                return {};
    }

    // The last trial may have left a device open at a buffer size that was not accepted.
    deviceManager.closeAudioDevice();
    return deviceManager.initialise (2, 2, nullptr, true);
}

void AudioEngine::closeDevice()
{
    // Makes a second call harmless, such as the destructor's after an explicit close.
    if (! deviceOpen)
        return;
    // Listener and callback leave before the device closes, so closing it no longer reaches the
    // engine.
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
    deviceOpen = false;
}

void AudioEngine::prepare (double rate, int largestBlock)
{
    // The minimum also keeps the callback's chunk above 0; with a chunk of 0 its loop would never
    // advance.
    const auto block = juce::jmax (largestBlock, 16);
    sampleRate = rate;
    blockSize = block;

    // The chain receives the whole buffer, while the mix reads its first two channels. The last
    // argument keeps the present memory when the new size fits into it.
    processBuffer.setSize (16, block, false, false, true);
    // Song left, song right and click, in the order in which player.render fills them.
    playerBuffer.setSize (3, block, false, false, true);
    dryBuffer.setSize (2, block, false, false, true);
    processBuffer.clear();
    playerBuffer.clear();
    dryBuffer.clear();
    songPositions.assign ((size_t) block, -1);
    songGains.assign ((size_t) block, 0.0f);

    take.prepare (rate);

    // Ramps last 30 ms whatever the rate: 1440 samples at 48000 Hz.
    const auto steps = (int) std::floor (rate * 0.03);
    for (auto* v : { &instrumentGain, &songGain, &outputGain, &dryWeight, &instrumentOn })
        v->reset (steps);
    // All five values start without a ramp. These two begin as chain signal and unmuted, so with
    // the tuner or a mute on, the first chunk starts their move to the right targets.
    dryWeight.setCurrentAndTargetValue (0.0f);
    instrumentOn.setCurrentAndTargetValue (1.0f);
    instrumentGain.setCurrentAndTargetValue (blendInstrumentGain (blend));
    songGain.setCurrentAndTargetValue (blendSongGain (blend));
    outputGain.setCurrentAndTargetValue (volumeToGain (volume));

    player.setSampleRate (rate);
}

void AudioEngine::prepareWithoutDevice (double rate)
{
    prepare (rate, 512);
    // No device start passes the format to the chain here, so it is set directly.
    chain.setPlayConfig (rate, 512);
}

//==============================================================================
juce::String AudioEngine::setInputChannels (ChannelPair pair)
{
    return applyChannels (true, pair);
}

juce::String AudioEngine::setOutputChannels (ChannelPair pair)
{
    return applyChannels (false, pair);
}

juce::String AudioEngine::applyChannels (bool input, ChannelPair pair)
{
    // Kept whole for the way back, including its default-channel flags.
    const auto previous = deviceManager.getAudioDeviceSetup();
    const bool wasOpen = deviceManager.getCurrentAudioDevice() != nullptr;
    auto setup = previous;
    auto& bits = input ? setup.inputChannels : setup.outputChannels;
    // Only the requested channels stay selected: first = 2 in stereo sets bits 2 and 3.
    bits.clear();
    bits.setBit (pair.first);
    if (pair.stereo)
        bits.setBit (pair.first + 1);
    (input ? setup.useDefaultInputChannels : setup.useDefaultOutputChannels) = false;
    // With its default-channel flag still set, the manager would replace the bits with its own
    // selection. The second argument marks the setup as a deliberate choice, which the manager
    // keeps in its saved state.
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    // The device manager closes the device when the new setup fails to open: the old one comes back.
    if (error.isNotEmpty() && wasOpen)
        deviceManager.setAudioDeviceSetup (previous, true);
    return error;
}

namespace
{
AudioEngine::ChannelPair pairOf (const juce::BigInteger& bits, AudioEngine::ChannelPair fallback)
{
    // The lowest active channel becomes the first and any further one means stereo: bits 2 and 3
    // give { 2, true }.
    const auto first = bits.findNextSetBit (0);
    if (first < 0)
        return fallback;
    return { first, bits.countNumberOfSetBits() > 1 };
}
} // namespace

AudioEngine::ChannelPair AudioEngine::getInputChannels() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // Having no device reads as a mono input, which changeListenerCallback also hands to the
    // chain.
    return device != nullptr ? pairOf (device->getActiveInputChannels(), { 0, false }) : ChannelPair { 0, false };
}

AudioEngine::ChannelPair AudioEngine::getOutputChannels() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? pairOf (device->getActiveOutputChannels(), { 0, true }) : ChannelPair { 0, true };
}

juce::StringArray AudioEngine::getInputChannelNames() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getInputChannelNames() : juce::StringArray();
}

juce::StringArray AudioEngine::getOutputChannelNames() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getOutputChannelNames() : juce::StringArray();
}

double AudioEngine::getDeviceLatencyMs (double* inputMs, double* outputMs) const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // Without a usable rate the result is 0 and the callers' variables keep their values.
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0)
        return 0.0;
    const auto rate = device->getCurrentSampleRate();
    const auto buffer = device->getCurrentBufferSizeSamples();
    // Each direction counts one buffer plus the latency the device reports: 128 + 64 samples at
    // 48000 Hz are 4 ms.
    const auto in = (buffer + device->getInputLatencyInSamples()) * 1000.0 / rate;
    const auto out = (buffer + device->getOutputLatencyInSamples()) * 1000.0 / rate;
    if (inputMs != nullptr)
        *inputMs = in;
    if (outputMs != nullptr)
        *outputMs = out;
    return in + out;
}

double AudioEngine::getPluginLatencyMs() const
{
    const auto rate = sampleRate.load();
    return rate > 0.0 ? chain.getLatencySamples() * 1000.0 / rate : 0.0;
}

int AudioEngine::getDropoutCount() const
{
    return deviceManager.getXRunCount();
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Comes before the new rate and block size take effect, since the plug-ins learn of them only
    // in applyDeviceFormat, which may run later.
    chain.suspend();
    ++deviceStartCount;
    const auto buffer = device->getCurrentBufferSizeSamples();
    prepare (device->getCurrentSampleRate(), buffer);

    // One buffer each way plus both reported latencies: 2 * 128 + 64 + 64 = 384 samples. A
    // negative sum is cut to 0 below.
    const auto roundTrip = 2 * buffer + device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    take.recordLatency = juce::jmax (0, roundTrip);

    const auto rate = sampleRate.load();
    const auto block = juce::jmax (blockSize.load(), 16);
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyDeviceFormat (rate, block);
    }
    else
    {
        // The chain gets its format on the message thread. Rate and block travel as copies, and
        // posted messages run in order, so after two quick starts the later format stands.
        std::weak_ptr<AudioEngine*> weak = alive;
        juce::MessageManager::callAsync ([weak, rate, block] {
            if (auto engine = weak.lock())
                (*engine)->applyDeviceFormat (rate, block);
        });
    }
}

void AudioEngine::applyDeviceFormat (double rate, int block)
{
    chain.setPlayConfig (rate, block);
}

void AudioEngine::audioDeviceStopped()
{
    chain.suspend();
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto input = getInputChannels();
    // The manager reports many kinds of change; the chain is touched only when the input switches
    // between mono and stereo. The source goes unused, which lets openDevice pass null.
    if (input.stereo != chain.isStereoInput())
        chain.setStereoInput (input.stereo);
    onDeviceChanged();
}

//==============================================================================
void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                    float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    // The crash handler's stack for this thread: taken once, from a static pool.
    Platform::prepareThread();
    // Fading tails can sink into denormal numbers, which many processors handle very slowly.
    const juce::ScopedNoDenormals noDenormals;
    const auto start = juce::Time::getHighResolutionTicks();
    // The engine's buffers hold blockSize samples, but a device may deliver more at once: with
    // 512, a block of 1200 runs as 512, 512 and 176.
    const auto chunk = blockSize.load (std::memory_order_relaxed);

    for (int offset = 0; offset < numSamples;)
    {
        const auto n = juce::jmin (numSamples - offset, chunk);
        processBlock (inputs, numInputs, outputs, numOutputs, offset, n);
        offset += n;
    }

    const auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    // Time spent as a share of the block's duration: 1 ms for 128 samples at 48000 Hz is 0.001 *
    // 48000 / 128 = 0.375. Values above 1 mean the block took longer than it lasts.
    const auto l = (float) (elapsed * sampleRate.load (std::memory_order_relaxed) / juce::jmax (1, numSamples));
    if (l > load.load (std::memory_order_relaxed))
        load.store (l, std::memory_order_relaxed);
}

void AudioEngine::processBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                int offset, int n) noexcept
{
    // No input at all counts as one silent channel, so the later steps run unchanged.
    const int ch = numInputs >= 2 ? 2 : 1;
    bool inputCleared = false;

    // 1. Input and its peak.
    if (numInputs <= 0 || inputs == nullptr)
    {
        processBuffer.clear (0, 0, n);
        processBuffer.clear (1, 0, n);
        inputCleared = true;
    }
    else
    {
        float peak = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            if (inputs[c] != nullptr)
            {
                // The offset applies to the device's arrays alone; the engine's own buffers start
                // at 0 for each chunk, so n must not exceed blockSize.
                processBuffer.copyFrom (c, 0, inputs[c] + offset, n);
                peak = juce::jmax (peak, magnitude (processBuffer.getReadPointer (c), n));
            }
            else
            {
                processBuffer.clear (c, 0, n);
            }
        }
        if (peak > inputPeak.load (std::memory_order_relaxed))
            inputPeak.store (peak, std::memory_order_relaxed);
    }

    // 2. Tuner tap.
    if (tunerOn.load())
        tunerInput.write (processBuffer.getReadPointer (0), ch == 2 ? processBuffer.getReadPointer (1) : nullptr, n);

    // 3. Song and click.
    player.render (playerBuffer.getWritePointer (0), playerBuffer.getWritePointer (1), playerBuffer.getWritePointer (2),
                   n, songPositions.data(), songGains.data());

    // 4. Take: records the input, or replaces it while a take is replayed.
    take.record (processBuffer.getArrayOfWritePointers(), ch, n, songPositions.data(), songGains.data(),
                 player.publishedPlaying.load());

    // 5. Dry copy; a mono input is duplicated.
    if (inputCleared)
    {
        dryBuffer.clear (0, 0, n);
        dryBuffer.clear (1, 0, n);
    }
    else
    {
        // Has to happen before the chain, which overwrites processBuffer with its result.
        dryBuffer.copyFrom (0, 0, processBuffer, 0, 0, n);
        dryBuffer.copyFrom (1, 0, processBuffer, ch == 2 ? 1 : 0, 0, n);
    }

    // 6. Chain.
    if (chain.process (processBuffer, ch, n) == 1)
        processBuffer.copyFrom (1, 0, processBuffer, 0, 0, n);

    // 7. Gain targets, once per chunk.
    const auto b = blend.load();
    // The costly cos, sin and pow run once here instead of for each sample; the ramps spread a
    // change over the samples of the mix.
    setTargetIfChanged (instrumentGain, blendInstrumentGain (b));
    setTargetIfChanged (songGain, blendSongGain (b));
    setTargetIfChanged (outputGain, volumeToGain (volume.load()));
    const bool tuner = tunerOn.load();
    // Either mute silences the instrument only; song and click play on.
    const bool silenced = muted.load() || (tuner && tunerMute.load());
    // An audible tuner fades from the chain to the dry signal. When silenced, the weight returns
    // to 0 while instrumentOn fades the instrument out.
    setTargetIfChanged (dryWeight, tuner && ! silenced ? 1.0f : 0.0f);
    setTargetIfChanged (instrumentOn, silenced ? 0.0f : 1.0f);

    // 8. Mix.
    auto* left = processBuffer.getWritePointer (0);
    auto* right = processBuffer.getWritePointer (1);
    const auto* dryL = dryBuffer.getReadPointer (0);
    const auto* dryR = dryBuffer.getReadPointer (1);
    const auto* songL = playerBuffer.getReadPointer (0);
    const auto* songR = playerBuffer.getReadPointer (1);
    const auto* click = playerBuffer.getReadPointer (2);
    float peakL = 0.0f, peakR = 0.0f;
    float poison = 0.0f; // stays 0 while every sample is finite; NaN otherwise
    for (int i = 0; i < n; ++i)
    {
        // Each ramp advances once per sample and serves both sides; a separate call for the right
        // side would run it at double speed.
        const auto inst = instrumentGain.getNextValue();
        const auto song = songGain.getNextValue();
        const auto out = outputGain.getNextValue();
        const auto w = dryWeight.getNextValue();
        const auto on = instrumentOn.getNextValue();

        // At blend 0 and volume 0.75, a chain sample of 0.4 and a song sample of 0.2 give (0.4 +
        // 0.2) * 0.707 = 0.42. The click skips the blend and follows the volume alone.
        const auto l = ((w * dryL[i] + (1.0f - w) * left[i]) * on * inst + song * songL[i] + click[i]) * out;
        const auto r = ((w * dryR[i] + (1.0f - w) * right[i]) * on * inst + song * songR[i] + click[i]) * out;
        left[i] = l;
        right[i] = r;
        // A finite value minus itself is 0, while infinity or NaN gives NaN, which then stays in
        // the sum. The peaks alone would miss a NaN, as comparisons with it are false.
        poison += (l - l) + (r - r);
        if (std::abs (l) > peakL)
            peakL = std::abs (l);
        if (std::abs (r) > peakR)
            peakR = std::abs (r);
    }

    // 9. Guard: a non-finite sample silences the whole chunk.
    if (! std::isfinite (peakL + peakR) || ! std::isfinite (poison))
    {
        processBuffer.clear (0, 0, n);
        processBuffer.clear (1, 0, n);
        peakL = peakR = 0.0f;
    }

    // 10. Output peaks.
    if (peakL > outputPeakLeft.load (std::memory_order_relaxed))
        outputPeakLeft.store (peakL, std::memory_order_relaxed);
    if (peakR > outputPeakRight.load (std::memory_order_relaxed))
        outputPeakRight.store (peakR, std::memory_order_relaxed);

    // 11. Output.
    if (outputs == nullptr || numOutputs <= 0)
        return;
    if (numOutputs == 1)
    {
        // A single output gets the average of both sides, so two full-scale sides cannot add up
        // beyond full scale.
        if (outputs[0] != nullptr)
            for (int i = 0; i < n; ++i)
                outputs[0][offset + i] = (left[i] + right[i]) * 0.5f;
        return;
    }
    if (outputs[0] != nullptr)
        juce::FloatVectorOperations::copy (outputs[0] + offset, left, n);
    if (outputs[1] != nullptr)
        juce::FloatVectorOperations::copy (outputs[1] + offset, right, n);
    // Further outputs are cleared because the device's buffers may still hold old samples.
    for (int c = 2; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c] + offset, n);
}
} // namespace ks
