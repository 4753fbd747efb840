// The plug-in scan on the test bundle family: a first scan per healthy bundle (child start to result
// parsed), and a second start with nothing changed for the whole family.

#include "hosting/PluginCatalog.h"
#include "support/Report.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>

namespace
{
const juce::StringArray healthy { "KsGain",     "KsMono",     "KsMonoToStereo", "KsEightChannel", "KsLatency",
                                  "KsPrograms", "KsManyPrograms", "KsThrowProcess", "KsNaN",      "KsThrowing",
                                  "KsSynth",    "KsSdkMulti" };
const juce::StringArray misbehaving { "KsCrash", "KsHang" };

// The application itself when it is built, else the test host: both run the same scan child.
juce::File childProgram()
{
    const juce::File plugins (KS_TEST_PLUGIN_DIR);
    const auto app = plugins.getSiblingFile ("Kestrolin");
    if (app.existsAsFile())
        return app;
    return plugins.getParentDirectory().getChildFile ("tests/plugins/ks_test_host");
}

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ks-bench-scan", "");
    const auto folder = temp.getChildFile ("vst3");
    folder.createDirectory();
    for (const auto& name : healthy)
        juce::File (KS_TEST_PLUGIN_DIR).getChildFile (name + ".vst3").createSymbolicLink (folder.getChildFile (name + ".vst3"), true);
    std::fprintf (stderr, "scan child: %s\n", childProgram().getFullPathName().toRawUTF8());

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    const auto listFile = temp.getChildFile ("data/plugins.xml");

    // First scan: each healthy bundle in its own child, timed from the start of the child to the
    // parsed result; the best of three rounds per bundle.
    {
        ks::PluginCatalog catalog (formats, listFile);
        catalog.childExecutable = childProgram();
        double total = 0.0;
        for (const auto& name : healthy)
        {
            double best = 1e9;
            for (int round = 0; round < 3; ++round)
            {
                std::vector<juce::PluginDescription> found;
                bool ok = false;
                const auto s = ks::bench::secondsOf ([&] {
                    ok = catalog.scanInChildProcess (folder.getChildFile (name + ".vst3").getFullPathName(), found);
                });
                if (! ok || found.empty())
                    std::fprintf (stderr, "%s: scan failed\n", name.toRawUTF8());
                best = std::min (best, s);
            }
            total += best;
        }
        ks::bench::figure ("scan_first_per_bundle", 1000.0 * total / healthy.size(), "ms");
    }

    // The whole family, the misbehaving bundles included, scanned once (a short time limit for the
    // hanging one), then a second start with nothing changed.
    for (const auto& name : misbehaving)
        juce::File (KS_TEST_PLUGIN_DIR).getChildFile (name + ".vst3").createSymbolicLink (folder.getChildFile (name + ".vst3"), true);
    {
        ks::PluginCatalog catalog (formats, listFile);
        catalog.folders = { folder };
        catalog.childExecutable = childProgram();
        catalog.childTimeoutMs = 2000;
        int changes = 0;
        catalog.onChange.add ([&] { ++changes; });
        catalog.startScan (false);
        if (! runUntil ([&] { return changes == 2; }, 60000))
            std::fprintf (stderr, "first scan did not finish\n");
    }
    {
        double best = 1e9;
        for (int round = 0; round < 5; ++round)
        {
            const auto s = ks::bench::secondsOf ([&] {
                ks::PluginCatalog catalog (formats, listFile);
                catalog.folders = { folder };
                catalog.childExecutable = childProgram();
                int changes = 0;
                catalog.onChange.add ([&] { ++changes; });
                catalog.startScan (false);
                runUntil ([&] { return changes == 2; }, 60000);
                if (catalog.getBundles().size() != static_cast<size_t> (healthy.size() + misbehaving.size()))
                    std::fprintf (stderr, "unexpected bundle count %d\n", (int) catalog.getBundles().size());
            });
            best = std::min (best, s);
        }
        ks::bench::figure ("scan_unchanged", 1000.0 * best, "ms");
    }

    temp.deleteRecursively();
    return 0;
}
