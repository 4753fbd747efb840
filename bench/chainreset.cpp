// A plug-in chain whose one plug-in (a gain of 0.1) returns invalid audio and then takes 50 ms to reset,
// with a thread standing in for the audio thread at the pace of 128-sample chunks at 48 kHz: the chunks
// that came out as the input passed raw (louder than the plug-in lets through) and the chunks in which
// the audio thread found the chain busy (a missed try-lock), over twenty resets.

#include "audio/PluginChain.h"
#include "support/Report.h"
#include "tests/support/AudioThreadCounters.h"
#include "tests/support/SlowResetAmp.h"

#include <atomic>
#include <chrono>
#include <thread>

int main()
{
    ks::test::prepareAudioThreadCounters();
    juce::ScopedJuceInitialiser_GUI juce;

    constexpr int block = 128;
    constexpr float level = 0.5f;
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000.0, block);
    auto amp = std::make_unique<ks::test::SlowResetAmp>();
    auto* ampPtr = amp.get();
    juce::PluginDescription d;
    d.name = "Slow reset amp";
    chain.setSlotPlugin (0, std::move (amp), d, {});

    std::atomic<bool> stop { false };
    std::atomic<long> raw { 0 }, chunks { 0 };
    ks::test::resetAudioThreadCounts();
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (16, block);
        auto next = std::chrono::steady_clock::now();
        while (! stop.load())
        {
            {
                const ks::test::AudioThreadScope scope;
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (b.getWritePointer (c), level, block);
                const auto channels = chain.process (b, 2, block);
                raw += ks::test::isRawChunk (b, channels, block, level) ? 1 : 0;
                ++chunks;
            }
            next += std::chrono::microseconds (block * 1000000 / 48000);
            std::this_thread::sleep_until (next);
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        ampPtr->blowOnce = true;
        while (! chain.getSlot (0).nonFinite.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        chain.resetBlownSlots();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    stop = true;
    audio.join();

    ks::bench::figure ("chain_reset_raw_chunks", (double) raw.load(), "count");
    ks::bench::figure ("chain_reset_missed_chunks", (double) ks::test::audioThreadCounts().tryLockMisses, "count");
    ks::bench::figure ("chain_reset_chunks_run", (double) chunks.load(), "count");
    return 0;
}
