#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "support/MessageLoop.h"
#include "support/TestPlugins.h"
#include "support/JackServer.h"

#include <jack/jack.h>
#include "platform/JackClients.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace
{
// A JACK client of the test's own: plays a sine into Kestrolin's first input and records its outputs.
class Peer
{
public:
    static constexpr double frequency = 441.0;
    static constexpr float amplitude = 0.5f;

    bool open()
    {
        client = ks::Platform::openJackClient ("ks-engine-peer");
        if (client == nullptr)
            return false;
        rate = jack_get_sample_rate (client);
        sine = jack_port_register (client, "sine", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        left = jack_port_register (client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        right = jack_port_register (client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        recordedLeft.assign ((size_t) rate * 2, 0.0f);
        recordedRight.assign ((size_t) rate * 2, 0.0f);
        jack_set_process_callback (client, &Peer::process, this);
        return jack_activate (client) == 0;
    }

    ~Peer()
    {
        if (client != nullptr)
        {
            ks::Platform::closeJackClient (client);
        }
    }

    bool connect (const juce::String& kestrolin)
    {
        const auto ours = juce::String (jack_get_client_name (client));
        return jack_connect (client, (ours + ":sine").toRawUTF8(), (kestrolin + ":in_1").toRawUTF8()) == 0
            && jack_connect (client, (kestrolin + ":out_1").toRawUTF8(), (ours + ":left").toRawUTF8()) == 0
            && jack_connect (client, (kestrolin + ":out_2").toRawUTF8(), (ours + ":right").toRawUTF8()) == 0;
    }

    // RMS of both recorded sides over the newest 100 ms, after letting the engine run for a while.
    std::pair<double, double> measure()
    {
        ks::test::runMessageLoopFor (250);
        const auto end = written.load();
        const auto n = (int64_t) (rate / 10);
        double l = 0, r = 0;
        for (int64_t i = end - n; i < end; ++i)
        {
            const auto k = (size_t) (i % (int64_t) recordedLeft.size());
            l += recordedLeft[k] * recordedLeft[k];
            r += recordedRight[k] * recordedRight[k];
        }
        return { std::sqrt (l / n), std::sqrt (r / n) };
    }

    jack_client_t* client = nullptr;
    double rate = 48000.0;

private:
    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Peer*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (self.sine, n));
        auto* inL = static_cast<const float*> (jack_port_get_buffer (self.left, n));
        auto* inR = static_cast<const float*> (jack_port_get_buffer (self.right, n));
        auto w = self.written.load();
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) self.phase++ / self.rate);
            const auto k = (size_t) (w % (int64_t) self.recordedLeft.size());
            self.recordedLeft[k] = inL[i];
            self.recordedRight[k] = inR[i];
            ++w;
        }
        self.written.store (w);
        return 0;
    }

    jack_port_t* sine = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    int64_t phase = 0;
    std::vector<float> recordedLeft, recordedRight;
    std::atomic<int64_t> written { 0 };
};

// The name under which the engine's JACK client registered its ports.
juce::StringArray kestrolinClients (jack_client_t* client)
{
    const char** ports = jack_get_ports (client, "Kestrolin.*:in_1", nullptr, 0);
    juce::StringArray names;
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
        names.add (juce::String (ports[i]).upToFirstOccurrenceOf (":", false, false));
    jack_free (ports);
    return names;
}

// The engine's own client, the one that came with its device: other tests may run a Kestrolin of their own
// on the same server.
juce::String findKestrolinClient (jack_client_t* client, const juce::StringArray& before = {})
{
    for (const auto& name : kestrolinClients (client))
        if (! before.contains (name))
            return name;
    return {};
}

void install (ks::AudioEngine& engine, const juce::String& bundle, float gain = -1.0f)
{
    auto p = ks::test::loadTestPlugin (bundle, engine.sampleRate, engine.blockSize);
    ASSERT_NE (p, nullptr) << bundle;
    if (gain >= 0.0f)
    {
        ASSERT_TRUE (ks::test::setTestParameter (*p, "Gain", gain / 2.0f));
    }
    const auto description = p->getPluginDescription();
    engine.chain.setSlotPlugin (0, std::move (p), description, {});
}
} // namespace

TEST (AudioEngineJack, PlaysTheInstrumentThroughTheChainOnARealDevice)
{
    Peer peer;
    if (! peer.open())
    {
        if (std::getenv ("JACK_DEFAULT_SERVER") != nullptr)
            FAIL() << "the test script's JACK server is not reachable";
        GTEST_SKIP() << "no JACK server";
    }

    {
        // Without a saved state (a first start) a JACK server that answers is taken, at its own buffer,
        // by a client named after the application; the input is mono.
        const auto others = kestrolinClients (peer.client);
        ks::AudioEngine fresh;
        const auto error = fresh.openDevice (nullptr);
        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_NE (fresh.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (fresh.deviceManager.getCurrentAudioDeviceType(), "JACK");
        EXPECT_EQ (fresh.deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(),
                   (int) jack_get_buffer_size (peer.client));
        EXPECT_EQ (fresh.getInputChannels().first, 0);
        EXPECT_FALSE (fresh.getInputChannels().stereo);
        EXPECT_EQ (fresh.chain.isStereoInput(), fresh.getInputChannels().stereo);
        EXPECT_GE (fresh.getDropoutCount(), 0);
        EXPECT_EQ (findKestrolinClient (peer.client, others).upToFirstOccurrenceOf ("-", false, false), "Kestrolin");
    }
    {
        // No server answers: whatever opens, it is not JACK.
        const juce::String server (std::getenv ("JACK_DEFAULT_SERVER") != nullptr ? std::getenv ("JACK_DEFAULT_SERVER") : "");
        ::setenv ("JACK_DEFAULT_SERVER", ("ks-no-server-" + juce::String ((int) ::getpid())).toRawUTF8(), 1);
        {
            ks::AudioEngine fresh;
            fresh.openDevice (nullptr);
            EXPECT_NE (fresh.deviceManager.getCurrentAudioDeviceType(), "JACK");
        }
        if (server.isNotEmpty())
            ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
        else
            ::unsetenv ("JACK_DEFAULT_SERVER");
    }

    ks::AudioEngine engine;
    engine.setBlend (-1.0f);
    engine.setVolume (0.75f);
    const auto others = kestrolinClients (peer.client);
    const auto error = engine.openDevice (ks::test::jackDeviceSetup ("1", "11").get());
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_FALSE (engine.getInputChannels().stereo);

    const auto kestrolin = findKestrolinClient (peer.client, others);
    ASSERT_TRUE (kestrolin.isNotEmpty());
    ASSERT_TRUE (peer.connect (kestrolin));

    const double sineRms = Peer::amplitude / std::sqrt (2.0);

    // An empty chain at unity: the mono instrument on both sides.
    auto [l, r] = peer.measure();
    EXPECT_NEAR (l, sineRms, 0.01);
    EXPECT_NEAR (r, sineRms, 0.01);

    // The fader's law and the blend's.
    engine.setVolume (1.0f);
    std::tie (l, r) = peer.measure();
    EXPECT_NEAR (l, sineRms * 1.99526, 0.02);
    engine.setVolume (0.75f);
    engine.setBlend (0.0f);
    std::tie (l, r) = peer.measure();
    EXPECT_NEAR (l, sineRms * 0.70711, 0.01);
    engine.setBlend (1.0f);
    std::tie (l, r) = peer.measure();
    EXPECT_LT (l, 1e-6);
    engine.setBlend (-1.0f);

    // Mute ramps to silence.
    engine.setMuted (true);
    std::tie (l, r) = peer.measure();
    EXPECT_LT (l, 1e-6);
    engine.setMuted (false);

    // The gain plug-in in the first slot sets the level.
    install (engine, "KsGain", 0.5f);
    std::tie (l, r) = peer.measure();
    EXPECT_NEAR (l, sineRms * 0.5, 0.01);
    EXPECT_NEAR (r, sineRms * 0.5, 0.01);

    // Invalid audio is silenced and the slot reset on the message thread.
    install (engine, "KsNaN");
    std::tie (l, r) = peer.measure();
    EXPECT_LT (l, 1e-6);
    EXPECT_TRUE (engine.chain.resetBlownSlots());

    // A plug-in that throws on the audio thread is reported once and the audio goes on without it.
    install (engine, "KsThrowProcess");
    std::tie (l, r) = peer.measure();
    EXPECT_EQ (engine.chain.takeNewFailures(), std::vector<int> { 0 });
    EXPECT_EQ (engine.chain.getSlot (0).failureText, "processing audio");
    EXPECT_TRUE (engine.chain.takeNewFailures().empty());
    EXPECT_NEAR (l, sineRms, 0.01);
    engine.chain.removeSlot (0);

    // Stereo input with the sine on the left only, into one output: (L + R) / 2. A restarted JACK device
    // loses its connections, and its active ports are the connected ones: the peer connects the first
    // output alone.
    engine.setInputChannels ({ 0, true });
    engine.setOutputChannels ({ 0, false });
    ks::test::runMessageLoopFor (100);
    const auto peerName = juce::String (jack_get_client_name (peer.client));
    jack_port_disconnect (peer.client, jack_port_by_name (peer.client, (kestrolin + ":out_2").toRawUTF8()));
    jack_connect (peer.client, (peerName + ":sine").toRawUTF8(), (kestrolin + ":in_1").toRawUTF8());
    jack_connect (peer.client, (kestrolin + ":out_1").toRawUTF8(), (peerName + ":left").toRawUTF8());
    ks::test::runMessageLoopFor (100);
    EXPECT_TRUE (engine.getInputChannels().stereo);
    EXPECT_TRUE (engine.chain.isStereoInput());
    EXPECT_FALSE (engine.getOutputChannels().stereo);
    std::tie (l, r) = peer.measure();
    EXPECT_NEAR (l, sineRms * 0.5, 0.01);

    EXPECT_GE (engine.getDeviceStartCount(), 2);
    EXPECT_GT (engine.getDeviceLatencyMs(), 0.0);
    engine.closeDevice();
    EXPECT_FALSE (engine.isDeviceOpen());
}

