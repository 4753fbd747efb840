#include <gtest/gtest.h>
#include <csignal>
#include <juce_graphics/juce_graphics.h>

#include "support/AppProcess.h"

#include <vector>

namespace
{
struct Application : ::testing::Test
{
    juce::File home = juce::File::createTempFile ("ks-app-home");

    void SetUp() override
    {
        if (! ks::test::AppProcess::haveDisplay())
            GTEST_SKIP() << "needs an X display (scripts/test starts one)";
        ASSERT_TRUE (ks::test::AppProcess::executable().existsAsFile()) << "build the Kestrolin target first";
    }

    void TearDown() override { home.deleteRecursively(); }

    // Starts the application and waits until its window is placed.
    std::unique_ptr<ks::test::AppProcess> startApp (const juce::StringArray& arguments = {})
    {
        auto app = std::make_unique<ks::test::AppProcess> (home);
        EXPECT_TRUE (app->start (arguments));
        EXPECT_TRUE (app->waitForLogLine ("Window: saved ").isNotEmpty()) << app->logText();
        return app;
    }

    void quitOrderly (ks::test::AppProcess& app)
    {
        app.sendSignal (SIGTERM);
        EXPECT_EQ (app.waitForExit(), std::optional<int> (0));
    }

    // The window manager's close action, as its title bar's close button gives it, for this window only.
    // It reaches the window behind the manager's own news of it (a move), which a signal can overtake.
    // A request sent while the manager is still taking the new window on can be lost: asked again until
    // the process has ended.
    void closeOrderly (ks::test::AppProcess& app, const juce::String& window)
    {
        std::optional<int> exitCode;
        for (int attempt = 0; attempt < 20 && ! exitCode.has_value(); ++attempt)
        {
            ks::test::runTool ({ "wmctrl", "-i", "-c", window });
            exitCode = app.waitForExit (1000);
        }
        EXPECT_EQ (exitCode, std::optional<int> (0));
    }

    juce::File settingsFile() const { return home.getChildFile (".config/Velkaron/Kestrolin/Kestrolin.settings"); }

    // "x, y" after the given words of a window line.
    static juce::Point<int> positionAfter (const juce::String& line, const juce::String& words)
    {
        const auto text = line.fromFirstOccurrenceOf (words, false, false).upToFirstOccurrenceOf (",", true, false)
                        + line.fromFirstOccurrenceOf (words, false, false).fromFirstOccurrenceOf (",", false, false)
                              .trimStart().initialSectionContainingOnly ("-0123456789");
        const auto parts = juce::StringArray::fromTokens (text, ",", "");
        return { parts[0].trim().getIntValue(), parts[1].trim().getIntValue() };
    }
};
} // namespace

TEST_F (Application, OpensCentredAtFullZoomAndQuitsOrderly)
{
    auto app = startApp();
    const auto line = app->waitForLogLine ("Window: saved ");
    EXPECT_TRUE (line.contains ("Window: saved 100 %, screen ")) << line;
    EXPECT_TRUE (line.contains (", opened 100 % at ")) << line;

    // Centred in the user area the line names.
    const auto screen = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (", screen ", false, false).upToFirstOccurrenceOf (",", false, false), " ", "");
    const juce::Rectangle<int> area (screen[0].getIntValue(), screen[1].getIntValue(), screen[2].getIntValue(), screen[3].getIntValue());
    EXPECT_EQ (positionAfter (line, " opened 100 % at "), juce::Point<int> (area.getX() + area.getWidth() / 2 - 575, area.getY() + area.getHeight() / 2 - 345));

    // The window's content is 1150 x 690 and shows the main screen.
    const auto window = app->windowId();
    ASSERT_TRUE (window.isNotEmpty());
    const auto shot = home.getChildFile ("window.png");
    juce::Image image;
    for (int attempt = 0; attempt < 100; ++attempt)  // until the first paint has reached the screen
    {
        ASSERT_TRUE (ks::test::runTool ({ "import", "-window", window, shot.getFullPathName() }).has_value());
        image = juce::ImageFileFormat::loadFrom (shot);
        ASSERT_TRUE (image.isValid());
        if (image.getPixelAt (12, 72).getARGB() == 0xff2b2824u && image.getPixelAt (1129, 669).getARGB() == 0xff26231fu)
            break;
        juce::Thread::sleep (50);
    }
    EXPECT_EQ (image.getWidth(), 1150);
    EXPECT_EQ (image.getHeight(), 690);
    // Design points at zoom 1.25: the background left of the playback card, the header and the bottom bar.
    EXPECT_EQ (image.getPixelAt (12, 72).getARGB(), 0xff2b2824u);
    EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), 0xff26231fu);
    EXPECT_EQ (image.getPixelAt (1129, 669).getARGB(), 0xff26231fu);

    EXPECT_TRUE (app->logFolder().getChildFile ("running").existsAsFile());
    quitOrderly (*app);
    EXPECT_EQ (app->logLines().strings.getLast().substring (10), "Quit");
    EXPECT_FALSE (app->logFolder().getChildFile ("running").exists());
    EXPECT_FALSE (app->logFolder().getChildFile ("loading").exists());
    EXPECT_TRUE (app->logText().contains ("  Window at quit: 100 % at "));
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("windowPos"));
}

TEST_F (Application, ASecondStartEndsAtOnceAndLeavesOneWindowAndOneLog)
{
    auto first = startApp();
    ks::test::AppProcess second (home);
    ASSERT_TRUE (second.start());
    EXPECT_EQ (second.waitForExit(), std::optional<int> (0));

    EXPECT_FALSE (first->logFolder().getChildFile ("Kestrolin-previous.log").exists());
    EXPECT_EQ (first->logText().indexOf ("\nStarted "), first->logText().lastIndexOf ("\nStarted "));
    EXPECT_TRUE (first->windowId().isNotEmpty());
    // xdotool fails when it finds nothing.
    EXPECT_EQ (ks::test::runTool ({ "xdotool", "search", "--pid", juce::String (second.pid()) }).value_or (""), "");
    quitOrderly (*first);
}

TEST_F (Application, ScanArgumentsWithoutAResultFileStartTheApplication)
{
    auto app = startApp ({ "--scan-vst3", "/nowhere/Missing.vst3" });
    EXPECT_TRUE (app->logFolder().getChildFile ("running").existsAsFile());
    quitOrderly (*app);
}

TEST_F (Application, TheCloseButtonQuitsOrderly)
{
    auto app = startApp();
    const auto window = app->windowId();
    ASSERT_TRUE (window.isNotEmpty());
    closeOrderly (*app, window);
    EXPECT_EQ (app->logLines().strings.getLast().substring (10), "Quit");
}

TEST_F (Application, AKilledRunIsReportedAtTheNextStart)
{
    auto app = startApp();
    app->sendSignal (SIGKILL);
    app->waitForExit();
    EXPECT_TRUE (app->logFolder().getChildFile ("running").existsAsFile());

    auto next = startApp();
    EXPECT_TRUE (next->logText().contains ("\nLast run ended unexpectedly\n")) << next->logText();
    quitOrderly (*next);

    auto third = startApp();
    EXPECT_FALSE (third->logText().contains ("Last run ended unexpectedly"));
    quitOrderly (*third);
}

TEST_F (Application, ZoomAndPositionOfOneRunAreRestoredInTheNext)
{
    auto app = startApp();
    const auto window = app->windowId();
    ASSERT_TRUE (window.isNotEmpty());
    // The user moves the window and makes it larger: content 1380 x 828 is zoom 1.5, shown as 120 %.
    // The window may still be settling onto the screen (the frame arrives late): repeat until it keeps
    // the new size.
    bool resized = false;
    for (int attempt = 0; attempt < 50 && ! resized; ++attempt)
    {
        ASSERT_TRUE (ks::test::runTool ({ "xdotool", "windowsize", "--sync", window, "1380", "828" }).has_value());
        ks::test::runTool ({ "xdotool", "windowmove", window, "200", "150" });
        juce::Thread::sleep (100);
        const auto geometry = ks::test::runTool ({ "xdotool", "getwindowgeometry", window }).value_or ("");
        resized = geometry.contains ("Geometry: 1380x828");
    }
    ASSERT_TRUE (resized);
    quitOrderly (*app);

    const auto quitLine = app->waitForLogLine ("Window at quit: ");
    EXPECT_TRUE (quitLine.contains ("Window at quit: 120 % at ")) << quitLine;
    EXPECT_TRUE (quitLine.endsWith (" (size saved)")) << quitLine;
    const auto saved = positionAfter (quitLine, "120 % at ");

    auto next = startApp();
    const auto line = next->waitForLogLine ("Window: saved ");
    EXPECT_TRUE (line.startsWith (line.substring (0, 10) + "Window: saved 120 % at " + juce::String (saved.x) + ", " + juce::String (saved.y))) << line;
    EXPECT_TRUE (line.endsWith ("opened 120 % at " + juce::String (saved.x) + ", " + juce::String (saved.y))) << line;
    quitOrderly (*next);

    // Unchanged this time: the position is saved again, the size is not.
    const auto nextQuit = next->waitForLogLine ("Window at quit: ");
    EXPECT_TRUE (nextQuit.endsWith ("120 % at " + juce::String (saved.x) + ", " + juce::String (saved.y))) << nextQuit;
}

// The window's place on the root window as X tells it ("Position: x,y").
juce::Point<int> windowPosition (const juce::String& window)
{
    const auto geometry = ks::test::runTool ({ "xdotool", "getwindowgeometry", window }).value_or ("");
    const auto text = geometry.fromFirstOccurrenceOf ("Position: ", false, false).upToFirstOccurrenceOf (" ", false, false);
    return { text.upToFirstOccurrenceOf (",", false, false).getIntValue(), text.fromFirstOccurrenceOf (",", false, false).getIntValue() };
}

TEST_F (Application, AWindowMovedIntoTheTopLeftCornerOpensThereAgainWithoutAJump)
{
    auto app = startApp();
    auto window = app->windowId();
    ASSERT_TRUE (window.isNotEmpty());
    // Placed first (centred, away from the corner), then moved into the corner by the user.
    juce::Point<int> placed;
    for (int attempt = 0; attempt < 200 && placed.x < 100; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (50);
        placed = windowPosition (window);
    }
    ASSERT_GE (placed.x, 100);
    // The user's move comes after the window has seen itself placed; a move before that cannot be told
    // from the corner the window manager can show for a moment while it frames the window.
    EXPECT_TRUE (app->waitForLogLine ("Window: placed at ").isNotEmpty());
    juce::Point<int> corner { 1000, 1000 };
    for (int attempt = 0; attempt < 100 && (corner.x > 50 || corner.y > 50); ++attempt)
    {
        ks::test::runTool ({ "xdotool", "windowmove", "--sync", window, "0", "0" });
        corner = windowPosition (window);
    }
    ASSERT_LE (corner.x, 50);
    ASSERT_LE (corner.y, 50);
    closeOrderly (*app, window);
    const auto quitLine = app->waitForLogLine ("Window at quit: ");
    EXPECT_TRUE (quitLine.endsWith ("Window at quit: 100 % at 0, 0")) << quitLine;

    // The next start asks for the corner and stays there: every place X shows from the first on is the
    // one the window was moved to.
    auto next = startApp();
    const auto line = next->waitForLogLine ("Window: saved ");
    EXPECT_TRUE (line.contains ("Window: saved 100 % at 0, 0")) << line;
    EXPECT_TRUE (line.endsWith ("opened 100 % at 0, 0")) << line;
    window = next->windowId();
    ASSERT_TRUE (window.isNotEmpty());
    std::vector<juce::Point<int>> seen;
    for (int i = 0; i < 40; ++i)
        seen.push_back (windowPosition (window));
    for (const auto& p : seen)
        EXPECT_EQ (p, corner) << "the window jumped from " << p.toString() << " to " << corner.toString();
    quitOrderly (*next);
    EXPECT_TRUE (next->waitForLogLine ("Window at quit: ").endsWith ("Window at quit: 100 % at 0, 0"));
}

TEST_F (Application, ASavedPositionOffTheScreenIsCentred)
{
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"windowPos\" val=\"5000,4000\"/>\n  <VALUE name=\"windowSize\" val=\"0.8\"/>\n</PROPERTIES>\n");
    auto app = startApp();
    const auto line = app->waitForLogLine ("Window: saved ");
    EXPECT_TRUE (line.contains ("Window: saved 80 % at 5000, 4000, screen ")) << line;
    const auto screen = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (", screen ", false, false).upToFirstOccurrenceOf (",", false, false), " ", "");
    const int w = 920, h = 552;  // zoom 1.0
    EXPECT_TRUE (line.endsWith (", opened 80 % at " + juce::String (screen[0].getIntValue() + screen[2].getIntValue() / 2 - w / 2) + ", "
                                + juce::String (screen[1].getIntValue() + screen[3].getIntValue() / 2 - h / 2))) << line;
    quitOrderly (*app);
}

// A run ended before the window manager has framed and placed the window keeps the saved position: the
// user cannot have moved a window that was never placed.
TEST_F (Application, AQuitBeforeTheWindowIsPlacedKeepsTheSavedPosition)
{
    settingsFile().getParentDirectory().createDirectory();
    for (int run = 0; run < 3; ++run)
    {
        settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                        "  <VALUE name=\"windowPos\" val=\"300,200\"/>\n</PROPERTIES>\n");
        ks::test::AppProcess app (home);
        ASSERT_TRUE (app.start());
        ASSERT_TRUE (app.waitForLogLine ("Window: saved ").isNotEmpty()) << app.logText();
        quitOrderly (app);
        const auto quitLine = app.waitForLogLine ("Window at quit: ");
        EXPECT_TRUE (quitLine.endsWith (" at 300, 200")) << quitLine;
        EXPECT_TRUE (settingsFile().loadFileAsString().contains ("val=\"300,200\"")) << settingsFile().loadFileAsString();
    }
}

TEST_F (Application, ABorderDragOfTheWindowManagerEndsAtFiveToThree)
{
    auto app = startApp();
    const auto window = app->windowId();
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (ks::test::runTool ({ "xdotool", "windowsize", "--sync", window, "1300", "600" }).has_value());

    const auto line = app->waitForLogLine ("Window resized by hand: ");
    EXPECT_EQ (line.substring (10), "Window resized by hand: 113 %");
    // The window manager applies the snapped size after the line is written.
    juce::String geometry;
    for (int attempt = 0; attempt < 100 && ! geometry.contains ("Geometry: 1300x780"); ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (50);
        geometry = ks::test::runTool ({ "xdotool", "getwindowgeometry", window }).value_or ("");
    }
    EXPECT_TRUE (geometry.contains ("Geometry: 1300x780")) << geometry;
    quitOrderly (*app);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("windowSize"));
}

TEST_F (Application, ScanModeScansOneBundleAndTouchesNoLog)
{
    ks::test::AppProcess scan (home);
    const auto result = home.getChildFile ("scan-result.xml");
    ASSERT_TRUE (scan.start ({ "--scan-vst3", KS_TEST_PLUGIN_DIR "/KsGain.vst3", result.getFullPathName() }));
    EXPECT_EQ (scan.waitForExit(), std::optional<int> (0));
    EXPECT_TRUE (result.loadFileAsString().contains ("PLUGIN")) << result.loadFileAsString();
    EXPECT_FALSE (scan.logFolder().exists());
    EXPECT_FALSE (home.getChildFile (".config/Velkaron").exists());

    // The scan arguments must come first and exactly so.
    auto app = startApp ({ "--Scan-vst3", KS_TEST_PLUGIN_DIR "/KsGain.vst3", result.getFullPathName() });
    EXPECT_TRUE (app->logFolder().getChildFile ("running").existsAsFile());
    quitOrderly (*app);
}
