#pragma once

// A plug-in's processBlock on a thread of its own in real time (128 samples at 48 kHz, noise in), as a
// share of the block's time, while the message thread runs its loop and does the benchmark's work between
// turns; and each way the editor may be open, in a window when there is a display.

#include "support/Report.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace ks::bench
{
struct BlockShare
{
    double mean = 0.0, worst = 0.0;  // percent of the block's time
};

constexpr double blockShareRate = 48000.0;
constexpr int blockShareSize = 128;

// `turn` is called after each `turnMs` of message loop, with the turn's number and whole seconds since
// the start; the run ends after `seconds`. The processor is prepared by the caller.
inline BlockShare measureBlockShare (juce::AudioProcessor& processor, int seconds, int turnMs,
                                     const std::function<void (int turn, int second)>& turn)
{
    std::atomic<bool> stop { false };
    std::vector<double> shares;
    shares.reserve (100000);
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockShareSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        const auto budget = (double) blockShareSize / blockShareRate;
        auto next = std::chrono::steady_clock::now();
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockShareSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            const auto t = secondsOf ([&] { processor.processBlock (buffer, midi); });
            shares.push_back (t / budget * 100.0);
            next += std::chrono::microseconds ((int) (budget * 1e6));
            std::this_thread::sleep_until (next);
        }
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int n = 1; juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0; ++n)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (turnMs);
        turn (n, (int) ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0));
    }
    stop = true;
    audio.join();

    BlockShare r;
    for (auto s : shares)
    {
        r.mean += s;
        r.worst = std::max (r.worst, s);
    }
    r.mean /= (double) std::max<size_t> (shares.size(), 1);
    return r;
}

// An editor as the host would show it: in a window of its own when there is a display.
inline void showWhereThereIsADisplay (juce::Component& editor)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        editor.addToDesktop (0);
        editor.setVisible (true);
    }
}

// Both passes of both ways, open first, as FIGURE <name>_open_pct / _closed_pct and their worst.
inline void reportBlockShares (const std::string& name, const std::function<BlockShare (bool editorOpen)>& run)
{
    for (int pass = 0; pass < 2; ++pass)
        for (const bool open : { true, false })
        {
            const auto r = run (open);
            const auto what = name + (open ? "_open_pct" : "_closed_pct");
            figure (what, r.mean, "pct");
            figure (what + "_worst", r.worst, "pct");
        }
}
} // namespace ks::bench
