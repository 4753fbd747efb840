// The real executable on a display of its own and the tests' JACK server, its message thread hung in a
// plug-in that never returns from prepareToPlay: SIGTERM and SIGINT still end it, and the next start
// names the plug-in and holds it back.

#include <gtest/gtest.h>
#include <csignal>

#include "documents/Project.h"
#include "support/AppScreen.h"
#include "support/TestPlugins.h"

namespace
{
struct QuitApp : ::testing::Test, ks::test::AppScreen
{
    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (ks::test::AppProcess::executable().existsAsFile());
        const auto vst3 = home / ".vst3";
        vst3.createDirectory();
        ASSERT_TRUE (ks::test::testBundle ("KsStall").createSymbolicLink (vst3.getChildFile ("KsStall.vst3"), true));
    }

    void TearDown() override
    {
        if (app != nullptr && app->pid() > 0)
            app->sendSignal (SIGKILL);
        app.reset();
    }

    juce::File data() const { return home / ".config/Velkaron/Kestrolin"; }
};
} // namespace

TEST_F (QuitApp, ASignalEndsTheProcessWhileAPluginHangsAndTheNextStartHoldsItBack)
{
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal);
        data().createDirectory();
        ks::Project session;
        session.slots[0] = { true, ks::test::describeTestPlugin ("KsStall"), {}, false };
        ASSERT_TRUE (session.writeToFile (data().getChildFile ("session.kestrolin")));

        environment = { "KS_STALL_IN=prepareToPlay" };
        ASSERT_TRUE (start (1.25)) << (app != nullptr ? app->logText() : juce::String());

        // The window answers the window manager's pings, so that a desktop can offer to end it when it hangs.
        const auto protocols = ks::test::runTool ({ "xprop", "-id", window, "WM_PROTOCOLS" });
        ASSERT_TRUE (protocols.has_value());
        EXPECT_TRUE (protocols->contains ("_NET_WM_PING")) << *protocols;
        EXPECT_TRUE (protocols->contains ("WM_DELETE_WINDOW")) << *protocols;

        const auto loading = app->logFolder().getChildFile ("loading");
        for (int i = 0; i < 1200 && ! loading.loadFileAsString().contains ("KsStall"); ++i)
            juce::Thread::sleep (50);
        ASSERT_TRUE (loading.loadFileAsString().contains ("KsStall")) << app->logText();

        app->sendSignal (signal);
        const auto status = app->waitForExit (30000);
        ASSERT_TRUE (status.has_value()) << "still running after the signal";
        EXPECT_EQ (*status, 128 + signal);
        EXPECT_TRUE (app->logText().contains ("Quit by signal " + juce::String (signal) + " not answered in time: ending now"))
            << app->logText();

        environment.clear();
        ASSERT_TRUE (start (1.25));
        EXPECT_TRUE (app->waitForLogLine ("Slot 1: not loading KsStall (last run ended while loading it)", 30000).isNotEmpty())
            << app->logText();
        EXPECT_TRUE (app->logText().contains ("Last run ended unexpectedly while loading Kestrolin Tests: KsStall"))
            << app->logText();
        EXPECT_EQ (quit(), std::optional<int> (0));
    }
}
