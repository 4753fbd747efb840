// The real executable whose message thread hangs in a plug-in (KsStall never returns from prepareToPlay
// while the session restores it): from SIGTERM to the end of the process.

#include "documents/Project.h"
#include "support/AppProcess.h"
#include "support/Report.h"
#include "support/TestPlugins.h"

#include <csignal>
#include <cstdio>

namespace
{
double quitWithStalledPlugin (const juce::File& home)
{
    if (! ks::test::AppProcess::haveDisplay())
        return -1.0;
    const auto vst3 = home.getChildFile (".vst3");
    vst3.createDirectory();
    if (! ks::test::testBundle ("KsStall").createSymbolicLink (vst3.getChildFile ("KsStall.vst3"), true))
        return -1.0;
    const auto data = home.getChildFile (".config/Velkaron/Kestrolin");
    data.createDirectory();
    ks::Project session;
    session.slots[0] = { true, ks::test::describeTestPlugin ("KsStall"), {}, false };
    if (! session.writeToFile (data.getChildFile ("session.kestrolin")))
        return -1.0;

    ks::test::AppProcess app (home);
    app.environment = { "KS_STALL_IN=prepareToPlay" };
    if (! app.start())
        return -1.0;
    const auto loading = app.logFolder().getChildFile ("loading");
    for (int i = 0; i < 1200 && ! loading.loadFileAsString().contains ("KsStall"); ++i)
        juce::Thread::sleep (50);
    if (! loading.loadFileAsString().contains ("KsStall"))
        return -1.0;
    juce::Thread::sleep (500);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    app.sendSignal (SIGTERM);
    const auto status = app.waitForExit (30000);
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    if (! status.has_value())
    {
        app.sendSignal (SIGKILL);
        app.waitForExit();
        return 30000.0;
    }
    return ms;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::createTempFile ("ks-bench-quit");
    home.createDirectory();
    const auto ms = quitWithStalledPlugin (home);
    home.deleteRecursively();
    if (ms >= 0.0)
        ks::bench::figure ("quit_with_stalled_plugin_ms", ms, "ms");
    else
        std::printf ("quit_with_stalled_plugin_ms: not measured (no display, or the plug-in did not load)\n");
    return 0;
}
