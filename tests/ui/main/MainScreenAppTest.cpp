// The main screen of the real executable under Xvfb, openbox and the tests' JACK server: a song chosen
// through the file menu and the chooser, played, stopped, looped and reloaded from the recent list, with
// the meters and the screen checked in screenshots at zoom 1.25 and 2.0.

#include <gtest/gtest.h>
#include <csignal>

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

// The song chooser at both zooms: its "file:" label is light on the dark background beside the file box.
TEST_F (MainScreenApp, TheSongChoosersLabelsAreLegibleAtBothZooms)
{
    for (const auto zoomToUse : { 1.25, 2.0 })
    {
        ASSERT_NO_FATAL_FAILURE (start (zoomToUse));
        ready ("main-" + px (100) + "-before-chooser");
        ASSERT_TRUE (openSongMenu());
        focus();
        key ("Down Return");
        const auto chooser = chooserWindow ("Load an audio file", 60000);
        ASSERT_TRUE (chooser.isNotEmpty()) << app->logText();

        // The label stands left of the file box, which lies across the dialog above its buttons and
        // below the file list.
        const auto picture = juce::File (KS_BINARY_DIR).getChildFile ("screens/main-" + px (100) + "-chooser.png");
        const auto light = [] (const juce::Image& i) {
            int n = 0;
            for (int y = std::max (0, i.getHeight() - 75); y < i.getHeight() - 50; ++y)
                for (int x = 0; x < std::min (i.getWidth(), 38); ++x)
                    n += i.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
            return n;
        };
        juce::Image image;
        ks::test::runMessageLoopUntil ([&] {
            ks::test::runTool ({ "timeout", "20", "import", "-window", chooser, picture.getFullPathName() });
            image = juce::ImageFileFormat::loadFrom (picture);
            return image.isValid() && light (image) > 10;
        }, 30000);
        EXPECT_GT (light (image), 10);

        key ("Escape");
        if (! ks::test::runMessageLoopUntil ([&] { return chooserWindow ("Load an audio file", 0).isEmpty(); }, 10000))
            ks::test::runTool ({ "wmctrl", "-i", "-c", chooser });
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return chooserWindow ("Load an audio file", 0).isEmpty(); }, 30000));
        quit();
        app.reset();
    }
}
