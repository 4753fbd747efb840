// The pedal editor's message-thread cost: the 66 ms tick (four views and the readout), the rescan tick over
// 500 user presets, one drag step with the others sliding, and a full paint at scale 2 into a picture kept
// between paints. Means and worsts over many calls, in wall-clock time. The faces' glyphs are warmed first,
// as the application does in slices on its message thread after it starts (bench/ampeditor measures that
// warming).

#include "plugins/pedals/FennockEditor.h"
#include "plugins/pedals/FennockProcessor.h"
#include "support/KeptPicture.h"
#include "support/Report.h"
#include "ui/look/Look.h"

#include <algorithm>
#include <cstdlib>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    const auto config = juce::File::createTempFile ("pedaleditor-bench");
    config.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    while (! ks::warmAppGlyphs (2.0)) {}
    {
        FennockProcessor processor;
        fk::FennockEditor editor (processor);

        // The tick with the pedals switched and the readout changing now and then; rescans left out.
        int n = 0;
        ks::bench::figureMeanAndWorst ("pedal_editor_tick_us", "us", 1e6, 2000, [&] {
            editor.tickCount = 1;
            if (++n % 50 == 0)
                processor.setPedalOn (n / 50 % 4, (n / 200) % 2 == 0);
            editor.timerCallback();
        });

        for (int k = 0; k < 500; ++k)
            processor.savePresetFile ("Preset " + juce::String (k));
        ks::bench::figureMeanAndWorst ("pedal_editor_rescan_ms", "ms", 1e3, 50, [&] {
            editor.tickCount = 29;
            editor.timerCallback();
        });

        // A drag across the board and back, one step at a time.
        editor.onPedalDragStart (0);
        int step = 0;
        ks::bench::figureMeanAndWorst ("pedal_editor_drag_step_us", "us", 1e6, 1200, [&] {
            const auto phase = step++ % 1200;
            editor.dragPedal (phase < 600 ? phase : 1200 - phase);
        });
        editor.onPedalDragEnd();
        editor.animator.cancelAllAnimations (true);

        ks::bench::KeptPicture picture (editor, 2.0f);
        ks::bench::figureMeanAndWorst ("pedal_editor_paint_2x_ms", "ms", 1e3, 50, [&] { picture.paint (editor); });
    }
    config.deleteRecursively();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
