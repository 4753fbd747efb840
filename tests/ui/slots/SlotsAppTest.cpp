#include <gtest/gtest.h>
#include <csignal>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "support/AppProcess.h"

namespace
{
// The window zoom of the running test; the design points are multiplied by it.
double zoom = 1.25;
constexpr juce::uint32 paper = 0xfff3ecdbu, dotOn = 0xffd64a2au, dotOff = 0xff8f877au;

// The application with the test bundles linked into its VST3 folder, driven by xdotool at design points.
struct SlotsApp : ::testing::Test
{
    juce::File home = juce::File::createTempFile ("ks-slots-home");
    std::unique_ptr<ks::test::AppProcess> app;
    juce::String window;

    void SetUp() override
    {
        // The pointer and the keyboard are the display's: another test's window would get in the way.
        if (juce::SystemStats::getEnvironmentVariable ("KS_TEST_OWN_DISPLAY", {}).isEmpty() || ! ks::test::AppProcess::haveDisplay())
            GTEST_SKIP() << "runs on a display of its own (ctest runs it so)";
        ASSERT_TRUE (ks::test::AppProcess::executable().existsAsFile());
        const auto vst3 = home.getChildFile (".vst3");
        vst3.createDirectory();
        for (const auto* name : { "KsGain", "KsStall" })
            ASSERT_TRUE (juce::File (KS_TEST_PLUGIN_DIR).getChildFile (juce::String (name) + ".vst3")
                             .createSymbolicLink (vst3.getChildFile (juce::String (name) + ".vst3"), true));
    }

    void TearDown() override
    {
        zoom = 1.25;
        app.reset();
        home.deleteRecursively();
    }

    void start (const juce::StringArray& environment = {})
    {
        app = std::make_unique<ks::test::AppProcess> (home);
        app->environment = environment;
        ASSERT_TRUE (app->start());
        ASSERT_TRUE (app->waitForLogLine ("Window: saved ").isNotEmpty()) << app->logText();
        window = app->windowId();
        ASSERT_TRUE (window.isNotEmpty());
        // The scan has found both bundles.
        const auto list = app->dataFolder().getChildFile ("plugins.xml");
        for (int i = 0; i < 400 && ! (list.loadFileAsString().contains ("KsGain") && list.loadFileAsString().contains ("KsStall")); ++i)
            juce::Thread::sleep (50);
        ASSERT_TRUE (list.loadFileAsString().contains ("KsStall")) << app->logText();
    }

    void run (const juce::StringArray& command) { ASSERT_TRUE (ks::test::runTool (command).has_value()) << command.joinIntoString (" "); }

    void clickAt (double x, double y, int button = 1)
    {
        run ({ "xdotool", "mousemove", "--window", window, juce::String (juce::roundToInt (x * zoom)),
               juce::String (juce::roundToInt (y * zoom)) });
        juce::Thread::sleep (100);
        run ({ "xdotool", "click", juce::String (button) });
    }

    void type (const juce::String& text) { run ({ "xdotool", "type", "--delay", "30", text }); }
    void key (const juce::String& name) { run ({ "xdotool", "key", name }); }

    // Opens the picker from a card, searches for the plug-in and chooses it with Return.
    void choose (int slot, const juce::String& name)
    {
        clickAt (140 + 152 * slot, 369);
        ASSERT_TRUE (app->waitForLogLine ("Plugin list shown").isNotEmpty());
        juce::Thread::sleep (300);
        type (name);
        juce::Thread::sleep (200);
        key ("Return");
    }

    juce::Image shot (const juce::String& name)
    {
        const auto file = home.getChildFile (name + ".png");
        EXPECT_TRUE (ks::test::runTool ({ "import", "-window", window, file.getFullPathName() }).has_value());
        return juce::ImageFileFormat::loadFrom (file);
    }

    // Pixels of one colour inside a design rectangle.
    static int count (const juce::Image& image, juce::Rectangle<int> design, juce::uint32 argb)
    {
        int n = 0;
        const auto area = design.toDouble() * zoom;
        for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
            for (int x = (int) area.getX(); x < (int) area.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;
        return n;
    }

    static juce::Rectangle<int> cardArea (int slot) { return { 74 + 152 * slot, 276, 132, 186 }; }
    static juce::Rectangle<int> bypassArea (int slot) { return { 74 + 152 * slot + 10, 276 + 152, 112, 24 }; }

    // Screenshots until the condition holds; the last one.
    juce::Image shotUntil (const juce::String& name, const std::function<bool (const juce::Image&)>& done)
    {
        juce::Image image;
        for (int i = 0; i < 60; ++i)
        {
            image = shot (name);
            if (image.isValid() && done (image))
                break;
            juce::Thread::sleep (100);
        }
        return image;
    }
};
} // namespace

TEST_F (SlotsApp, AChosenPluginRunsOnItsCardBypassesAndIsRemovedFromTheMenu)
{
    start();
    choose (0, "KsGain");
    ASSERT_TRUE (app->waitForLogLine ("Plugin loaded: KsGain").isNotEmpty()) << app->logText();
    const auto log = app->logText();
    EXPECT_TRUE (log.contains ("Plugin chosen for slot 1: Kestrolin Tests: KsGain (VST3)"));
    EXPECT_LT (log.indexOf ("Session saved before loading a plugin"), log.indexOf ("Loading plugin: Kestrolin Tests: KsGain"));
    EXPECT_TRUE (app->dataFolder().getChildFile ("session.kestrolin").loadFileAsString().contains ("KsGain"));

    auto image = shotUntil ("running", [] (const juce::Image& i) { return count (i, bypassArea (0), dotOn) > 0; });
    EXPECT_GT (count (image, cardArea (0), paper), 132 * 186);  // the running card's paper body
    EXPECT_GT (count (image, bypassArea (0), dotOn), 20);

    clickAt (140, 276 + 164);
    image = shotUntil ("bypassed", [] (const juce::Image& i) { return count (i, bypassArea (0), dotOff) > 0; });
    EXPECT_GT (count (image, bypassArea (0), dotOff), 20);
    EXPECT_EQ (count (image, bypassArea (0), dotOn), 0);

    // The slot menu from a right click: its last item removes the plug-in.
    clickAt (140, 330, 3);
    juce::Thread::sleep (400);
    key ("Up");
    key ("Return");
    EXPECT_TRUE (app->waitForLogLine ("Slot 1: removed KsGain").isNotEmpty()) << app->logText();

    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0));
}

TEST_F (SlotsApp, APluginThatHangsWhilePreparingIsNamedAfterTheKill)
{
    start ({ "KS_STALL_IN=prepareToPlay" });
    choose (1, "KsStall");
    ASSERT_TRUE (app->waitForLogLine ("Loading plugin: Kestrolin Tests: KsStall").isNotEmpty()) << app->logText();
    juce::Thread::sleep (1500);
    EXPECT_FALSE (app->logText().contains ("Plugin loaded: KsStall"));
    EXPECT_TRUE (app->logFolder().getChildFile ("loading").loadFileAsString().contains ("KsStall"));
    EXPECT_TRUE (app->dataFolder().getChildFile ("session.kestrolin").loadFileAsString().contains ("KsStall"));
    app->sendSignal (SIGKILL);
    app->waitForExit();

    app = std::make_unique<ks::test::AppProcess> (home);
    ASSERT_TRUE (app->start());
    ASSERT_TRUE (app->waitForLogLine ("Window: saved ").isNotEmpty());
    EXPECT_TRUE (app->logText().contains ("Last run ended unexpectedly while loading Kestrolin Tests: KsStall")) << app->logText();
    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0));
}

TEST_F (SlotsApp, TheRunningCardAtZoomTwo)
{
    zoom = 2.0;
    const auto settings = home.getChildFile (".config/Velkaron/Kestrolin/Kestrolin.settings");
    settings.getParentDirectory().createDirectory();
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    {
        juce::PropertiesFile file (settings, o);
        file.setValue ("windowSize", 1.6);
        file.saveIfNeeded();
    }
    start();
    ASSERT_TRUE (app->waitForLogLine ("opened 160 %").isNotEmpty()) << app->logText();
    choose (0, "KsGain");
    ASSERT_TRUE (app->waitForLogLine ("Plugin loaded: KsGain").isNotEmpty()) << app->logText();
    const auto image = shotUntil ("zoom2", [] (const juce::Image& i) { return count (i, bypassArea (0), dotOn) > 0; });
    EXPECT_EQ (image.getWidth(), 1840);
    EXPECT_GT (count (image, cardArea (0), paper), 132 * 186 * 2);
    EXPECT_GT (count (image, bypassArea (0), dotOn), 40);
    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0));
}
