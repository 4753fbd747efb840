// The engine's device callback: its cost per 128-sample block at 48 kHz, a soak of ten minutes of
// simulated callbacks while the message thread sends transport commands, restarts the device and changes
// slots, counting allocations (the host's, and apart from them those made inside a hosted VST3's own
// module), try-lock misses and blocking lock calls made on the audio thread; and how long the other
// slots go missing while one slot's plug-in is replaced.

#include "audio/AudioEngine.h"
#include "audio/BuiltinPlugins.h"
#include "tests/support/AudioThreadCounters.h"
#include "tests/support/TestPlugins.h"
#include "support/Report.h"
#include "tests/support/StubDevice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

//==============================================================================
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;

std::unique_ptr<juce::AudioPluginInstance> loadGain()
{
    return ks::test::loadTestPlugin ("KsGain", rate, block);
}

void installGain (ks::AudioEngine& engine, int slot)
{
    if (auto p = loadGain())
    {
        const auto d = p->getPluginDescription();
        engine.chain.setSlotPlugin (slot, std::move (p), d, {});
    }
}

// One of the two built-in plug-ins, in turn.
void installBuiltin (ks::AudioEngine& engine, int slot)
{
    static int next = 0;
    const auto descriptions = ks::getBuiltinPluginDescriptions();
    const auto d = descriptions[next++ % descriptions.size()];
    if (auto p = ks::createBuiltinPlugin (d))
        engine.chain.setSlotPlugin (slot, std::move (p), d, {});
}

std::shared_ptr<ks::Song> makeSong()
{
    juce::AudioBuffer<float> audio (2, (int) rate * 60);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto v = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
        audio.setSample (0, i, v);
        audio.setSample (1, i, -v);
    }
    return ks::makeSong (std::move (audio), rate, {}, rate);
}

struct Buffers
{
    Buffers() : in (2, block), out (2, block)
    {
        for (int i = 0; i < block; ++i)
            in.setSample (0, i, 0.1f * (float) std::sin (i * 0.05)), in.setSample (1, i, 0.0f);
    }
    void call (ks::AudioEngine& engine)
    {
        const juce::AudioIODeviceCallbackContext context {};
        const ks::test::AudioThreadScope scope;
        engine.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(), 2, block, context);
    }
    juce::AudioBuffer<float> in, out;
};

void measureCost (const char* what, ks::AudioEngine& engine)
{
    Buffers b;
    for (int i = 0; i < 2000; ++i)
        b.call (engine);

    const int blocks = 40000;
    double total = 0, worst = 0;
    for (int i = 0; i < blocks; ++i)
    {
        const auto s = std::chrono::steady_clock::now();
        b.call (engine);
        const auto t = std::chrono::duration<double> (std::chrono::steady_clock::now() - s).count();
        total += t;
        worst = std::max (worst, t);
    }
    const auto blockSeconds = block / rate;
    ks::bench::figure (std::string ("engine_block_") + what + "_mean", 100.0 * total / blocks / blockSeconds, "percent_of_block");
    ks::bench::figure (std::string ("engine_block_") + what + "_worst", 100.0 * worst / blockSeconds, "percent_of_block");
}

// Ten minutes of audio, the callbacks as fast as they run, the message thread busy beside them with
// transport commands, slot changes (installing plug-ins from `install`) and device restarts.
void soak (const char* what, ks::AudioEngine& engine, ks::test::StubDevice& device, void (*install) (ks::AudioEngine&, int))
{
    engine.chain.clear();
    for (int slot = 0; slot < 4; ++slot)
        install (engine, slot);
    // The first blocks after preparing may size the plug-ins' own buffers.
    {
        Buffers b;
        for (int i = 0; i < 100; ++i)
            b.call (engine);
    }
    ks::test::prepareAudioThreadCounters();
    ks::test::resetAudioThreadCounts();
    const long soakBlocks = (long) (600.0 * rate / block);
    std::atomic<long> done { 0 };
    std::atomic<bool> pauseRequested { false }, paused { false }, finished { false };

    std::thread audio ([&] {
        Buffers b;
        while (done.load() < soakBlocks)
        {
            if (pauseRequested.load())
            {
                paused = true;
                while (pauseRequested.load())
                    std::this_thread::yield();
                paused = false;
            }
            b.call (engine);
            ++done;
        }
        finished = true;
    });

    std::mt19937 rng (7);
    long restarts = 0, slotChanges = 0, commands = 0;
    long nextRestart = soakBlocks / 20;
    while (! finished.load())
    {
        const auto r = rng() % 100;
        if (r < 60)
        {
            static const int kinds[] { ks::SongPlayer::commandPlay, ks::SongPlayer::commandStop,
                                       ks::SongPlayer::commandSkip, ks::SongPlayer::commandSeek,
                                       ks::SongPlayer::commandReturnToStart };
            engine.player.post (kinds[rng() % 5], (double) (rng() % 40));
            ++commands;
        }
        else if (r < 75)
        {
            const auto slot = (int) (rng() % 4);
            switch (rng() % 4)
            {
                case 0: install (engine, slot); break;
                case 1: engine.chain.removeSlot (slot); break;
                case 2: engine.chain.moveSlot (slot, (int) (rng() % 4)); break;
                default: engine.chain.getSlot (slot).bypassed = ! engine.chain.getSlot (slot).bypassed.load(); break;
            }
            ++slotChanges;
        }
        if (done.load() >= nextRestart && ! finished.load())
        {
            // The framework stops the callbacks around a restart.
            pauseRequested = true;
            while (! paused.load() && ! finished.load())
                std::this_thread::yield();
            engine.audioDeviceStopped();
            engine.audioDeviceAboutToStart (&device);
            pauseRequested = false;
            ++restarts;
            nextRestart += soakBlocks / 20;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.join();

    ks::bench::figure ("engine_soak_" + std::string (what) + "_blocks", (double) soakBlocks, "blocks");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_commands", (double) commands, "commands");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_slot_changes", (double) slotChanges, "changes");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_device_restarts", (double) restarts, "restarts");
    const auto counts = ks::test::audioThreadCounts();
    ks::bench::figure ("engine_soak_" + std::string (what) + "_audio_thread_allocations", (double) counts.hostAllocations, "count");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_audio_thread_allocations_in_plugin_modules",
                       (double) counts.pluginAllocations, "count");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_audio_thread_try_lock_misses", (double) counts.tryLockMisses, "count");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_audio_thread_blocking_locks", (double) counts.blockingLocks, "count");

}
// While one slot's plug-in is replaced again and again (each of the two built-ins and a KsGain in turn),
// a thread standing in for the audio thread tries the chain lock as the callback does and notes every
// moment in which the lock is busy or another slot's plug-in is out of the chain: the longest such
// stretch is how long the other slots' output is missing or passes dry.
void slotReplaceGap (double sampleRate)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (sampleRate, block);
    const auto builtins = ks::getBuiltinPluginDescriptions();
    auto put = [&] (int slot) {
        if (slot < 2)
            chain.setSlotPlugin (slot, ks::createBuiltinPlugin (builtins[(size_t) slot]), builtins[(size_t) slot], {});
        else if (auto p = ks::test::loadTestPlugin ("KsGain", sampleRate, block))
        {
            const auto d = p->getPluginDescription();
            chain.setSlotPlugin (slot, std::move (p), d, {});
        }
    };
    for (int slot = 0; slot < 3; ++slot)
        put (slot);

    std::atomic<int> replacing { -1 };
    std::atomic<bool> stop { false };
    std::atomic<double> worst { 0.0 };
    std::thread probe ([&] {
        using clock = std::chrono::steady_clock;
        bool inGap = false;
        clock::time_point gapStart;
        while (! stop.load())
        {
            const auto now = clock::now();
            const auto r = replacing.load();
            bool ok = true;
            {
                const juce::ScopedTryLock stl (chain.getLock());
                if (! stl.isLocked())
                    ok = false;
                else
                    for (int slot = 0; slot < 3; ++slot)
                        if (slot != r && chain.getActiveEntry (slot).processor == nullptr)
                            ok = false;
            }
            if (! ok && ! inGap)
            {
                inGap = true;
                gapStart = now;
            }
            else if (ok && inGap)
            {
                inGap = false;
                const auto ms = std::chrono::duration<double, std::milli> (now - gapStart).count();
                if (ms > worst.load())
                    worst = ms;
            }
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        const auto slot = round % 3;
        replacing = slot;
        put (slot);
        replacing = -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop = true;
    probe.join();
    chain.clear();
    ks::bench::figure ("slot_replace_other_slots_gap_ms_" + std::to_string ((int) (sampleRate / 1000.0)) + "k",
                       worst.load(), "ms");
}
} // namespace

int main()
{
    // Resolve the real lock functions before any other thread runs.
    ks::test::prepareAudioThreadCounters();
    juce::ScopedJuceInitialiser_GUI juce;
    ks::test::StubDevice device (rate, block, 1);

    ks::AudioEngine engine;
    engine.audioDeviceAboutToStart (&device);
    engine.player.setSong (makeSong());
    engine.player.setLoop ({ true, 1.0, 50.0 });
    engine.player.countInOn = false;
    engine.player.play();

    measureCost ("empty_chain_song", engine);
    for (int slot = 0; slot < 4; ++slot)
        installGain (engine, slot);
    measureCost ("four_gain_plugins", engine);

    soak ("builtin", engine, device, installBuiltin);
    soak ("vst3_gain", engine, device, installGain);

    slotReplaceGap (48000.0);
    slotReplaceGap (96000.0);

    engine.chain.clear();
    return 0;
}
