// The main screen's pedal switches act on the board while its editor is open: the editor follows at its
// next tick, with one gesture per switch for the host.

#include "audio/BuiltinPlugins.h"
#include "plugins/pedals/FennockEditor.h"
#include "ui/look/Look.h"

#include <gtest/gtest.h>

namespace
{
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    int begins = 0, ends = 0;
};

TEST (FennockEditorToggle, TheOpenEditorFollowsThePedalSwitchedByChainPosition)
{
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        FennockProcessor board;
        board.setPedalOrder ({ 3, 2, 1, 0 });
        fk::FennockEditor editor (board);
        GestureCounter counter;
        board.addListener (&counter);

        // chain position, pedal index switched there, its state afterwards (default program: drive off)
        struct Case { int position, pedal; bool on; };
        const Case cases[] = { { 2, 1, true }, { 0, 3, false }, { 3, 0, false }, { 2, 1, false } };
        for (const auto& c : cases)
        {
            const auto before = counter.begins;
            ASSERT_TRUE (ks::toggleFennockPedal (&board, c.position));
            EXPECT_EQ (counter.begins - before, 1) << c.position;
            EXPECT_EQ (counter.ends, counter.begins);
            auto& view = *editor.pedalViews[c.pedal];
            EXPECT_EQ (view.footswitch.on, c.on) << c.position;
            editor.timerCallback();
            EXPECT_EQ (view.shownOn, c.on) << c.position;
        }
        board.removeListener (&counter);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
