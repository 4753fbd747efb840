// The size of the dump the real executable writes when a plug-in crashes in the audio thread: a session
// with KsGain and KsCrashProcess, played on a JACK dummy server of the benchmark's own.

#include "documents/Project.h"
#include "support/AppProcess.h"
#include "support/Report.h"
#include "support/Screens.h"
#include "support/TestPlugins.h"

#include <csignal>
#include <cstdio>

namespace
{
// The dump's size in KiB, or -1 when the run did not crash with a dump beside its log.
double crashDumpKb (const juce::File& home)
{
    if (! ks::test::AppProcess::haveDisplay())
        return -1.0;
    const auto vst3 = home.getChildFile (".vst3");
    vst3.createDirectory();
    for (const auto* name : { "KsGain", "KsCrashProcess" })
        if (! ks::test::testBundle (name).createSymbolicLink (vst3.getChildFile (juce::String (name) + ".vst3"), true))
            return -1.0;
    const auto data = home.getChildFile (".config/Velkaron/Kestrolin");
    data.createDirectory();
    if (! ks::bench::writeJackSettings (data))
        return -1.0;
    ks::Project session;
    session.slots[0] = { true, ks::test::describeTestPlugin ("KsGain"), {}, false };
    session.slots[1] = { true, ks::test::describeTestPlugin ("KsCrashProcess"), {}, false };
    if (! session.writeToFile (data.getChildFile ("session.kestrolin")))
        return -1.0;

    ks::test::AppProcess app (home);
    if (! app.start())
        return -1.0;
    if (! app.waitForExit (180000).has_value())
    {
        app.sendSignal (SIGKILL);
        app.waitForExit();
        return -1.0;
    }
    const auto dump = app.logFolder().getChildFile ("Kestrolin-crash.dmp");
    if (! dump.existsAsFile())
    {
        std::fprintf (stderr, "no dump; the log:\n%s\n", app.logText().toRawUTF8());
        return -1.0;
    }
    return (double) dump.getSize() / 1024.0;
}
} // namespace

int main()
{
    const ks::test::OwnJackServer jack (2, 2);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::createTempFile ("ks-bench-crashdump");
    home.createDirectory();
    const auto kb = crashDumpKb (home);
    home.deleteRecursively();
    if (kb >= 0.0)
        ks::bench::figure ("crash_dump_kb", kb, "kb");
    else
        std::printf ("crash_dump_kb: not measured (needs a display and a JACK server of its own)\n");
    return 0;
}
