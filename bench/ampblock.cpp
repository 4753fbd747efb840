// The amp's processBlock (the guitar with its room, 128 samples at 48 kHz) on a thread of its own, as a share
// of the block's time, while the message thread runs the open editor (its 33 ms timer with the meters moving,
// the gain knob turned every tick, the model changed every second), against the editor closed with the same
// values set at the same times. Each twice, for the noise. The editor is put in a window when there is a
// display.

#include "plugins/amp/TovarinEditor.h"
#include "plugins/amp/TovarinProcessor.h"
#include "support/BlockShare.h"
#include "ui/look/Look.h"

namespace
{
ks::bench::BlockShare run (bool editorOpen)
{
    TovarinProcessor board;
    board.prepareToPlay (ks::bench::blockShareRate, ks::bench::blockShareSize);
    std::unique_ptr<TovarinEditor> editor;
    if (editorOpen)
    {
        editor = std::make_unique<TovarinEditor> (board);
        ks::bench::showWhereThereIsADisplay (*editor);
    }

    // The gain knob turned every tick, the model changed every second.
    int lastSecond = 0;
    const auto r = ks::bench::measureBlockShare (board, 3, 33, [&] (int turn, int second) {
        const auto knob = (float) (turn % 100) / 10.0f;
        if (editor != nullptr)
        {
            editor->guitarPage.gainKnob.slider.setValue (knob, juce::sendNotificationSync);
            if (second != lastSecond)
                editor->guitarPage.modelTiles.attachment->setValueAsCompleteGesture ((float) (second % 4));
        }
        else
        {
            board.setParameterValue ("g_gain", knob);
            if (second != lastSecond)
                board.setParameterValue ("g_model", (float) (second % 4));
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
    ks::bench::reportBlockShares ("amp_block", run);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
