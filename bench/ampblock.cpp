// The amp's processBlock (the guitar with its room, 128 samples at 48 kHz) on a thread of its own, as a share
// of the block's time, while the message thread runs the open editor (its 33 ms timer with the meters moving,
// the gain knob turned every tick, the model changed every second), against the editor closed with the same
// values set at the same times. Each twice, for the noise. The editor is put in a window when there is a
// display.

#include "plugins/amp/TovarinEditor.h"
#include "plugins/amp/TovarinProcessor.h"
#include "support/Report.h"
#include "ui/look/Look.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;
constexpr int seconds = 3;

struct Result
{
    double mean = 0.0, worst = 0.0;
};

Result run (bool editorOpen)
{
    TovarinProcessor board;
    board.prepareToPlay (rate, block);

    std::unique_ptr<TovarinEditor> editor;
    if (editorOpen)
    {
        editor = std::make_unique<TovarinEditor> (board);
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
    }

    std::atomic<bool> stop { false };
    std::vector<double> shares;
    shares.reserve (100000);
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (7);
        const auto budget = (double) block / rate;
        auto next = std::chrono::steady_clock::now();
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            const auto t = ks::bench::secondsOf ([&] { board.processBlock (buffer, midi); });
            shares.push_back (t / budget * 100.0);
            next += std::chrono::microseconds ((int) (budget * 1e6));
            std::this_thread::sleep_until (next);
        }
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    int second = 0, turn = 0;
    while (juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (33);
        const auto knob = (float) (++turn % 100) / 10.0f;
        const auto now = (int) ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        if (editor != nullptr)
        {
            editor->guitarPage.gainKnob.slider.setValue (knob, juce::sendNotificationSync);
            if (now != second)
                editor->guitarPage.modelTiles.attachment->setValueAsCompleteGesture ((float) (now % 4));
        }
        else
        {
            board.setParameterValue ("g_gain", knob);
            if (now != second)
                board.setParameterValue ("g_model", (float) (now % 4));
        }
        second = now;
    }
    stop = true;
    audio.join();
    editor.reset();

    Result r;
    for (auto s : shares)
    {
        r.mean += s;
        r.worst = std::max (r.worst, s);
    }
    r.mean /= std::max<size_t> (shares.size(), 1);
    return r;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    for (int pass = 0; pass < 2; ++pass)
        for (const bool open : { true, false })
        {
            const auto r = run (open);
            const std::string what = open ? "amp_block_open_pct" : "amp_block_closed_pct";
            ks::bench::figure (what, r.mean, "pct");
            ks::bench::figure (what + "_worst", r.worst, "pct");
        }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
