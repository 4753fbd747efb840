// The board's processBlock (all four pedals on, 128 samples at 48 kHz) on a thread of its own, as a share of
// the block's time, while the message thread runs the open editor (a drag and drop every second, knobs
// turned), against the editor closed with the same orders and values set at the same times. Each twice, for
// the noise. The editor is put in a window when there is a display.

#include "plugins/pedals/FennockEditor.h"
#include "plugins/pedals/FennockProcessor.h"
#include "support/BlockShare.h"
#include "ui/look/Look.h"

namespace
{
ks::bench::BlockShare run (bool editorOpen)
{
    FennockProcessor board;
    for (const auto* id : { "comp_on", "drive_on", "chorus_on", "delay_on" })
        board.setParameterValue (id, 1.0f);
    board.prepareToPlay (ks::bench::blockShareRate, ks::bench::blockShareSize);
    std::unique_ptr<fk::FennockEditor> editor;
    if (editorOpen)
    {
        editor = std::make_unique<fk::FennockEditor> (board);
        ks::bench::showWhereThereIsADisplay (*editor);
    }

    int lastSecond = 0;
    const auto r = ks::bench::measureBlockShare (board, 3, 20, [&] (int turn, int second) {
        const auto knob = (float) (turn % 100) / 10.0f;
        if (editor != nullptr)
        {
            editor->pedalViews[2]->findKnob ("chorus_depth")->slider.setValue (knob, juce::sendNotificationSync);
            if (second != lastSecond)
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
            if (second != lastSecond)
            {
                auto order = board.getPedalOrder();
                std::rotate (order.begin(), order.begin() + 1, order.end());
                board.setPedalOrder (order);
            }
        }
        lastSecond = second;
    });
    editor.reset();
    return r;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    ks::bench::reportBlockShares ("pedal_block", run);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
