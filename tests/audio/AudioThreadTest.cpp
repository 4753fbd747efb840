// The audio thread never allocates and never waits: the engine's callback with both built-ins and a
// hosted VST3 in the slots and a song playing, while the message thread changes slots, edits the loop
// and the grid, sends transport commands and restarts the device.

#include <gtest/gtest.h>

#include "support/AudioThreadCounters.h"
#include "audio/AudioEngine.h"
#include "audio/BuiltinPlugins.h"
#include "support/TestPlugins.h"
#include "support/StubDevice.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;

std::shared_ptr<const ks::Song> makeSong (double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto v = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
        audio.setSample (0, i, v);
        audio.setSample (1, i, -v);
    }
    return ks::makeSong (std::move (audio), rate, {}, rate);
}

void installBuiltin (ks::AudioEngine& engine, int slot, int which)
{
    const auto d = ks::getBuiltinPluginDescriptions()[(size_t) which];
    engine.chain.setSlotPlugin (slot, ks::createBuiltinPlugin (d), d, {});
}

void installGain (ks::AudioEngine& engine, int slot)
{
    auto p = ks::test::loadTestPlugin ("KsGain", rate, block);
    ASSERT_NE (p, nullptr);
    const auto d = p->getPluginDescription();
    engine.chain.setSlotPlugin (slot, std::move (p), d, {});
}
} // namespace

TEST (AudioThread, NeverAllocatesNorWaitsWhileTheMessageThreadDrivesTheEngine)
{
    if (! ks::test::audioThreadCountersAvailable)
        GTEST_SKIP() << "a sanitizer owns the allocator and the lock functions";

    ks::test::StubDevice device (rate, block, 3);
    ks::AudioEngine engine;
    engine.audioDeviceAboutToStart (&device);
    engine.chain.setStereoInput (true);
    installBuiltin (engine, 0, 0);
    installBuiltin (engine, 1, 1);
    installGain (engine, 2);
    engine.player.setSong (makeSong (30.0));
    engine.player.setBeatGrid (std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.0, 30.0, 4)));
    engine.player.setLoop ({ true, 1.0, 20.0 });
    engine.player.clickOn = true;
    engine.player.play();

    juce::AudioBuffer<float> in (2, block), out (2, block);
    for (int i = 0; i < block; ++i)
        for (int c = 0; c < 2; ++c)
            in.setSample (c, i, 0.1f * (float) std::sin (i * 0.05 + c));
    auto call = [&] {
        const juce::AudioIODeviceCallbackContext context {};
        engine.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2,
                                                 block, context);
    };
    for (int i = 0; i < 200; ++i)
        call();  // plug-ins may size their own buffers in their first blocks

    ks::test::prepareAudioThreadCounters();
    {
        // The counters see what they should.
        ks::test::resetAudioThreadCounts();
        {
            const ks::test::AudioThreadScope scope;
            int* volatile p = new int (1);  // volatile: the pair may not be optimised away
            delete p;
        }
        juce::CriticalSection busy;
        const juce::ScopedLock held (busy);
        std::thread ([&] {
            const ks::test::AudioThreadScope inner;
            if (busy.tryEnter())
                busy.exit();
        }).join();
    }
    ASSERT_EQ (ks::test::audioThreadCounts().hostAllocations, 1);
    ASSERT_EQ (ks::test::audioThreadCounts().tryLockMisses, 1);
    ks::test::resetAudioThreadCounts();
    std::atomic<long> blocks { 0 };
    std::atomic<bool> stop { false }, pauseRequested { false }, paused { false };
    std::thread audio ([&] {
        while (! stop.load())
        {
            if (pauseRequested.load())
            {
                paused = true;
                while (pauseRequested.load())
                    std::this_thread::yield();
                paused = false;
            }
            const ks::test::AudioThreadScope scope;
            call();
            ++blocks;
        }
    });

    // Each change is followed by a few blocks, so that what a change leaves for the audio thread is seen.
    auto letBlocksRun = [&] {
        const auto until = blocks.load() + 4;
        while (blocks.load() < until)
            std::this_thread::yield();
    };

    std::mt19937 rng (11);
    for (int round = 0; round < 1000; ++round)
    {
        const auto slot = (int) (rng() % 4);
        switch (rng() % 9)
        {
            case 0:
            {
                const auto which = (int) (rng() % 3);
                if (which == 2)
                    installGain (engine, slot);
                else
                    installBuiltin (engine, slot, which);
                break;
            }
            case 1: engine.chain.removeSlot (slot); break;
            case 2: engine.chain.moveSlot (slot, (int) (rng() % 4)); break;
            case 3: engine.chain.getSlot (slot).bypassed = ! engine.chain.getSlot (slot).bypassed.load(); break;
            case 4:
            {
                const auto start = (double) (rng() % 20);
                engine.player.setLoop ({ rng() % 4 != 0, start, start + 0.5 + (double) (rng() % 8) });
                break;
            }
            case 5:
                engine.player.setBeatGrid (std::make_shared<ks::BeatGrid> (
                    ks::BeatGrid::makeConstant (80.0 + (double) (rng() % 80), 0.0, 30.0, 2 + (int) (rng() % 6))));
                break;
            case 6: engine.player.seek ((double) (rng() % 25)); break;
            case 7: (rng() % 2 == 0) ? engine.player.play() : engine.player.stop(); break;
            default:
                // The framework stops the callbacks around a restart.
                pauseRequested = true;
                while (! paused.load())
                    std::this_thread::yield();
                engine.audioDeviceStopped();
                engine.audioDeviceAboutToStart (&device);
                pauseRequested = false;
                break;
        }
        letBlocksRun();
    }
    stop = true;
    audio.join();

    const auto counts = ks::test::audioThreadCounts();
    EXPECT_GT (blocks.load(), 4000);
    // What the hosted VST3 allocates inside its own module is its own affair; the host allocates nothing.
    EXPECT_EQ (counts.hostAllocations, 0);
    EXPECT_EQ (counts.blockingLocks, 0);
    // Nothing the audio thread needs is ever found busy: the chain's plug-in list is always there.
    EXPECT_EQ (counts.tryLockMisses, 0);
    engine.chain.clear();
}
