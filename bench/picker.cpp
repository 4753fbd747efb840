// The plug-in picker with a large plug-in list: the time of one rebuild of its rows, as each keystroke in
// the search box causes it, and of one full paint of the picker at zoom 1.25 and 2.0.

#include "support/Screens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BuiltinPlugins.h"
#include "hosting/PickerState.h"
#include "hosting/PluginPicker.h"
#include "ui/look/Look.h"

#include <algorithm>
#include <vector>

namespace
{
juce::PluginDescription effect (const juce::String& name, const juce::String& maker)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = maker;
    d.category = "Fx";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/usr/lib/vst3/" + maker + "/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = (int) d.fileOrIdentifier.hashCode();
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

// The built-ins, the test family and 2,000 effects from 150 makers, in the catalog's order.
std::vector<juce::PluginDescription> makeList (juce::StringArray& makers)
{
    const char* const kinds[] = { "Delay", "Reverb", "Comp", "Drive", "Chorus", "Phaser", "Flanger", "EQ", "Gate", "Fuzz" };
    std::vector<juce::PluginDescription> hosted;
    for (int m = 0; m < 150; ++m)
        makers.add ("Maker " + juce::String (m).paddedLeft ('0', 3));
    for (int i = 0; i < 2000; ++i)
        hosted.push_back (effect (juce::String (kinds[i % 10]) + " " + juce::String (i), makers[i % 150]));
    for (const auto* name : { "KsGain", "KsMono", "KsMonoToStereo", "KsEightChannel", "KsLatency", "KsPrograms", "KsManyPrograms" })
        hosted.push_back (effect (name, "Kestrolin Tests"));
    makers.add ("Kestrolin Tests");
    std::sort (hosted.begin(), hosted.end(), [] (const auto& a, const auto& b) {
        if (const auto c = a.manufacturerName.compareIgnoreCase (b.manufacturerName); c != 0)
            return c < 0;
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    std::vector<juce::PluginDescription> all;
    for (const auto& d : ks::getBuiltinPluginDescriptions())
        all.push_back (d);
    all.insert (all.end(), hosted.begin(), hosted.end());
    return all;
}

template <typename Fn>
double medianMs (int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back (ks::bench::secondsOf (fn) * 1000.0);
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        juce::StringArray makers;
        const auto list = makeList (makers);

        // A state as months of use leave it.
        ks::PickerState state;
        for (int i = 0; i < 20; ++i)
        {
            state.favorites.add (list[(size_t) (10 + i * 97)].createIdentifierString());
            state.hidden.add (list[(size_t) (25 + i * 89)].createIdentifierString());
        }
        for (int i = 0; i < 5; ++i)
            state.addRecent (list[(size_t) (40 + i * 300)].createIdentifierString());
        for (int i = 0; i < 50; ++i)
            state.addCrash (list[(size_t) (7 + i * 37)].createIdentifierString(), juce::Time::getCurrentTime());
        state.addCrash (list[10].createIdentifierString(), juce::Time::getCurrentTime()); // the first favourite

        juce::Component host;
        host.setSize (920, 552);
        ks::PluginPicker picker (list, 1, { 226, 276, 132, 186 }, &state, &list[12]);
        host.addAndMakeVisible (picker);

        // Search: each keystroke of a word and its deletion.
        const juce::StringArray keystrokes { "d", "de", "del", "dela", "delay", "delay ", "delay 1", "delay 12", "delay 1", "delay", "m", "ma" };
        size_t k = 0;
        const auto search = medianMs (240, [&] {
            picker.searchBox.setText (keystrokes[(int) (k++ % (size_t) keystrokes.size())], false);
            picker.textEditorTextChanged (picker.searchBox);
        });
        ks::bench::figure ("picker_rebuild_2000_search", search, "ms");

        // Browsing with every group open: the longest list of rows.
        picker.searchBox.setText ({}, false);
        state.open = makers;
        state.open.add (ks::PluginPicker::hiddenGroupKey);
        const auto browse = medianMs (60, [&] { picker.rebuildRows (false); });
        ks::bench::figure ("picker_rebuild_2000_browse_rows", (double) picker.getNumRows(), "rows");
        ks::bench::figure ("picker_rebuild_2000_browse", browse, "ms");
        ks::bench::figure ("picker_rebuild_2000", std::max (search, browse), "ms");

        // A full paint: panel, 13 rows (one with a crash note), status line.
        state.open.clear();
        state.open.add (makers[0]);
        picker.rebuildRows (false);
        picker.list.selectRow (5);
        for (const auto zoom : { 1.25f, 2.0f })
        {
            ks::bench::figure (zoom == 2.0f ? "picker_paint_zoom2" : "picker_paint_zoom1.25",
                               ks::bench::medianPaintSeconds (picker, zoom, 60) * 1000.0, "ms");
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
