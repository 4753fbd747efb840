// The routing, settings and help buttons of the real executable under Xvfb and openbox, on a JACK
// server of the test's own with three inputs and one output: the menus seen in screenshots at zoom 1.25
// and 2.0 and chosen with the keyboard, the manual opened through a stand-in for xdg-open.

#include <gtest/gtest.h>
#include <csignal>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Updater.h"
#include "support/AppProcess.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"

namespace
{
struct DeviceApp : ::testing::TestWithParam<double>
{
    ks::test::TempFolder home;
    std::unique_ptr<ks::test::OwnJackServer> server;
    std::unique_ptr<ks::test::AppProcess> app;
    juce::String window;
    double zoom = 1.25;
    juce::File calls;

    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("KS_TEST_OWN_DISPLAY", {}).isEmpty() || ! ks::test::AppProcess::haveDisplay())
            GTEST_SKIP() << "runs on a display of its own (ctest runs it so)";
        server = std::make_unique<ks::test::OwnJackServer> (3, 1);
        if (! server->running() && server->tableFull())
            GTEST_SKIP() << "JACK's table of servers is full on this machine";
        ASSERT_TRUE (server->running());
    }

    void TearDown() override
    {
        if (app != nullptr)
        {
            app->sendSignal (SIGTERM);
            EXPECT_EQ (app->waitForExit(), std::optional<int> (0));
        }
        app.reset();
        server.reset();
    }

    void start (double zoomToUse)
    {
        zoom = zoomToUse;
        const auto settingsFile = home.get().getChildFile (".config/Velkaron/Kestrolin/Kestrolin.settings");
        settingsFile.getParentDirectory().createDirectory();
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (settingsFile, o);
        settings.setValue ("windowSize", zoom / 1.25);
        settings.setValue ("updateAuto", false);
        juce::XmlElement device ("DEVICESETUP");
        device.setAttribute ("deviceType", "JACK");
        device.setAttribute ("audioOutputDeviceName", "system");
        device.setAttribute ("audioInputDeviceName", "system");
        device.setAttribute ("audioDeviceRate", 48000);
        device.setAttribute ("audioDeviceBufferSize", 256);
        device.setAttribute ("audioDeviceInChans", "1");
        device.setAttribute ("audioDeviceOutChans", "1");
        settings.setValue ("audioDevice", &device);
        settings.saveIfNeeded();

        // xdg-open is a script that notes what it was asked to open.
        const auto bin = home.get().getChildFile ("bin");
        bin.createDirectory();
        calls = home.get().getChildFile ("opened.txt");
        bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\necho \"$@\" >> '" + calls.getFullPathName() + "'\nexit 0\n",
                                                       false, false, "\n");
        bin.getChildFile ("xdg-open").setExecutePermission (true);

        app = std::make_unique<ks::test::AppProcess> (home.get());
        app->environment.add ("JACK_DEFAULT_SERVER=" + server->name);
        app->environment.add ("PATH=" + bin.getFullPathName() + ":/usr/bin:/bin");
        ASSERT_TRUE (app->start());
        ASSERT_TRUE (app->waitForLogLine ("Window: saved ", 40000).isNotEmpty());
        juce::Thread::sleep (500);
        window = app->windowId();
        ASSERT_TRUE (window.isNotEmpty());
    }

    juce::String px (double design) const { return juce::String ((int) std::lround (design * zoom)); }

    void click (double x, double y)
    {
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (x), px (y), "click", "1" });
        juce::Thread::sleep (500);
    }

    void key (const juce::String& keys)
    {
        juce::StringArray command { "xdotool", "key", "--delay", "80" };
        command.addTokens (keys, " ", "");
        ks::test::runTool (command);
        juce::Thread::sleep (300);
    }

    juce::Image shot (const juce::String& name)
    {
        const auto file = juce::File (KS_BINARY_DIR).getChildFile ("screens").getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (ks::test::runTool ({ "xwininfo", "-id", window }).value_or ("").contains ("IsViewable"))
                break;
            juce::Thread::sleep (50);
        }
        juce::ChildProcess import;
        if (import.start ({ "timeout", "20", "import", "-window", window, file.getFullPathName() }))
            import.readAllProcessOutput();
        return juce::ImageFileFormat::loadFrom (file);
    }

    juce::String name (const juce::String& what) const
    {
        return "device-" + juce::String (juce::roundToInt (zoom * 100)) + "-" + what;
    }

    juce::String deviceLine() const
    {
        juce::String last;
        for (const auto& line : app->logLines())
            if (line.contains ("Audio device: "))
                last = line.fromFirstOccurrenceOf ("Audio device: ", false, false);
        return last;
    }

    bool waitForDeviceLine (const juce::String& text)
    {
        return ks::test::runMessageLoopUntil ([&] { return deviceLine().contains (text); }, 15000);
    }
};
} // namespace

TEST_P (DeviceApp, RoutingSettingsAndHelpFromTheirButtons)
{
    ASSERT_NO_FATAL_FAILURE (start (GetParam()));
    ASSERT_TRUE (waitForDeviceLine ("system / JACK, 48000 Hz, 256 samples, 1 in / 1 out")) << deviceLine();
    shot (name ("main"));

    // The input menu: three channels as mono items, one pair. Down past the header to "Input 1+2".
    click (640, 244);
    shot (name ("input-menu"));
    key ("Down Down Down Down Return");
    EXPECT_TRUE (waitForDeviceLine ("2 in / 1 out")) << deviceLine();
    shot (name ("input-stereo"));

    // The output menu has no pairs with one channel.
    click (870, 244);
    shot (name ("output-menu"));
    key ("Escape");

    // The gear's menu, then its first item: the settings dialog on its audio page.
    click (881, 26);
    shot (name ("settings-menu"));
    key ("Down Return");
    juce::Thread::sleep (500);
    shot (name ("audio-settings"));
    key ("Escape");

    // "?" writes the manual into the run's private folder and hands it to xdg-open.
    click (841, 26);
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return calls.existsAsFile(); }, 10000));
    const auto opened = calls.loadFileAsString().trim();
    EXPECT_TRUE (opened.endsWith ("/Kestrolin-v" + ks::shortVersionText() + "-Manual.pdf")) << opened;
    EXPECT_TRUE (juce::File (opened).existsAsFile()) << opened;
}

INSTANTIATE_TEST_SUITE_P (Zooms, DeviceApp, ::testing::Values (1.25, 2.0),
                          [] (const auto& info) { return info.param < 1.5 ? std::string ("Zoom125") : std::string ("Zoom200"); });
