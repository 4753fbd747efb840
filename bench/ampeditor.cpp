// The amp editor's message-thread cost: the 33 ms tick steady and with both meters moving, the rescan tick
// over 500 user presets, and a full paint of each page at scale 2 into a picture kept between paints. The
// figures are means and worsts over many calls, in wall-clock time. Before the editor opens, the faces'
// glyphs are warmed in the slices the application runs on its message thread after it starts: the whole
// warming and its longest slice.

#include "plugins/amp/TovarinEditor.h"
#include "plugins/amp/TovarinProcessor.h"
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

    const auto home = juce::File::createTempFile ("ampeditor-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        double total = 0.0, longest = 0.0;
        for (bool done = false; ! done;)
        {
            const auto s = ks::bench::secondsOf ([&] { done = ks::warmAppGlyphs (2.0); });
            total += s;
            longest = std::max (longest, s);
        }
        ks::bench::figure ("app_glyph_warm_ms", total * 1e3, "ms");
        ks::bench::figure ("app_glyph_warm_slice_worst_ms", longest * 1e3, "ms");
    }
    {
        TovarinProcessor processor;
        TovarinEditor editor (processor);

        // Steady: nothing moves; the rescan ticks are left out.
        editor.tickCount = 1;
        ks::bench::figureMeanAndWorst ("amp_editor_tick_us", "us", 1e6, 2000, [&] {
            editor.tickCount = 1;
            editor.timerCallback();
        });

        int n = 0;
        ks::bench::figureMeanAndWorst ("amp_editor_tick_meters_us", "us", 1e6, 2000, [&] {
            editor.tickCount = 1;
            processor.reverbLevel = (n % 20) * 0.01f;
            processor.compressorReduction = -(float) (n % 12);
            if (++n % 100 == 0)
                processor.setInstrument ((n / 100) % 2 == 1);
            editor.timerCallback();
        });

        for (int k = 0; k < 500; ++k)
            processor.savePresetFile ("Preset " + juce::String (k));
        ks::bench::figureMeanAndWorst ("amp_editor_rescan_ms", "ms", 1e3, 50, [&] {
            editor.tickCount = 59;
            editor.timerCallback();
        });

        // The first paint of each page counts: its glyphs at their size and its faces are made then.
        ks::bench::KeptPicture picture (editor, 2.0f);
        for (const bool bass : { false, true })
        {
            processor.setInstrument (bass);
            editor.refreshFromProcessor();
            ks::bench::figureMeanAndWorst (bass ? "amp_editor_paint_2x_bass_ms" : "amp_editor_paint_2x_ms", "ms", 1e3, 50,
                                           [&] { picture.paint (editor); });
        }
    }
    home.deleteRecursively();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
