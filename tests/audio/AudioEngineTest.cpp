#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "support/TestPlugins.h"
#include "support/ProbeProcessor.h"

#include <cmath>
#include <limits>

namespace
{
// Drives the engine's device callback with buffers the test owns.
struct Device
{
    Device (int inputs, int outputs, int samples)
        : in ((size_t) inputs, std::vector<float> ((size_t) samples)), out ((size_t) outputs, std::vector<float> ((size_t) samples, 9.0f))
    {
        for (auto& c : in)
            inPtrs.push_back (c.data());
        for (auto& c : out)
            outPtrs.push_back (c.data());
    }

    void run (ks::AudioEngine& engine)
    {
        const juce::AudioIODeviceCallbackContext context {};
        engine.audioDeviceIOCallbackWithContext (inPtrs.empty() ? nullptr : inPtrs.data(), (int) inPtrs.size(),
                                                 outPtrs.empty() ? nullptr : outPtrs.data(), (int) outPtrs.size(),
                                                 samples(), context);
    }

    int samples() const { return in.empty() ? (out.empty() ? 0 : (int) out[0].size()) : (int) in[0].size(); }

    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
};

// An engine that hears the instrument alone at unity gain.
void instrumentOnly (ks::AudioEngine& engine, int block = 512)
{
    engine.setBlend (-1.0f);
    engine.setVolume (0.75f);
    engine.prepare (48000.0, block);
}
} // namespace

TEST (AudioEngineLaws, BlendAndFader)
{
    EXPECT_EQ (ks::blendSongGain (-1.0f), 0.0f);
    EXPECT_EQ (ks::blendInstrumentGain (1.0f), 0.0f);
    EXPECT_EQ (ks::blendInstrumentGain (-1.0f), 1.0f);
    EXPECT_NEAR (ks::blendInstrumentGain (0.0f), 0.70711f, 1e-4f);
    EXPECT_NEAR (ks::blendSongGain (0.0f), 0.70711f, 1e-4f);
    EXPECT_EQ (ks::blendSongGain (-7.0f), 0.0f);

    struct Case { float position, gain; };
    for (auto c : { Case { 0.75f, 1.0f }, Case { 1.0f, 1.99526f }, Case { 2.0f, 1.99526f }, Case { 0.001f, 0.0f },
                    Case { 0.0f, 0.0f }, Case { -1.0f, 0.0f }, Case { 0.375f, 0.10242f } })
        EXPECT_NEAR (ks::volumeToGain (c.position), c.gain, 1e-4f) << c.position;
    EXPECT_GT (ks::volumeToGain (0.0011f), 0.0f);
    EXPECT_LT (ks::volumeToGain (0.0011f), 0.0011f);
}

TEST (AudioEngine, ALongBlockIsProcessedInChunksAtTheirOffsets)
{
    ks::AudioEngine engine;
    instrumentOnly (engine, 512);
    Device d (2, 2, 2048);
    for (int i = 0; i < 2048; ++i)
    {
        d.in[0][(size_t) i] = (float) i / 4096.0f;
        d.in[1][(size_t) i] = -(float) i / 4096.0f;
    }
    d.run (engine);
    for (int i = 0; i < 2048; i += 97)
    {
        EXPECT_FLOAT_EQ (d.out[0][(size_t) i], (float) i / 4096.0f) << i;
        EXPECT_FLOAT_EQ (d.out[1][(size_t) i], -(float) i / 4096.0f) << i;
    }
    EXPECT_NEAR (engine.takeInputPeak(), 2047.0f / 4096.0f, 1e-6f);
    EXPECT_EQ (engine.takeInputPeak(), 0.0f);
    EXPECT_GT (engine.takeLoad(), 0.0f);
}

TEST (AudioEngine, InputAndOutputChannelCounts)
{
    {
        // One input: heard on both sides.
        ks::AudioEngine engine;
        instrumentOnly (engine);
        Device d (1, 2, 256);
        std::fill (d.in[0].begin(), d.in[0].end(), 0.5f);
        d.run (engine);
        EXPECT_FLOAT_EQ (d.out[0][100], 0.5f);
        EXPECT_FLOAT_EQ (d.out[1][100], 0.5f);
    }
    {
        // No inputs: silence, and nothing fails.
        ks::AudioEngine engine;
        instrumentOnly (engine);
        Device d (0, 2, 256);
        d.run (engine);
        EXPECT_EQ (d.out[0][10], 0.0f);
        EXPECT_EQ (d.out[1][10], 0.0f);
    }
    {
        // One output carries (L + R) / 2; three outputs: the third is silent.
        ks::AudioEngine engine;
        instrumentOnly (engine);
        Device mono (2, 1, 256);
        std::fill (mono.in[0].begin(), mono.in[0].end(), 0.5f);
        std::fill (mono.in[1].begin(), mono.in[1].end(), 0.25f);
        mono.run (engine);
        EXPECT_FLOAT_EQ (mono.out[0][50], 0.375f);

        Device three (2, 3, 256);
        std::fill (three.in[0].begin(), three.in[0].end(), 0.5f);
        three.run (engine);
        EXPECT_FLOAT_EQ (three.out[0][50], 0.5f);
        EXPECT_EQ (three.out[2][50], 0.0f);

        Device none (2, 0, 256);
        none.run (engine);
    }
    {
        // A block of no samples writes nothing and still measures the load.
        ks::AudioEngine engine;
        Device d (2, 2, 0);
        d.run (engine);
        EXPECT_GE (engine.takeLoad(), 0.0f);
    }
}

TEST (AudioEngine, MuteAndTunerRampOverThirtyMilliseconds)
{
    ks::AudioEngine engine;
    instrumentOnly (engine, 2048);
    engine.chain.setStereoInput (true);
    engine.chain.setPlayConfig (48000.0, 2048);

    // The chain halves the signal, so the dry path can be told apart from it.
    auto gain = ks::test::loadTestPlugin ("KsGain", 48000.0, 2048);
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (ks::test::setTestParameter (*gain, "Gain", 0.25f));
    const auto description = gain->getPluginDescription();
    engine.chain.setSlotPlugin (0, std::move (gain), description, {});

    Device d (2, 2, 2048);
    for (auto& c : d.in)
        std::fill (c.begin(), c.end(), 0.8f);
    d.run (engine);
    EXPECT_NEAR (d.out[0][2000], 0.4f, 1e-6f);

    // Tuner open: the dry input replaces the chain's output, ramped over 1440 samples.
    engine.setTunerOn (true);
    d.run (engine);
    EXPECT_NEAR (d.out[0][0], 0.4f, 1e-3f);
    EXPECT_GT (d.out[0][720], 0.41f);
    EXPECT_LT (d.out[0][720], 0.79f);
    EXPECT_NEAR (d.out[0][1440], 0.8f, 1e-5f);
    EXPECT_GT (engine.tunerInput.getNumReady(), 0);

    // Muted while tuning: silent after the ramp.
    engine.setTunerMute (true);
    d.run (engine);
    EXPECT_NEAR (d.out[1][1440], 0.0f, 1e-6f);
    EXPECT_EQ (d.out[1][2047], 0.0f);

    engine.setTunerOn (false);
    engine.setTunerMute (false);
    engine.setMuted (true);
    d.run (engine);
    d.run (engine);
    EXPECT_EQ (d.out[0][100], 0.0f);
}

TEST (AudioEngine, ANonFiniteSampleSilencesItsChunk)
{
    for (auto bad : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        ks::AudioEngine engine;
        instrumentOnly (engine, 256);
        Device d (2, 2, 512);
        for (auto& c : d.in)
            std::fill (c.begin(), c.end(), 0.25f);
        d.in[1][300] = bad;
        d.run (engine);
        EXPECT_FLOAT_EQ (d.out[0][100], 0.25f);
        for (int i = 256; i < 512; ++i)
        {
            ASSERT_EQ (d.out[0][(size_t) i], 0.0f) << i;
            ASSERT_EQ (d.out[1][(size_t) i], 0.0f) << i;
        }
        EXPECT_FLOAT_EQ (engine.takeOutputPeakLeft(), 0.25f);
    }
}

namespace
{
// Asks the host's play head for the tempo while it is torn down, as some plug-ins do when they stop.
class AsksThePlayHeadWhenReleased : public ks::test::ProbeProcessor
{
public:
    explicit AsksThePlayHeadWhenReleased (std::shared_ptr<double> seen)
        : ProbeProcessor ("Asks"), bpm (std::move (seen))
    {
    }
    void releaseResources() override
    {
        if (auto* head = getPlayHead())
            if (const auto info = head->getPosition())
                *bpm = info->getBpm().orFallback (-1.0);
    }

private:
    std::shared_ptr<double> bpm;
};
} // namespace

// The chain goes before the play head: a plug-in torn down with the engine still reaches a live one.
TEST (AudioEngine, PluginsTornDownWithTheEngineStillHaveItsPlayHead)
{
    const auto seen = std::make_shared<double> (0.0);
    {
        ks::AudioEngine engine;
        engine.prepareWithoutDevice (48000.0);
        juce::PluginDescription d;
        d.name = "Asks";
        engine.chain.setSlotPlugin (0, std::make_unique<AsksThePlayHeadWhenReleased> (seen), d, {});
        *seen = 0.0;
        // Members are destroyed in reverse order of declaration, and later members lie at higher addresses.
        EXPECT_LT ((const void*) &engine.playHead, (const void*) &engine.chain);
    }
    EXPECT_EQ (*seen, 120.0);
}
