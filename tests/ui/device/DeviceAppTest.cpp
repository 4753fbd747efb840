// The routing, settings and help buttons of the real executable under Xvfb and openbox, on a JACK
// server of the test's own with three inputs and one output: the menus seen in screenshots at zoom 1.25
// and 2.0 and chosen with the keyboard, the manual opened through a stand-in for xdg-open.

#include <gtest/gtest.h>
#include <csignal>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Updater.h"
#include "support/AppScreen.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "ui/look/Palette.h"

namespace
{
struct DeviceApp : ::testing::TestWithParam<double>, ks::test::AppScreen
{
    std::unique_ptr<ks::test::OwnJackServer> server;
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
        // xdg-open is a script that notes what it was asked to open.
        const auto bin = home.get().getChildFile ("bin");
        bin.createDirectory();
        calls = home.get().getChildFile ("opened.txt");
        bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\necho \"$@\" >> '" + calls.getFullPathName() + "'\nexit 0\n",
                                                       false, false, "\n");
        bin.getChildFile ("xdg-open").setExecutePermission (true);

        environment = { "JACK_DEFAULT_SERVER=" + server->name, "PATH=" + bin.getFullPathName() + ":/usr/bin:/bin" };
        ASSERT_TRUE (AppScreen::start (zoomToUse, [] (juce::PropertiesFile& s) {
            s.setValue ("updateAuto", false);
            // The server has one output.
            auto device = s.getXmlValue ("audioDevice");
            device->setAttribute ("audioDeviceOutChans", "1");
            s.setValue ("audioDevice", device.get());
        }));
    }

    void key (const juce::String& keys) { AppScreen::key (keys, 80); }

    // Menus open inside the window: one counts as open once the probe point under its button shows it.
    // The picture with it open is kept under the name.
    void openMenu (double x, double y, double probeX, double probeY, const juce::String& what)
    {
        ASSERT_TRUE (clickUntilChanged (x, y, probeX, probeY)) << what;
        shot (name (what));
    }

    // The settings dialog's cream body with the olive segment of its buffer size (the screen behind is cream
    // there too).
    bool dialogShown (const juce::Image& image) const
    {
        return at (image, 170 + 300, 26 + 420) == ks::Palette::cream && at (image, 534, 290) == ks::Palette::olive;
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
        return ks::test::runMessageLoopUntil ([&] { return deviceLine().contains (text); }, 30000);
    }
};
} // namespace

TEST_P (DeviceApp, RoutingSettingsAndHelpFromTheirButtons)
{
    ASSERT_NO_FATAL_FAILURE (start (GetParam()));
    ASSERT_TRUE (waitForDeviceLine ("system / JACK, 48000 Hz, 256 samples, 1 in / 1 out")) << deviceLine();
    // The reference picture: the screen once drawn, which on a loaded machine comes after the device line.
    const auto main = ready (name ("main"));

    // The input menu: three channels as mono items, one pair. Down past the header to "Input 1+2".
    ASSERT_NO_FATAL_FAILURE (openMenu (640, 244, 700, 330, "input-menu"));
    key ("Down Down Down Down Return");
    EXPECT_TRUE (waitForDeviceLine ("2 in / 1 out")) << deviceLine();
    auto image = shotWhen (name ("input-stereo"), [&] (const juce::Image& i) { return at (i, 700, 330) == at (main, 700, 330); });
    ASSERT_EQ (at (image, 700, 330), at (main, 700, 330)) << "the input menu closed";

    // The output menu has no pairs with one channel.
    ASSERT_NO_FATAL_FAILURE (openMenu (870, 244, 890, 300, "output-menu"));
    key ("Escape");
    image = shotWhen (name ("output-menu-closed"), [&] (const juce::Image& i) { return at (i, 890, 300) == at (main, 890, 300); });
    ASSERT_EQ (at (image, 890, 300), at (main, 890, 300)) << "the output menu closed";

    // The gear's menu, then its first item: the settings dialog on its audio page.
    ASSERT_NO_FATAL_FAILURE (openMenu (881, 26, 750, 140, "settings-menu"));
    key ("Down Return");
    image = shotWhen (name ("audio-settings"), [&] (const juce::Image& i) { return dialogShown (i); });
    ASSERT_TRUE (dialogShown (image)) << "the settings dialog";
    // Escape closes it once it has the keyboard focus, which on a busy machine comes a moment after it shows:
    // pressed again only while the dialog still shows.
    for (int attempt = 0; attempt < 6 && dialogShown (image); ++attempt)
    {
        key ("Escape");
        image = shotWhen (name ("audio-settings-closed"), [&] (const juce::Image& i) { return ! dialogShown (i); }, 10000);
    }
    ASSERT_FALSE (dialogShown (image)) << "the settings dialog closed";

    // "?" writes the manual into the run's private folder and hands it to xdg-open.
    click (841, 26);
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return calls.loadFileAsString().endsWith ("\n"); }, 30000));  // the line whole
    const auto opened = calls.loadFileAsString().trim();
    EXPECT_TRUE (opened.endsWith ("/Kestrolin-v" + ks::shortVersionText() + "-Manual.pdf")) << opened;
    EXPECT_TRUE (juce::File (opened).existsAsFile()) << opened;
}

INSTANTIATE_TEST_SUITE_P (Zooms, DeviceApp, ::testing::Values (1.25, 2.0),
                          [] (const auto& info) { return info.param < 1.5 ? std::string ("Zoom125") : std::string ("Zoom200"); });
