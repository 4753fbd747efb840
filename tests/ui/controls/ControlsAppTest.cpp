// The main screen's controls on the real executable under Xvfb, openbox and the tests' JACK server: the
// play button's tip with its key cap and none once tips are off, the count-in and tempo panels at their
// places, the tuner from T and from its button over a paused song with the instrument heard dry, a window
// closed while the update check stalls, and the problem report's files and mail handed to xdg-open.
// Screenshots at zoom 1.25 and 2.0 go to build/screens/controls-*.png.

#include <gtest/gtest.h>
#include <csignal>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BeatSignals.h"
#include "support/AppScreen.h"
#include "support/JackPeer.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
// The 5-minute 120 BPM drum song as an MP3, made once: the WAV checked with soxi, encoded by lame.
juce::File songFile()
{
    static const juce::File file = [] {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("ks-controls-app-" + juce::String ((int) ::getpid()));
        folder.createDirectory();
        return ks::test::AppScreen::writeGrooveMp3 (folder.getChildFile ("Five Minutes.mp3"), 300.0);
    }();
    return file;
}

using namespace ks::Palette;

bool near (juce::uint32 a, juce::uint32 b, int tolerance = 12)
{
    const juce::Colour x (a), y (b);
    return std::abs (x.getRed() - y.getRed()) <= tolerance && std::abs (x.getGreen() - y.getGreen()) <= tolerance
        && std::abs (x.getBlue() - y.getBlue()) <= tolerance;
}

struct ControlsApp : ::testing::Test, ks::test::AppScreen
{
    static void TearDownTestSuite() { songFile().getParentDirectory().deleteRecursively(); }

    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (songFile().existsAsFile());
    }

    // Starts with the song in the recent list and no automatic update check.
    void start (double zoomToUse, const juce::String& updateUrl = {})
    {
        // Each start begins without a last session: a restored song would load again beside the one the
        // test loads.
        settingsFile().getSiblingFile ("session.kestrolin").deleteFile();
        environment.clear();
        if (updateUrl.isNotEmpty())
            environment.add ("KESTROLIN_UPDATE_URL=" + updateUrl);
        ASSERT_TRUE (AppScreen::start (zoomToUse, [] (juce::PropertiesFile& s) {
            s.setValue ("recentFiles", songFile().getFullPathName());
            s.setValue ("updateAuto", false);
        }));
    }

    void quit() { EXPECT_EQ (AppScreen::quit(), std::optional<int> (0)); }

    void moveTo (double x, double y) { ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (x), px (y) }); }
    void click (double x, double y) { AppScreen::click (x, y); }

    void key (const juce::String& keys)
    {
        focus();
        AppScreen::key (keys, 80);
    }

    // Pixels of the colour in a design rectangle.
    int count (const juce::Image& image, juce::Rectangle<double> area, juce::uint32 argb, int tolerance = 0) const
    {
        int n = 0;
        const auto a = (area * zoom).toNearestInt();
        for (int y = a.getY(); y < a.getBottom(); ++y)
            for (int x = a.getX(); x < a.getRight(); ++x)
                n += near (image.getPixelAt (x, y).getARGB(), argb, tolerance) ? 1 : 0;
        return n;
    }

    // A panel at its bounds: just inside each edge it is the panel's card, just outside the screen as
    // it was before.
    void expectPanelAt (const juce::Image& image, const juce::Image& before, juce::Rectangle<int> b, const char* what)
    {
        const auto cx = b.getCentreX(), cy = b.getCentreY();
        const std::pair<double, double> inside[] = { { b.getX() + 3, cy }, { b.getRight() - 4, cy }, { cx, b.getY() + 3 },
                                                     { cx, b.getBottom() - 4 } };
        for (const auto& [x, y] : inside)
            EXPECT_TRUE (near (at (image, x, y), inkDeep)) << what << " inside at " << x << ", " << y << ": "
                                                          << juce::String::toHexString (at (image, x, y));
        const std::pair<double, double> outside[] = { { b.getX() - 4, cy }, { b.getRight() + 3, cy }, { cx, b.getY() - 4 },
                                                      { cx, b.getBottom() + 3 } };
        for (const auto& [x, y] : outside)
            if (y < 552 && x < 920)
            {
                EXPECT_EQ (at (image, x, y), at (before, x, y)) << what << " outside at " << x << ", " << y;
            }
    }

    // The tip box under the pointer: the box's deep ink and a key cap's paper face in the area below it.
    bool tipShown (const juce::Image& image, double x, double y) const
    {
        const juce::Rectangle<double> area (x - 20, y + 4, 260, 40);
        return count (image, area, paper) > 20 && count (image, area, inkDeep, 4) > 400;
    }

    // The TUNER button in the input card's title row: the first run of pixels off the card's colour, at
    // least 60 wide, in a row through its face above its label. Found while the tuner is closed.
    std::optional<juce::Point<double>> findTunerButton (const juce::Image& image) const
    {
        const auto header = at (image, 200, 235);
        int first = -1;
        for (int x = (int) (300 * zoom); x < (int) (690 * zoom); ++x)
        {
            const bool off = ! near (image.getPixelAt (x, (int) std::lround (235 * zoom)).getARGB(), header, 2);
            if (off && first < 0)
                first = x;
            if (! off && first >= 0)
            {
                if ((x - first) / zoom >= 60)
                    return juce::Point<double> ((first + x) * 0.5 / zoom, 244.0);
                first = -1;
            }
        }
        return std::nullopt;
    }

    // The tuner panel (240, 128, 440, 296) over the screen.
    bool tunerShown (const juce::Image& image) const { return near (at (image, 260, 300), inkDeep); }

    // The click switch beside the count-in, enabled once the song's analysis has found its grid.
    bool gridFound (const juce::Image& image) const { return at (image, 818, 184) == chip; }

    void loadTheSong (const juce::String& tag)
    {
        // The song button's menu opens over the drop area below it: the recent song, then its load.
        ASSERT_TRUE (openSongMenu());
        key ("Down Down Return");
        ASSERT_TRUE (app->waitForLogLine ("Loading song: ", 60000).isNotEmpty()) << app->logText();
        ASSERT_TRUE (app->waitForLogLine ("Song loaded: 300.0 s", 60000).isNotEmpty()) << app->logText();
        // The tempo chip shows the tempo once the analysis is done, and the click switch is enabled.
        const auto image = shotWhen ("controls-" + tag + "-analysed", [&] (const juce::Image& i) { return gridFound (i); }, 120000);
        ASSERT_TRUE (gridFound (image)) << "the song's grid";
    }

    // Whether the tempo panel (466, 214, 420, 238) or the count-in panel (454, 214, 432, 318) shows: probed
    // just inside its left edge, on the input card's paper (its top edge lies over the dark gap between the
    // cards, which looks the same with the panel or without it).
    static constexpr double tempoX = 466 + 3, tempoY = 214 + 119, countInX = 454 + 3, countInY = 214 + 159;
    bool tempoShown (const juce::Image& image) const { return near (at (image, tempoX, tempoY), inkDeep); }
    bool countInShown (const juce::Image& image) const { return near (at (image, countInX, countInY), inkDeep); }
    // The play button lit.
    static constexpr double playX = 78, playY = 185;
};
} // namespace

TEST_F (ControlsApp, TipsPanelsAndTheTunerFromTheirControls)
{
    for (const double z : { 1.25, 2.0 })
    {
        SCOPED_TRACE (z);
        const auto tag = juce::String ((int) (z * 100));
        ASSERT_NO_FATAL_FAILURE (start (z));
        ks::test::JackPeer peer ("ks-controls-peer");
        ASSERT_TRUE (peer.open());
        ASSERT_TRUE (peer.connect());
        ASSERT_NO_FATAL_FAILURE (loadTheSong (tag));

        // Hovering play past the tip delay shows its box with the key cap under the pointer.
        moveTo (400, 500);
        const auto plain = shotWhen ("controls-" + tag + "-plain", [&] (const juce::Image& i) { return ! tipShown (i, 91, 194); });
        moveTo (91, 194);
        const auto hovered = juce::Time::getMillisecondCounter();
        auto image = shotWhen ("controls-" + tag + "-tip", [&] (const juce::Image& i) { return tipShown (i, 91, 194); });
        const auto tipTook = (int) (juce::Time::getMillisecondCounter() - hovered);
        EXPECT_TRUE (tipShown (image, 91, 194));
        EXPECT_FALSE (tipShown (plain, 91, 194));

        // Play, then the tuner from T: the song stops, the instrument is heard dry, TUNER is lit.
        click (91, 194);
        EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return peer.rms() > 0.01; })) << "the song plays";
        moveTo (400, 500);
        key ("t");
        ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 60000).isNotEmpty());
        EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return peer.rms() < 1e-4; })) << "the song stopped";
        image = shotWhen ("controls-" + tag + "-tuner-open", [&] (const juce::Image& i) { return tunerShown (i); });
        ASSERT_TRUE (tunerShown (image));
        peer.hz = 110.0;
        EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return peer.toneLevel() > 0.2; })) << "the sine heard dry";
        // Unless the tuner's MUTE is on (its switch at the panel's top right).
        click (240 + 407, 128 + 20);
        const auto firstPress = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return peer.toneLevel() < 1e-4; })) << "muted in the tuner";
        shot ("controls-" + tag + "-tuner-muted");
        // Away and back, and past the double-click time, so that the second press is no double click of the first.
        moveTo (240 + 300, 128 + 150);
        while (juce::Time::getMillisecondCounter() - firstPress < 600)
            juce::Thread::sleep (20);
        click (240 + 407, 128 + 20);
        EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return peer.toneLevel() > 0.2; })) << "heard again";
        shot ("controls-" + tag + "-tuner-unmuted");
        image = shotWhen ("controls-" + tag + "-tuner", [&] (const juce::Image& i) { return tunerShown (i); });
        EXPECT_TRUE (tunerShown (image));

        // A click on the tempo chip beside the tuner closes it; the next one opens the tempo panel.
        click (714, 194);
        image = shotWhen ("controls-" + tag + "-tuner-closed", [&] (const juce::Image& i) { return ! tunerShown (i); });
        ASSERT_FALSE (tunerShown (image)) << app->logText();
        const auto tuner = findTunerButton (image);
        ASSERT_TRUE (tuner.has_value());
        const auto tunerFace = at (image, tuner->x, 235);
        const auto before = shot ("controls-" + tag + "-before-panels");
        click (714, 194);
        image = shotWhen ("controls-" + tag + "-tempo", [&] (const juce::Image& i) { return tempoShown (i); });
        expectPanelAt (image, before, { 466, 214, 420, 238 }, "tempo");

        // The count-in gear: the panel under it, with the grid the song's analysis found.
        click (300, 100);
        image = shotWhen ("controls-" + tag + "-tempo-closed", [&] (const juce::Image& i) { return at (i, tempoX, tempoY) == at (before, tempoX, tempoY); });
        ASSERT_EQ (at (image, tempoX, tempoY), at (before, tempoX, tempoY)) << "the tempo panel closed";
        click (869, 194);
        image = shotWhen ("controls-" + tag + "-countin", [&] (const juce::Image& i) { return countInShown (i); });
        expectPanelAt (image, before, { 454, 214, 432, 318 }, "count-in");

        // The play key still works beside the open panel: play lights up (the count-in bar runs first).
        const auto stopped = shot ("controls-" + tag + "-countin-stopped");
        key ("space");
        const auto playing = shotWhen ("controls-" + tag + "-countin-playing", [&] (const juce::Image& i) { return at (i, playX, playY) == teal; });
        key ("space");
        EXPECT_EQ (at (playing, playX, playY), teal);
        EXPECT_NE (at (stopped, playX, playY), teal);
        EXPECT_TRUE (countInShown (playing)) << "the panel stays open";
        image = shotWhen ("controls-" + tag + "-countin-paused", [&] (const juce::Image& i) { return at (i, playX, playY) != teal; });
        EXPECT_NE (at (image, playX, playY), teal) << "paused again";
        click (300, 100);
        image = shotWhen ("controls-" + tag + "-countin-closed", [&] (const juce::Image& i) { return at (i, countInX, countInY) == at (before, countInX, countInY); });
        ASSERT_EQ (at (image, countInX, countInY), at (before, countInX, countInY)) << "the count-in panel closed";

        // TUNER itself opens the tuner; a click beside the panel closes it.
        click (tuner->x, tuner->y);
        image = shotWhen ("controls-" + tag + "-tuner-button", [&] (const juce::Image& i) { return tunerShown (i); });
        EXPECT_TRUE (tunerShown (image));
        EXPECT_TRUE (app->logText().contains ("Tuner opened"));
        click (100, 500);
        image = shotWhen ("controls-" + tag + "-tuner-button-closed", [&] (const juce::Image& i) { return ! tunerShown (i); });
        EXPECT_FALSE (tunerShown (image));
        EXPECT_EQ (at (image, tuner->x, 235), tunerFace) << "TUNER is off again";

        // The tips button switches the tips off: no box over play any more, and the setting is written.
        click (801, 26);
        image = shotWhen ("controls-" + tag + "-tips-off", [&] (const juce::Image& i) { return at (i, 788, 18) != teal; });
        ASSERT_NE (at (image, 788, 18), teal) << "the tips button is off";
        moveTo (400, 500);
        moveTo (91, 194);
        // No tip through a hover well past the time the tip took to show before.
        const auto hoveredAgain = juce::Time::getMillisecondCounter();
        int shots = 0;
        do
        {
            image = shot ("controls-" + tag + "-no-tip");
            EXPECT_FALSE (tipShown (image, 91, 194)) << "after " << (juce::Time::getMillisecondCounter() - hoveredAgain) << " ms";
            ++shots;
        } while (shots < 3 || (int) (juce::Time::getMillisecondCounter() - hoveredAgain) < juce::jmax (1500, 2 * tipTook + 600));
        EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return ! settings()->getBoolValue ("tips", true); }));

        peer.hz = 0.0;
        quit();
        settings()->setValue ("tips", true);
    }
}

TEST_F (ControlsApp, AWindowClosedWhileTheUpdateCheckStallsEndsAtOnce)
{
    // A port of our own: the first free one from a high base.
    int port = 47310;
    std::unique_ptr<ks::test::LocalHttpServer> stalling;
    for (; port < 47400 && stalling == nullptr; ++port)
    {
        auto s = std::make_unique<ks::test::LocalHttpServer> (port);
        if (s->isListening())
            stalling = std::move (s);
    }
    ASSERT_NE (stalling, nullptr);
    --port;
    auto reply = ks::test::LocalHttpServer::text ("{}");
    reply.stallMs = 60000;
    stalling->setReply ("/shop/api/version.php", reply);

    ASSERT_NO_FATAL_FAILURE (start (1.25, "http://127.0.0.1:" + juce::String (port)));
    // No automatic check: the settings menu's "Check for updates" (after Audio, Controls, Size, Rescan
    // and the problem report) asks.
    ASSERT_TRUE (clickUntilChanged (881, 26, 750, 140)) << "the settings menu";
    shot ("controls-125-settings-menu");
    key ("Down Down Down Down Down Down Return");
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return stalling->requests().size() > 0; }, 30000));

    ks::test::runTool ({ "wmctrl", "-i", "-c", window });
    const auto closed = juce::Time::getMillisecondCounterHiRes();
    const auto code = app->waitForExit (2000);
    EXPECT_EQ (code, std::optional<int> (0));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closed, 2000.0);
    EXPECT_EQ (app->logLines().strings.getLast().substring (10), "Quit");
    if (! code.has_value())
        app->sendSignal (SIGKILL);
}

TEST_F (ControlsApp, TheProblemReportShowsItsFileAndMails)
{
    // xdg-open replaced by a script that notes its arguments.
    const auto bin = home / "bin";
    bin.createDirectory();
    const auto opened = home / "opened";
    bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.getFullPathName() + "'\n",
                                                  false, false, "\n");
    bin.getChildFile ("xdg-open").setExecutePermission (true);

    // SHOW FILE in the report the settings menu offers, SEND EMAIL in the one offered after a crash. The
    // dialogs stand at (230, 130, 460, 200 or 230): SEND EMAIL rightmost, SHOW FILE left of it.
    struct Case { bool crash; double x; int opens; };
    for (const auto& c : { Case { false, 530, 1 }, Case { true, 628, 2 } })
    {
        SCOPED_TRACE (c.crash ? "SEND EMAIL after a crash" : "SHOW FILE from the menu");
        opened.deleteFile();
        app.reset();
        if (c.crash)
        {
            // A run that ended without its markers removed: the next start offers the report.
            ks::test::AppProcess probe (home.get());
            probe.logFolder().createDirectory();
            probe.logFolder().getChildFile ("running").create();
        }

        zoom = 1.25;
        settingsFile().getParentDirectory().createDirectory();
        {
            auto s = settings();
            s->setValue ("updateAuto", false);
            s->saveIfNeeded();
        }
        app = std::make_unique<ks::test::AppProcess> (home.get());
        app->environment.add ("PATH=" + bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
        ASSERT_TRUE (app->start());
        ASSERT_TRUE (app->waitForLogLine ("Window: saved ", 60000).isNotEmpty());
        // As AppScreen::start: the window is made again while it is set up, its id counts once placed.
        juce::Thread::sleep (500);
        window = app->windowId();
        if (c.crash)
            ASSERT_TRUE (app->waitForLogLine ("Offering crash report", 60000).isNotEmpty());
        else
        {
            ASSERT_TRUE (clickUntilChanged (881, 26, 750, 140)) << "the settings menu";
            key ("Down Down Down Down Down Return");
            ASSERT_TRUE (app->waitForLogLine ("Problem report dialog", 60000).isNotEmpty());
        }
        // The dialog's cream body, with its buttons, drawn before one is clicked.
        const auto dialog = shotWhen (juce::String ("controls-125-report-") + (c.crash ? "crash" : "menu"),
                                      [&] (const juce::Image& i) { return at (i, 240, 200) == cream; });
        ASSERT_EQ (at (dialog, 240, 200), cream) << "the report dialog";
        EXPECT_FALSE (app->logText().contains ("Report written: "));
        click (c.x, 130 + (c.crash ? 230 : 200) - 48 + 15);
        ASSERT_TRUE (ks::test::runMessageLoopUntil (
            [&] { return juce::StringArray::fromLines (opened.loadFileAsString().trim()).size() == c.opens; }, 10000));
        const auto lines = juce::StringArray::fromLines (opened.loadFileAsString().trim());
        EXPECT_EQ (lines[0], app->logFolder().getFullPathName());
        if (c.opens > 1)
        {
            EXPECT_TRUE (lines[1].startsWith ("mailto:")) << lines[1];
        }
        EXPECT_TRUE (app->logText().contains ("Report written: "));
        quit();
    }
}
