// The practice panels in the real executable under Xvfb, openbox and the tests' JACK server: a song made
// by sox (120 BPM clicks over a 440 Hz tone) is loaded through the file menu, the tempo panel is opened
// from the tempo chip and given a typed tempo, the count-in panel from its gear, and the click settings
// chosen there are shown again after a restart. Screenshots at zoom 1.25 and 2.0.

#include <gtest/gtest.h>
#include <csignal>

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/AppScreen.h"
#include "support/MessageLoop.h"
#include "ui/look/Palette.h"

namespace
{
using namespace ks::Palette;

// The 60 s song, made once for the program.
juce::File songFile()
{
    static const juce::File file = [] {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("ks-panels-app-" + juce::String ((int) ::getpid()));
        folder.createDirectory();
        const auto tone = folder.getChildFile ("tone.wav"), click = folder.getChildFile ("click.wav"),
                   clicks = folder.getChildFile ("clicks.wav"), song = folder.getChildFile ("Click Track.wav");
        const auto sox = [] (juce::StringArray args) {
            args.insert (0, "sox");
            return ks::test::runTool (args).has_value();
        };
        if (! sox ({ "-n", "-r", "44100", "-c", "1", tone.getFullPathName(), "synth", "60", "sine", "440", "vol", "0.1" })
            || ! sox ({ "-n", "-r", "44100", "-c", "1", click.getFullPathName(), "synth", "0.02", "square", "1000", "vol", "0.6",
                        "pad", "0", "0.48" })
            || ! sox ({ click.getFullPathName(), clicks.getFullPathName(), "repeat", "119" })
            || ! sox ({ "-m", tone.getFullPathName(), clicks.getFullPathName(), song.getFullPathName() }))
            return juce::File();
        return song;
    }();
    return file;
}

struct PanelsApp : ::testing::Test, ks::test::AppScreen
{
    static void TearDownTestSuite() { songFile().getParentDirectory().deleteRecursively(); }

    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (songFile().existsAsFile());
    }

    void start (double zoomToUse)
    {
        ASSERT_TRUE (AppScreen::start (zoomToUse, [] (juce::PropertiesFile& s) { s.setValue ("tips", false); }));
    }

    void quit() { EXPECT_EQ (AppScreen::quit(), std::optional<int> (0)); }

    // Clicks reach the window in order: a click on a control that an earlier click showed comes after it.
    void click (double x, double y) { AppScreen::click (x, y); }

    // Panels right-aligned with the count-in gear, whose right edge is at 886.
    static constexpr double gearRight = 886.0, tempoX = gearRight - 420.0, countInX = gearRight - 432.0;
    // The speed and key chip right of SONG / SET, and its panel under it.
    static constexpr double chipX = 245.0, panelX = chipX, panelY = 69.0 + 22.0 + 6.0;

    void run (double zoomToUse)
    {
        const auto tag = juce::String (juce::roundToInt (zoomToUse * 100.0));
        ASSERT_NO_FATAL_FAILURE (start (zoomToUse));
        ASSERT_TRUE (chooseSong (songFile()));
        ASSERT_TRUE (app->waitForLogLine ("Song loaded: ", 60000).contains ("60.0 s"));

        // The tempo chip opens the tempo panel; the song's analysis turns AUTO on.
        click (714, 194);
        auto image = shotWhen ("panels-tempo-auto-" + tag, [&] (const juce::Image& i) { return at (i, tempoX + 292 + 3, 254 + 13) == teal; }, 40000);
        EXPECT_EQ (at (image, tempoX + 20, 214 + 100), inkDeep) << "the card";
        EXPECT_EQ (at (image, tempoX + 292 + 3, 254 + 13), teal) << "AUTO on";

        // Five taps 0.5 s apart: a steady grid (FIXED on), then AUTO brings the detected one back.
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (tempoX + 178 + 21), px (254 + 13) });
        ks::test::runTool ({ "xdotool", "click", "--repeat", "5", "--delay", "500", "1" });
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-tempo-tapped-" + tag, [&] (const juce::Image& i) { return at (i, tempoX + 346 + 3, 254 + 13) == teal; });
        EXPECT_EQ (at (image, tempoX + 346 + 3, 254 + 13), teal) << "FIXED on after the taps";
        click (tempoX + 292 + 25, 254 + 13);
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-tempo-untapped-" + tag, [&] (const juce::Image& i) { return at (i, tempoX + 292 + 3, 254 + 13) == teal; });
        EXPECT_EQ (at (image, tempoX + 292 + 3, 254 + 13), teal);

        // "128,5" typed into the tempo: FIXED turns on.
        click (tempoX + 12 + 52, 214 + 35 + 18);
        key ("ctrl+a");
        ks::test::runTool ({ "xdotool", "type", "--delay", "40", "128,5" });
        key ("Return");
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-tempo-fixed-" + tag, [&] (const juce::Image& i) { return at (i, tempoX + 346 + 3, 254 + 13) == teal; });
        EXPECT_EQ (at (image, tempoX + 346 + 3, 254 + 13), teal) << "FIXED on";
        EXPECT_NE (at (image, tempoX + 292 + 3, 254 + 13), teal) << "AUTO off";

        // AUTO brings the detected tempo back.
        click (tempoX + 292 + 25, 254 + 13);
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-tempo-back-" + tag, [&] (const juce::Image& i) { return at (i, tempoX + 292 + 3, 254 + 13) == teal; });
        EXPECT_EQ (at (image, tempoX + 292 + 3, 254 + 13), teal);
        key ("Escape");

        // The count-in gear: the panel under it; the CLICK tab's choices.
        click (869, 194);
        image = shotWhen ("panels-countin-" + tag, [&] (const juce::Image& i) { return at (i, countInX + 20, 214 + 300) == inkDeep; });
        EXPECT_EQ (at (image, countInX + 20, 214 + 300), inkDeep);
        click (countInX + 14 + 100, 214 + 7 + 12);          // CLICK
        click (countInX + 136 + 200, 214 + 82 + 13);        // SONG START
        click (countInX + 136 + 19, 214 + 157 + 10);        // the accent switch
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-click-" + tag, [&] (const juce::Image& i) { return at (i, countInX + 136 + 10, 214 + 167) != teal; });
        EXPECT_NE (at (image, countInX + 136 + 10, 214 + 167), teal) << "accent off";
        key ("Escape");

        // The speed and key chip: "75 %" lights the chip; KEY up twice, then the fine tune dragged at its
        // right end moves the thumb to -50 once the drag ends (the key shows +3 -50 ct, never more).
        click (chipX + 20, 79);
        image = shotWhen ("panels-speedkey-" + tag, [&] (const juce::Image& i) { return at (i, panelX + 300, panelY + 150) == inkDeep; });
        EXPECT_EQ (at (image, panelX + 300, panelY + 150), inkDeep) << "the panel under the chip";
        click (panelX + 16 + 107, panelY + 102 + 13);
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-speedkey-75-" + tag, [&] (const juce::Image& i) { return at (i, chipX + 2, 79) == paper; });
        EXPECT_EQ (at (image, chipX + 2, 79), paper) << "the chip is light away from 100 %";
        click (panelX + 217, panelY + 183);
        click (panelX + 217, panelY + 183);
        const auto sliderRight = panelX + 68 + 192 - 1.0, sliderY = panelY + 234;
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (panelX + 68 + 96), px (sliderY), "mousedown", "1" });
        for (int i = 10; i >= 0; --i)
        {
            ks::test::runTool ({ "xdotool", "mousemove", "--window", window,
                                 juce::String ((int) std::lround (sliderRight * zoom) - i), px (sliderY) });
            juce::Thread::sleep (30);
        }
        ks::test::runTool ({ "xdotool", "mouseup", "1" });
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-speedkey-fine-" + tag, [&] (const juce::Image& i) { return at (i, panelX + 68 + 7, sliderY) == paper; });
        EXPECT_EQ (at (image, panelX + 68 + 7, sliderY), paper) << "the thumb at -50";
        // RESET: back to 100 % and the original key; the chip is dark again.
        click (panelX + 250 + 32, panelY + 21);
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-speedkey-reset-" + tag, [&] (const juce::Image& i) { return at (i, chipX + 2, 79) != paper; });
        EXPECT_NE (at (image, chipX + 2, 79), paper);
        key ("Escape");
        quit();

        const auto settings = settingsFile().loadFileAsString();
        EXPECT_TRUE (settings.contains ("name=\"clickFromSongStart\" val=\"1\"")) << settings;
        EXPECT_TRUE (settings.contains ("name=\"clickAccent\" val=\"0\"")) << settings;

        // After a restart without the song the CLICK tab shows them again; the panel without a grid is
        // the tall one, lifted to stay on the screen.
        app->dataFolder().getChildFile ("session.kestrolin").deleteFile();
        ASSERT_NO_FATAL_FAILURE (start (zoomToUse));
        ready ("panels-restarted-" + tag);
        click (869, 194);
        const double top = 552 - 8 - 352;
        image = shotWhen ("panels-countin-tall-" + tag, [&] (const juce::Image& i) { return at (i, countInX + 20, top + 340) == inkDeep; });
        EXPECT_EQ (at (image, countInX + 20, top + 340), inkDeep) << "the last row on the screen";
        click (countInX + 14 + 100, top + 7 + 12);
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
        image = shotWhen ("panels-click-again-" + tag, [&] (const juce::Image& i) { return at (i, countInX + 136 + 270, top + 95) == teal; });
        EXPECT_EQ (at (image, countInX + 136 + 270, top + 95), teal) << "SONG START";
        EXPECT_EQ (at (image, countInX + 136 + 10, top + 167), paper) << "accent off";
        key ("Escape");
        quit();
    }
};
} // namespace

TEST_F (PanelsApp, TempoAndCountInAtZoomOneAndAQuarter) { run (1.25); }

TEST_F (PanelsApp, TempoAndCountInAtZoomTwo) { run (2.0); }

TEST_F (PanelsApp, TheSettingsDialogFromTheGearLearnsAKey)
{
    ASSERT_NO_FATAL_FAILURE (start (1.25));
    ASSERT_TRUE (chooseSong (songFile()));
    ASSERT_TRUE (app->waitForLogLine ("Song loaded: ", 60000).isNotEmpty());

    // The gear's first item: the dialog, dimmed, on the AUDIO tab with JACK's one buffer size selected.
    ASSERT_TRUE (clickUntilChanged (881, 26, 750, 140)) << "the settings menu";
    key ("Down Return");
    // The dialog shows before its tab has read the device: both are waited for.
    auto image = shotWhen ("panels-settings-audio-125", [&] (const juce::Image& i) {
        return at (i, 170 + 300, 26 + 420) == cream && at (i, 170 + 172 + 8, 26 + 250 + 14) == olive;
    });
    EXPECT_EQ (at (image, 170 + 300, 26 + 420), cream) << "the dialog";
    EXPECT_EQ (at (image, 170 + 172 + 8, 26 + 250 + 14), olive) << "the selected buffer size";

    // CONTROLS, LEARN on "Loop on / off", then Ctrl+L reaches the dialog instead of the loop.
    const juce::Rectangle<double> loopRow { 170 + 22, 26 + 86 + 31 * 4, 520, 31 };
    click (170 + 187, 26 + 64);
    const auto audio = image;
    image = shotWhen ("panels-settings-controls-125", [&] (const juce::Image& i) { return changed (audio, i, loopRow) > 0.02; });
    const auto controls = image;
    ASSERT_GT (changed (audio, controls, loopRow), 0.02) << "the CONTROLS tab";
    click (170 + 22 + 466 + 35, 26 + 86 + 31 * 4 + 15);
    image = shotWhen ("panels-settings-learning-125", [&] (const juce::Image& i) { return changed (controls, i, loopRow) > 0.02; });
    const auto learning = image;
    key ("ctrl+l");
    image = shotWhen ("panels-settings-learnt-125", [&] (const juce::Image& i) { return changed (learning, i, loopRow) > 0.02; });
    click (170 + 468 + 45, 26 + 454 + 15);
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return settingsFile().loadFileAsString().contains ("76:2:"); }, 30000))
        << settingsFile().loadFileAsString();

    // L no longer loops; Ctrl+L does. Right, which seeks, comes after L: once the time it shows has moved,
    // L has been handled too.
    ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (500) });
    // The dialog's olive DONE button is gone (where the dialog's body was cream, a slot card is cream too).
    const auto before = shotWhen ("panels-settings-closed-125", [&] (const juce::Image& i) { return at (i, 660, 488) != olive; });
    ASSERT_NE (at (before, 660, 488), olive) << "the dialog closed";
    const juce::Rectangle<double> readout { 324, 185, 110, 16 };
    key ("l");
    key ("Right");
    image = shotWhen ("panels-settings-l-125", [&] (const juce::Image& i) { return changed (before, i, readout) > 0.02; });
    ASSERT_GT (changed (before, image, readout), 0.02) << "Right seeks";
    EXPECT_EQ (at (image, 171, 186), at (before, 171, 186)) << "L is free";
    key ("ctrl+l");
    image = shotWhen ("panels-settings-ctrl-l-125", [&] (const juce::Image& i) { return at (i, 171, 186) != at (before, 171, 186); });
    EXPECT_NE (at (image, 171, 186), at (before, 171, 186)) << "Ctrl+L loops";
    quit();
}
