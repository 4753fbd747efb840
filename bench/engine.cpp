// The engine's device callback: its cost per 128-sample block at 48 kHz, and a soak of ten minutes of
// simulated callbacks while the message thread sends transport commands, restarts the device and changes
// slots, counting allocations, try-lock misses and blocking lock calls made on the audio thread.

#include "audio/AudioEngine.h"
#include "audio/BuiltinPlugins.h"
#include "tests/support/TestPlugins.h"
#include "support/Report.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <pthread.h>
#include <random>
#include <semaphore.h>
#include <thread>

//==============================================================================
// Interposers: active only on a thread inside the engine's callback.
namespace
{
thread_local bool inCallback = false;
std::atomic<long> allocations { 0 }, blockingLocks { 0 }, tryLockMisses { 0 };
} // namespace

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t n)
{
    if (inCallback)
        ++allocations;
    return __libc_malloc (n);
}

void* calloc (size_t a, size_t b)
{
    if (inCallback)
        ++allocations;
    return __libc_calloc (a, b);
}

void* realloc (void* p, size_t n)
{
    if (inCallback)
        ++allocations;
    return __libc_realloc (p, n);
}

void* memalign (size_t alignment, size_t n)
{
    if (inCallback)
        ++allocations;
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    if (inCallback)
        ++allocations;
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : 12;
}

void* aligned_alloc (size_t alignment, size_t n)
{
    if (inCallback)
        ++allocations;
    return __libc_memalign (alignment, n);
}

using MutexFn = int (*) (pthread_mutex_t*);
static MutexFn realLock()
{
    static auto fn = (MutexFn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    return fn;
}
static MutexFn realTryLock()
{
    static auto fn = (MutexFn) dlsym (RTLD_NEXT, "pthread_mutex_trylock");
    return fn;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (inCallback && realTryLock() (m) != 0)
        ++blockingLocks;
    else if (inCallback)
        return 0;
    return realLock() (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    const auto r = realTryLock() (m);
    if (inCallback && r != 0)
        ++tryLockMisses;
    return r;
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    if (inCallback)
        ++blockingLocks;
    static auto real = (int (*) (pthread_cond_t*, pthread_mutex_t*)) dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2");
    return real (c, m);
}

int sem_wait (sem_t* s)
{
    if (inCallback)
        ++blockingLocks;
    static auto real = (int (*) (sem_t*)) dlsym (RTLD_NEXT, "sem_wait");
    return real (s);
}
}

//==============================================================================
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;

// Stands in for the sound card: the benchmark itself calls the callback.
class BenchDevice : public juce::AudioIODevice
{
public:
    BenchDevice() : juce::AudioIODevice ("Bench", "Bench") {}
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
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return 64; }
    int getInputLatencyInSamples() override { return 64; }
};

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
        inCallback = true;
        engine.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(), 2, block, context);
        inCallback = false;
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
void soak (const char* what, ks::AudioEngine& engine, BenchDevice& device, void (*install) (ks::AudioEngine&, int))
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
    allocations = blockingLocks = tryLockMisses = 0;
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
    ks::bench::figure ("engine_soak_" + std::string (what) + "_audio_thread_allocations", (double) allocations.load(), "count");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_audio_thread_try_lock_misses", (double) tryLockMisses.load(), "count");
    ks::bench::figure ("engine_soak_" + std::string (what) + "_audio_thread_blocking_locks", (double) blockingLocks.load(), "count");

}
} // namespace

int main()
{
    // Resolve the real lock functions before any other thread runs.
    realLock();
    realTryLock();
    juce::ScopedJuceInitialiser_GUI juce;
    BenchDevice device;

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

    engine.chain.clear();
    return 0;
}
