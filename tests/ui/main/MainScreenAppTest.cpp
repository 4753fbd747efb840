// The main screen of the real executable under Xvfb, openbox and the tests' JACK server: a song chosen
// through the file menu and the chooser, played, stopped, looped and reloaded from the recent list, with
// the meters and the screen checked in screenshots at zoom 1.25 and 2.0.

#include <gtest/gtest.h>
#include <csignal>
#include <functional>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BeatSignals.h"
#include "support/AppScreen.h"
#include "support/JackPeer.h"
#include "support/MessageLoop.h"
#include "ui/look/Palette.h"

namespace
{
// The 5-minute 120 BPM drum song as an MP3, made once for all tests of this program.
juce::File songFile()
{
    static const juce::File file = [] {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("ks-main-app-" + juce::String ((int) ::getpid()));
        folder.createDirectory();
        return ks::test::AppScreen::writeGrooveMp3 (folder.getChildFile ("Groove Five.mp3"), 300.0);
    }();
    return file;
}

struct MainScreenApp : ::testing::Test, ks::test::AppScreen
{
    static void TearDownTestSuite() { songFile().getParentDirectory().deleteRecursively(); }

    void SetUp() override
    {
        // The pointer and the keyboard are the display's: another test's window would get in the way.
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (songFile().existsAsFile());
    }

    void start (double zoomToUse) { ASSERT_TRUE (AppScreen::start (zoomToUse)); }

    void quit() { EXPECT_EQ (AppScreen::quit(), std::optional<int> (0)); }
};

using namespace ks::Palette;
} // namespace

TEST_F (MainScreenApp, ASongChosenFromTheMenuPlaysStopsAndLoops)
{
    ASSERT_NO_FATAL_FAILURE (start (1.25));
    ks::test::JackPeer sine ("ks-main-sine", 0.5);
    ASSERT_TRUE (sine.open());
    ASSERT_TRUE (sine.connect ({}, false));

    // Without a sine the input meter is dark.
    auto image = shotWhen ("main-125-empty", [&] (const juce::Image& i) { return at (i, 10, 58) == windowBackground; });
    EXPECT_EQ (at (image, 10, 58), windowBackground);
    EXPECT_EQ (at (image, 600, 40), inkDeep);
    EXPECT_EQ (at (image, 500, 540), inkDeep);
    EXPECT_EQ (at (image, 700, 66), teal);
    EXPECT_EQ (at (image, 45, 450), chip);

    ASSERT_TRUE (chooseSong (songFile()));
    const auto loaded = app->waitForLogLine ("Song loaded: ");
    EXPECT_TRUE (loaded.contains ("Song loaded: 300.0 s, file 44100 Hz, ")) << loaded;
    EXPECT_TRUE (loaded.endsWith (" LUFS")) << loaded;
    EXPECT_TRUE (app->logText().contains ("Loading song: Groove Five.mp3"));

    // Past eight seconds of play: the bars before the playhead are teal, those after it khaki.
    sine.hz = 330.0;
    click (91, 194);
    const double playheadX = 34 + 852 * 8.0 / 300.0;  // at least 8 s in after the count-in bar
    image = shotWhen ("main-125-playing", [&] (const juce::Image& i) { return at (i, 45, 450) == teal && playhead (i) >= playheadX; },
                      120000);
    EXPECT_EQ (at (image, 45, 450), teal);
    EXPECT_GE (playhead (image), playheadX);
    EXPECT_TRUE (rowHas (image, 150, 36, playheadX - 4, teal));
    EXPECT_TRUE (rowHas (image, 150, 300, 880, khaki));
    EXPECT_FALSE (rowHas (image, 150, 300, 880, teal));

    // Stop returns to the start: nothing is teal any more.
    click (131, 194);
    image = shotWhen ("main-125-stopped", [&] (const juce::Image& i) { return ! rowHas (i, 150, 36, playheadX + 20, teal); });
    EXPECT_FALSE (rowHas (image, 150, 36, playheadX + 20, teal));

    // The loop button loops the fresh song whole: the loop edges stand at both ends of the view.
    const auto before = shot ("main-125-before-loop");
    click (171, 194);
    image = shotWhen ("main-125-loop", [&] (const juce::Image& i) { return at (i, 171, 186) != at (before, 171, 186); });
    EXPECT_NE (at (image, 171, 186), at (before, 171, 186));

    // A drag across the waveform makes a new loop there.
    ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (300), px (150), "mousedown", "1" });
    for (int x = 320; x <= 500; x += 20)
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (x), px (150) });
    ks::test::runTool ({ "xdotool", "mouseup", "1" });
    // The loop is shaded over the waveform between the drag's ends.
    const auto shaded = [&] (const juce::Image& i, double x0, double x1) {
        for (double x = x0; x <= x1; x += 1.0)
            if (at (i, x, 160) != at (before, x, 160))
                return true;
        return false;
    };
    image = shotWhen ("main-125-dragged", [&] (const juce::Image& i) { return shaded (i, 330, 470); });
    EXPECT_TRUE (shaded (image, 330, 470));

    sine.hz = 0.0;
    image = shotWhen ("main-125-quiet", [&] (const juce::Image& i) { return at (i, 45, 450) == chip; });
    EXPECT_EQ (at (image, 45, 450), chip);

    // The RECENT entry loads the song again.
    // The song button's menu opens over the waveform below it.
    ASSERT_TRUE (openSongMenu());
    key ("Down Down Return");
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return app->logText().indexOf ("Loading song: ") != app->logText().lastIndexOf ("Loading song: "); }, 60000));

    quit();
    const auto lines = app->logLines();
    EXPECT_EQ (lines.strings.getLast().substring (10), "Quit");
    EXPECT_FALSE (app->logFolder().getChildFile ("running").exists());
    EXPECT_FALSE (app->logFolder().getChildFile ("loading").exists());
    const auto settings = settingsFile().loadFileAsString();
    EXPECT_TRUE (settings.contains ("windowPos"));
    EXPECT_TRUE (settings.contains ("Groove Five.mp3"));  // the recent list
}

TEST_F (MainScreenApp, TheScreenAtZoomTwo)
{
    ASSERT_NO_FATAL_FAILURE (start (2.0));
    auto image = shotWhen ("main-200-empty", [&] (const juce::Image& i) { return at (i, 10, 58) == windowBackground; });
    EXPECT_EQ (image.getWidth(), 1840);
    EXPECT_EQ (image.getHeight(), 1104);
    EXPECT_EQ (at (image, 10, 58), windowBackground);
    EXPECT_EQ (at (image, 600, 40), inkDeep);
    EXPECT_EQ (at (image, 500, 540), inkDeep);
    EXPECT_EQ (at (image, 700, 66), teal);

    ASSERT_TRUE (chooseSong (songFile()));
    EXPECT_TRUE (app->waitForLogLine ("Song loaded: 300.0 s").isNotEmpty());
    image = shotWhen ("main-200-loaded", [&] (const juce::Image& i) { return rowHas (i, 150, 36, 880, khaki); });
    EXPECT_TRUE (rowHas (image, 150, 36, 880, khaki));

    // Closing the window by the window manager ends the run in order.
    ks::test::runTool ({ "wmctrl", "-i", "-c", window });
    std::optional<int> exitCode;
    for (int attempt = 0; attempt < 60 && ! exitCode.has_value(); ++attempt)
    {
        exitCode = app->waitForExit (1000);
        if (! exitCode.has_value())
            ks::test::runTool ({ "wmctrl", "-i", "-c", window });
    }
    EXPECT_EQ (exitCode, std::optional<int> (0));
    EXPECT_EQ (app->logLines().strings.getLast().substring (10), "Quit");
    EXPECT_TRUE (app->logText().contains ("Window at quit: 160 % at "));
}

// The song chooser at both zooms: a window at the screen's zoom over the main window, its texts drawn at
// that scale and its "file:" label light on the dark background beside the file box; Escape cancels it,
// and a double click on the song in the folder it opens in loads the song.
TEST_F (MainScreenApp, TheSongChooserFollowsTheZoomLegiblyAndStillLoads)
{
    const juce::String title ("Load an audio file");
    // Where the window's content lies on the screen (xdotool adds the window manager's frame twice).
    const auto geometry = [] (const juce::String& id) {
        const auto text = ks::test::runTool ({ "xwininfo", "-id", id }).value_or ("");
        const auto value = [&] (const char* key) { return text.fromFirstOccurrenceOf (key, false, false).trim().getIntValue(); };
        return juce::Rectangle<int> (value ("Absolute upper-left X:"), value ("Absolute upper-left Y:"), value ("Width:"), value ("Height:"));
    };
    // The rows of an area (points of the 600 x 500 dialog at the zoom) that hold a pixel the test passes:
    // how tall the text drawn there is, and how many of its pixels there are.
    struct Ink { int rows = 0, pixels = 0; };
    const auto ink = [] (const juce::Image& i, double z, juce::Rectangle<double> area, const std::function<bool (juce::Colour)>& isInk) {
        Ink found;
        const auto r = (area * z).toNearestInt().getIntersection (i.getBounds());
        int first = -1, last = -1;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (isInk (i.getPixelAt (x, y)))
                {
                    ++found.pixels;
                    first = first < 0 ? y : first;
                    last = y;
                }
        found.rows = first < 0 ? 0 : last - first + 1;
        return found;
    };
    const auto light = [] (juce::Colour c) { return c.getBrightness() > 0.6f; };
    const auto dark = [] (juce::Colour c) { return c.getBrightness() < 0.45f; };
    // The title above the list, the label left of the file box, the song's row at the top of the list.
    const juce::Rectangle<double> titleArea (150, 2, 300, 26), labelArea (0, 424, 38, 28), rowArea (40, 84, 280, 20);

    for (const auto zoomToUse : { 1.25, 2.0 })
    {
        // Each start begins without a last session, which would load the song again by itself.
        settingsFile().getSiblingFile ("session.kestrolin").deleteFile();
        ASSERT_NO_FATAL_FAILURE (AppScreen::start (zoomToUse, [] (juce::PropertiesFile& s) {
            s.setValue ("recentFiles", songFile().getFullPathName());
        }));
        const auto name = "main-" + px (100);
        ready (name + "-before-chooser");
        const auto openChooser = [&] {
            if (! openSongMenu())
                return juce::String();
            focus();
            key ("Down Return");
            return chooserWindow (title, 60000);
        };
        auto chooser = openChooser();
        ASSERT_TRUE (chooser.isNotEmpty()) << app->logText();

        // Drawn once the song's name shows in its row: the list is read on a thread of its own.
        const auto picture = juce::File (KS_BINARY_DIR).getChildFile ("screens/" + name + "-chooser.png");
        juce::Image image;
        ks::test::runMessageLoopUntil ([&] {
            image = ks::test::windowPicture (chooser, picture);
            return image.isValid() && ink (image, zoomToUse, labelArea, light).pixels > 10
                && ink (image, zoomToUse, rowArea, dark).pixels > 10;
        }, 30000);
        ASSERT_TRUE (image.isValid());

        // 600 x 500 points at the screen's zoom, over the middle of the main window.
        const auto box = geometry (chooser), main = geometry (window);
        EXPECT_NEAR (box.getWidth(), 600 * zoomToUse, 2) << name;
        EXPECT_NEAR (box.getHeight(), 500 * zoomToUse, 2) << name;
        EXPECT_EQ (image.getWidth(), box.getWidth());
        EXPECT_TRUE (main.contains (box)) << name << ": " << box.toString() << " over " << main.toString();
        EXPECT_NEAR (box.getCentreX(), main.getCentreX(), 4) << name;
        EXPECT_NEAR (box.getCentreY(), main.getCentreY(), 4) << name;

        // Each text stands out from what it is drawn on, as tall as the zoom makes the rest of the screen's.
        // (At 1.0 the title stands 13 points tall, the label 11 and the song's name 14.)
        struct Text { const char* what; juce::Rectangle<double> area; std::function<bool (juce::Colour)> isInk; double shortest, tallest; };
        for (const auto& [what, area, isInk, shortest, tallest] : { Text { "title", titleArea, light, 10.0, 18.0 },
                                                                    Text { "label", labelArea, light, 9.0, 16.0 },
                                                                    Text { "song row", rowArea, dark, 11.0, 17.0 } })
        {
            const auto found = ink (image, zoomToUse, area, isInk);
            EXPECT_GT (found.pixels, 10 * zoomToUse * zoomToUse) << name << " " << what;
            EXPECT_GE (found.rows, shortest * zoomToUse) << name << " " << what;
            EXPECT_LE (found.rows, tallest * zoomToUse) << name << " " << what;
        }

        // Escape cancels: the window goes and no song is loaded.
        key ("Escape");
        if (! ks::test::runMessageLoopUntil ([&] { return chooserWindow (title, 0).isEmpty(); }, 10000))
            ks::test::runTool ({ "wmctrl", "-i", "-c", chooser });
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return chooserWindow (title, 0).isEmpty(); }, 30000));
        EXPECT_FALSE (app->logText().contains ("Loading song: "));

        // Opened again, in the song's folder: a double click on its row at the zoom loads it.
        chooser = openChooser();
        ASSERT_TRUE (chooser.isNotEmpty()) << app->logText();
        ks::test::runMessageLoopUntil ([&] {
            image = ks::test::windowPicture (chooser, picture);
            return image.isValid() && ink (image, zoomToUse, rowArea, dark).pixels > 10;
        }, 30000);
        const auto rowCentre = (rowArea.getCentre() * zoomToUse).roundToInt();
        for (int attempt = 0; attempt < 3 && chooserWindow (title, 0).isNotEmpty(); ++attempt)
        {
            ks::test::runTool ({ "xdotool", "mousemove", "--window", chooser, juce::String (rowCentre.x), juce::String (rowCentre.y),
                                 "click", "--repeat", "2", "--delay", "120", "1" });
            ks::test::runMessageLoopUntil ([&] { return chooserWindow (title, 0).isEmpty(); }, 10000);
        }
        EXPECT_TRUE (chooserWindow (title, 0).isEmpty()) << name;
        EXPECT_TRUE (app->waitForLogLine ("Song loaded: 300.0 s").isNotEmpty()) << name;
        EXPECT_TRUE (app->logText().contains ("Loading song: Groove Five.mp3")) << name;
        quit();
        app.reset();
    }
}
