// The message thread edits the loop, the grid and the song and reads what the player and the engine
// publish, while another thread renders. Under `scripts/test --tsan` these are checked for data races;
// in every build the loop must never be seen half-edited.

#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/SongPlayer.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::shared_ptr<const ks::Song> constantSong (double seconds)
{
    auto s = std::make_shared<ks::Song>();
    s->sampleRate = rate;
    s->audio.setSize (2, (int) (seconds * rate));
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (s->audio.getWritePointer (c), 0.25f, s->audio.getNumSamples());
    return s;
}

std::shared_ptr<const ks::BeatGrid> grid (double bpm, int beatsPerBar)
{
    return std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (bpm, 0.0, 60.0, beatsPerBar));
}
} // namespace

// Two loops, 10-12 s and 20-22 s, swapped as fast as the message thread can: whole ranges keep the
// playhead below 22 s (a swap to the earlier loop wraps at once, to the later one plays on into it). A
// range seen half (20 s to 12 s) is no loop at all and would let the song play on past 22 s.
TEST (EngineThreads, LoopGridAndSongEditsWhileAThreadRenders)
{
    ks::SongPlayer player;
    player.setSampleRate (rate);
    player.setSong (constantSong (40.0));
    player.countInOn = false;
    player.setLoop ({ true, 10.0, 12.0 });
    player.seek (10.0);
    player.play();

    std::atomic<bool> stop { false };
    std::atomic<int64_t> furthest { 0 };
    std::atomic<long> chunks { 0 };
    std::thread audio ([&] {
        std::vector<float> l (128), r (128), c (128), g (128);
        std::vector<int64_t> p (128);
        while (! stop.load())
        {
            player.render (l.data(), r.data(), c.data(), 128, p.data(), g.data());
            for (auto x : p)
                if (x > furthest.load (std::memory_order_relaxed))
                    furthest.store (x, std::memory_order_relaxed);
            ++chunks;
        }
    });

    double seconds = 0, bpm = 0, ppq = 0, barStart = 0;
    int bpb = 0;
    for (int i = 0; i < 20000; ++i)
    {
        player.setLoop (i % 2 == 0 ? ks::SongPlayer::LoopRange { true, 20.0, 22.0 } : ks::SongPlayer::LoopRange { true, 10.0, 12.0 });
        if (i % 500 == 0)
            player.setBeatGrid (grid (90.0 + (i / 500) % 60, 2 + (i / 500) % 6));
        if (i % 5000 == 4999)
        {
            player.setSong (constantSong (40.0));
            player.seek (10.0);
            player.play();
        }
        (void) player.getBeatPosition (seconds, bpm, ppq, barStart, bpb);
        (void) player.getDisplayPosition();
        (void) player.publishedPlaying.load();
    }
    stop = true;
    audio.join();
    EXPECT_GT (chunks.load(), 0);
    EXPECT_LT (furthest.load(), (int64_t) (22.0 * rate));
    EXPECT_EQ (player.songEndCount.load(), 0);
}

// A device restarting at another rate on its own thread while the message thread reads the engine's
// rate, block size and latency, as the screen and the take export do.
TEST (EngineThreads, DeviceFormatReadByTheMessageThreadWhileADeviceStarts)
{
    struct Device : juce::AudioIODevice
    {
        Device() : juce::AudioIODevice ("T", "T") {}
        double rateNow = 48000.0;
        juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
        juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
        int getDefaultBufferSize() override { return 256; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 256; }
        double getCurrentSampleRate() override { return rateNow; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
    };

    ks::AudioEngine engine;
    Device device;
    std::atomic<bool> stop { false };
    std::thread starter ([&] {
        for (int i = 0; i < 200 && ! stop.load(); ++i)
        {
            device.rateNow = i % 2 == 0 ? 44100.0 : 48000.0;
            engine.audioDeviceStopped();
            engine.audioDeviceAboutToStart (&device);  // off the message thread: the chain follows later
        }
    });
    double seen = 0.0;
    for (int i = 0; i < 20000; ++i)
        seen += engine.sampleRate.load() + engine.blockSize.load() + engine.getPluginLatencyMs()
                + engine.player.getPosition();
    starter.join();
    EXPECT_GT (seen, 0.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);  // the posted chain preparations
    EXPECT_EQ (engine.chain.getSampleRate(), engine.sampleRate.load());
}
