// The board's processBlock (all four pedals on, 128 samples at 48 kHz) on a thread of its own, as a share of
// the block's time, while the message thread runs the open editor (a drag and drop every second, knobs
// turned), against the editor closed with the same orders and values set at the same times. Each twice, for
// the noise. The editor is put in a window when there is a display.

#include "plugins/pedals/FennockEditor.h"
#include "plugins/pedals/FennockProcessor.h"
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
    FennockProcessor board;
    for (const auto* id : { "comp_on", "drive_on", "chorus_on", "delay_on" })
        board.setParameterValue (id, 1.0f);
    board.prepareToPlay (rate, block);

    std::unique_ptr<fk::FennockEditor> editor;
    if (editorOpen)
    {
        editor = std::make_unique<fk::FennockEditor> (board);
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
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        const auto knob = (float) (++turn % 100) / 10.0f;
        const auto now = (int) ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        if (editor != nullptr)
        {
            editor->pedalViews[2]->findKnob ("chorus_depth")->slider.setValue (knob, juce::sendNotificationSync);
            if (now != second)
            {
                // Drag the pedal in slot 0 across the board and drop it at the end.
                const auto pedal = editor->order[0];
                editor->onPedalDragStart (pedal);
                for (int dx = 0; dx <= 600; dx += 30)
                    editor->dragPedal (dx);
                editor->onPedalDragEnd();
            }
        }
        else
        {
            board.setParameterValue ("chorus_depth", knob);
            if (now != second)
            {
                auto order = board.getPedalOrder();
                std::rotate (order.begin(), order.begin() + 1, order.end());
                board.setPedalOrder (order);
            }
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
            const std::string what = open ? "pedal_block_open_pct" : "pedal_block_closed_pct";
            ks::bench::figure (what, r.mean, "pct");
            ks::bench::figure (what + "_worst", r.worst, "pct");
        }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
