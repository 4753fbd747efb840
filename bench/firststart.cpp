// The first start's device: the latency the status line shows when no device was saved yet, with a JACK
// server running at 256 frames (the tests' server), against the same screen given JACK by hand.

#include "support/Screens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/main/MainComponent.h"

#include <cstdlib>
#include <unistd.h>

namespace ks
{
class MainComponentTestAccess
{
public:
    static juce::String latencyText (MainComponent& m) { return m.statusStrip.latencyLabel.getText(); }
};
} // namespace ks

namespace
{
// The screen started on a data folder of its own, with the settings file given (none: a first start);
// the milliseconds its status line names once the device runs, 0 when none shows.
double shownLatency (const juce::File& data)
{
    ks::MainComponent main ({ data, true });
    juce::String text;
    ks::bench::runLoopUntil ([&] {
        text = ks::MainComponentTestAccess::latencyText (main);
        return text.contains (" ms");
    }, 20000);
    return text.contains (" ms") ? text.upToFirstOccurrenceOf (" ms", false, false).getDoubleValue() : 0.0;
}
} // namespace

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ks-bench-firststart-" + juce::String ((int) ::getpid()));
    folder.createDirectory();
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    ks::test::OwnJackServer server (2, 2);
    if (! server.running())
    {
        std::fprintf (stderr, "no JACK server\n");
        return 1;
    }

    double first = 0.0, byHand = 0.0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        first = shownLatency (folder.getChildFile ("first"));

        // The same server chosen in the settings: its device state saved as the dialog saves it.
        const auto data = folder.getChildFile ("chosen");
        data.createDirectory();
        juce::PropertiesFile::Options options;
        options.applicationName = "Kestrolin";
        options.filenameSuffix = ".settings";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (data.getChildFile ("Kestrolin.settings"), options);
        settings.setValue ("audioDevice", ks::test::jackDeviceSetup ("1", "11").get());
        settings.saveIfNeeded();
        byHand = shownLatency (data);
    }
    folder.deleteRecursively();

    if (first <= 0.0 || byHand <= 0.0)
    {
        std::fprintf (stderr, "no latency shown (first start %.1f, by hand %.1f)\n", first, byHand);
        return 1;
    }
    ks::bench::figure ("first_start_latency_ms", first, "ms");
    ks::bench::ratio ("first_start_latency_vs_jack_by_hand", first, byHand);
    return 0;
}
