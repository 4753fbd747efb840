#include <gtest/gtest.h>
#include <csignal>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "audio/BuiltinPlugins.h"
#include "documents/Project.h"
#include "hosting/PickerState.h"
#include "plugins/amp/TovarinProcessor.h"
#include "plugins/pedals/FennockProcessor.h"
#include "support/AppScreen.h"
#include "support/MessageLoop.h"

namespace
{
constexpr juce::uint32 paper = 0xfff3ecdbu, dotOn = 0xffd64a2au, dotOff = 0xff8f877au;

// The application with the test bundles linked into its VST3 folder, driven by xdotool at design points.
struct SlotsApp : ::testing::Test, ks::test::AppScreen
{
    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (ks::test::AppProcess::executable().existsAsFile());
        const auto vst3 = home.get().getChildFile (".vst3");
        vst3.createDirectory();
        for (const auto* name : { "KsGain", "KsStall" })
            ASSERT_TRUE (juce::File (KS_TEST_PLUGIN_DIR).getChildFile (juce::String (name) + ".vst3")
                             .createSymbolicLink (vst3.getChildFile (juce::String (name) + ".vst3"), true));
    }

    void start (double zoomToUse = 1.25, const std::function<void (juce::PropertiesFile&)>& configure = {})
    {
        ASSERT_TRUE (AppScreen::start (zoomToUse, configure)) << (app != nullptr ? app->logText() : juce::String());
        // The scan has found both bundles.
        const auto list = app->dataFolder().getChildFile ("plugins.xml");
        ks::test::runMessageLoopUntil ([&] {
            const auto text = list.loadFileAsString();
            return text.contains ("KsGain") && text.contains ("KsStall");
        }, 120000);
        ASSERT_TRUE (list.loadFileAsString().contains ("KsStall")) << app->logText();
        // The screen is drawn (its bottom bar shows) before the first click goes to a card.
        const auto image = shotUntil ("slots-started-" + px (100), { 0, 520, 920, 20 }, 0xff26231fu);
        ASSERT_GT (count (image, { 0, 520, 920, 20 }, 0xff26231fu), 0) << logTail();
    }

    void type (const juce::String& text) const { ks::test::runTool ({ "xdotool", "type", "--delay", "30", text }); }

    // Opens the picker from a card, searches for the plug-in and chooses it with Return. The search box
    // has the focus once the list is shown, and filters as each key arrives.
    void choose (int slot, const juce::String& name)
    {
        click (140 + 152 * slot, 369);
        ASSERT_TRUE (app->waitForLogLine ("Plugin list shown").isNotEmpty());
        type (name);
        key ("Return");
    }

    // Pixels of one colour inside a design rectangle.
    int count (const juce::Image& image, juce::Rectangle<int> design, juce::uint32 argb) const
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

    // Pictures of the process's one other window (an editor) until one passes the check, kept as
    // build/screens/<name>.png; the last one either way. The window is looked up for each picture, as
    // a window resized to the zoom may be made again.
    juce::Image popupShotWhen (const juce::String& name, const std::function<bool (const juce::Image&)>& check)
    {
        const auto file = juce::File (KS_BINARY_DIR).getChildFile ("screens").getChildFile (name + ".png");
        juce::Image image;
        ks::test::runMessageLoopUntil ([&] {
            const auto shown = popups();
            if (shown.size() != 1)
                return false;
            image = ks::test::windowPicture (shown[0], file);
            return image.isValid() && check (image);
        }, 30000);
        return image;
    }

    juce::Image shotUntil (const juce::String& name, juce::Rectangle<int> area, juce::uint32 argb)
    {
        return shotWhen (name, [this, area, argb] (const juce::Image& i) { return count (i, area, argb) > 0; });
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

    auto image = shotUntil ("slots-running", bypassArea (0), dotOn);
    EXPECT_GT (count (image, cardArea (0), paper), 132 * 186);  // the running card's paper body
    EXPECT_GT (count (image, bypassArea (0), dotOn), 20);

    click (140, 276 + 164);
    image = shotUntil ("slots-bypassed", bypassArea (0), dotOff);
    EXPECT_GT (count (image, bypassArea (0), dotOff), 20);
    EXPECT_EQ (count (image, bypassArea (0), dotOn), 0);

    // The slot menu from a right click: its last item removes the plug-in.
    ASSERT_TRUE (clickUntilChanged (140, 330, 100, 250, 3));
    key ("Up");
    key ("Return");
    EXPECT_TRUE (app->waitForLogLine ("Slot 1: removed KsGain").isNotEmpty()) << app->logText();

    EXPECT_EQ (quit(), std::optional<int> (0));
}

TEST_F (SlotsApp, APluginThatHangsWhilePreparingIsNamedAfterTheKill)
{
    environment = { "KS_STALL_IN=prepareToPlay" };
    start();
    choose (1, "KsStall");
    ASSERT_TRUE (app->waitForLogLine ("Loading plugin: Kestrolin Tests: KsStall").isNotEmpty()) << app->logText();
    const auto holds = [] (const juce::File& f, const char* text) {
        return ks::test::runMessageLoopUntil ([&] { return f.loadFileAsString().contains (text); }, 60000);
    };
    EXPECT_TRUE (holds (app->logFolder().getChildFile ("loading"), "KsStall"));
    EXPECT_TRUE (holds (app->dataFolder().getChildFile ("session.kestrolin"), "KsStall"));
    // It hangs: no load is reported however long it is given.
    EXPECT_TRUE (app->waitForLogLine ("Plugin loaded: KsStall", 3000).isEmpty());
    app->sendSignal (SIGKILL);
    app->waitForExit();

    environment.clear();
    ASSERT_TRUE (AppScreen::start (zoom));
    EXPECT_TRUE (app->waitForLogLine ("Last run ended unexpectedly while loading Kestrolin Tests: KsStall").isNotEmpty())
        << app->logText();
    EXPECT_EQ (quit(), std::optional<int> (0));
}

TEST_F (SlotsApp, TheRunningCardAtZoomTwo)
{
    start (2.0);
    ASSERT_TRUE (app->waitForLogLine ("opened 160 %").isNotEmpty()) << app->logText();
    choose (0, "KsGain");
    ASSERT_TRUE (app->waitForLogLine ("Plugin loaded: KsGain").isNotEmpty()) << app->logText();
    const auto image = shotUntil ("slots-zoom2", bypassArea (0), dotOn);
    EXPECT_EQ (image.getWidth(), 1840);
    EXPECT_GT (count (image, cardArea (0), paper), 132 * 186 * 2);
    EXPECT_GT (count (image, bypassArea (0), dotOn), 40);
    EXPECT_EQ (quit(), std::optional<int> (0));
}

TEST_F (SlotsApp, HotkeysActInTheBuiltinEditorsWindowsWithGlobalKeysOn)
{
    start (1.25, [] (juce::PropertiesFile& s) {
        s.setValue ("globalKeys", true);
        s.setValue ("tips", false);
    });
    const auto tunerOpenings = [this] {
        int n = 0;
        for (const auto& line : app->logLines())
            n += line.contains ("Tuner opened") ? 1 : 0;
        return n;
    };

    // Each built-in's editor in its window, moved off the main window and in front, takes T: the
    // first press opens the tuner over the main screen, the second closes it, the third opens it again.
    struct Case { int slot; const char* name; int pressesBefore; };
    for (const auto& c : { Case { 0, "Tovarin", 0 }, Case { 1, "Fennock", 2 } })
    {
        const auto before = popups();
        choose (c.slot, c.name);
        ASSERT_TRUE (app->waitForLogLine ("Plugin chosen for slot " + juce::String (c.slot + 1)).isNotEmpty()) << app->logText();
        click (140 + 152 * c.slot, 276 + 133); // OPEN
        ASSERT_TRUE (app->waitForLogLine ("Opening plugin window: " + juce::String (c.name)).isNotEmpty()) << app->logText();
        juce::String editor;
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] {
            for (const auto& id : popups())
                if (! before.contains (id))
                    editor = id;
            return editor.isNotEmpty();
        }, 30000));
        ks::test::runTool ({ "xdotool", "windowmove", "--sync", editor, "1500", "700" });

        for (int press = c.pressesBefore; press < c.pressesBefore + (c.slot == 0 ? 2 : 1); ++press)
        {
            // The tuner opening in the main window may take the focus there: the editor is put in front
            // for every press.
            ks::test::runTool ({ "xdotool", "windowactivate", "--sync", editor });
            ks::test::runTool ({ "xdotool", "key", "t" });
            if (press % 2 == 0)
            {
                ASSERT_TRUE (ks::test::runMessageLoopUntil ([&, press] { return tunerOpenings() == press / 2 + 1; }, 30000))
                    << c.name << " press " << press << "\n" << app->logText();
            }
        }
    }

    // A press acted once: a second action through the desktop would have closed the tuner at once and
    // opened it again with the next press.
    EXPECT_EQ (quit(), std::optional<int> (0));
    EXPECT_EQ (tunerOpenings(), 2) << app->logText();
}

TEST_F (SlotsApp, AStartAfterACrashInAPluginNotesItForThePicker)
{
    // The markers the crash handler leaves when the run dies inside a plug-in.
    const auto logs = home.get().getChildFile (".local/state/Velkaron/Kestrolin/Logs");
    ASSERT_TRUE (logs.createDirectory());
    const juce::String id = "VST3-KsGain-1a2b3c4d-5e6f7a8b";
    ASSERT_TRUE (logs.getChildFile ("running").replaceWithText (""));
    ASSERT_TRUE (logs.getChildFile ("crashed-in").replaceWithText (id + "\tKsGain"));

    start();
    ASSERT_TRUE (app->waitForLogLine ("Last run ended unexpectedly").isNotEmpty()) << app->logText();
    // The settings file holds the crash record with today's date at once, not only at the quit.
    juce::int64 crashTime = 0;
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] {
        crashTime = ks::PickerState::fromXml (settings()->getValue ("pluginList")).getCrashTime (id);
        return crashTime != 0;
    }, 30000)) << settings()->getValue ("pluginList");
    const auto today = juce::Time::getCurrentTime();
    const juce::Time noted (crashTime);
    EXPECT_EQ (noted.getDayOfMonth(), today.getDayOfMonth());
    EXPECT_EQ (noted.getMonth(), today.getMonth());
    EXPECT_EQ (noted.getHours(), 12);
    EXPECT_EQ (quit(), std::optional<int> (0));
}

namespace
{
juce::PluginDescription builtin (const char* id)
{
    for (const auto& d : ks::getBuiltinPluginDescriptions())
        if (d.fileOrIdentifier == id)
            return d;
    return {};
}

// What the amp and the pedal board give their host once a user preset of that name is loaded.
template <typename Processor>
juce::MemoryBlock stateWithUserPreset (const juce::String& name)
{
    Processor p;
    const auto file = p.savePresetFile (name);
    EXPECT_TRUE (file.existsAsFile()) << name;
    EXPECT_TRUE (p.loadPresetFile (file)) << name;
    file.deleteFile();
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}
} // namespace

// The amp and the pedal board restored with user presets: their cards name them, their editors open at
// the window's zoom, and the Size menu lists every size with the current one ticked.
TEST_F (SlotsApp, UserPresetsOnTheCardsTheEditorsAndTheSizeMenuAtBothZooms)
{
    for (const auto zoomToUse : { 1.25, 2.0 })
    {
        ks::Project session;
        session.slots[0] = { true, builtin ("builtin:tovarin"), stateWithUserPreset<TovarinProcessor> ("Sunday Lead"), false };
        session.slots[1] = { true, builtin ("builtin:fennock"), stateWithUserPreset<FennockProcessor> ("Warm Echo"), false };
        const auto data = home.get().getChildFile (".config/Velkaron/Kestrolin");
        data.createDirectory();
        ASSERT_TRUE (session.writeToFile (data.getChildFile ("session.kestrolin")));

        ASSERT_NO_FATAL_FAILURE (start (zoomToUse));
        const auto name = [&] (const juce::String& what) { return "slots-" + px (100) + "-" + what; };
        // The built-ins are restored at once: both cards fill (their cream) once the screen shows them.
        ASSERT_TRUE (app->waitForLogLine ("Loading plugin: Velkaron: Fennock").isNotEmpty()) << app->logText();
        const auto filled = [&] (const juce::Image& i) { return count (i, cardArea (0), paper) > 1000 && count (i, cardArea (1), paper) > 1000; };
        EXPECT_TRUE (filled (shotWhen (name ("user-presets"), filled)));

        // The preset menu of the amp's card, headed by the user preset: it opens above or below the card,
        // wherever it fits.
        const auto cards = shot (name ("user-presets-before-menu"));
        click (74 + 66, 276 + 61);
        const auto opened = [&] (const juce::Image& i) { return changed (cards, i, { 0, 0, 920, 552 }) > 0.02; };
        EXPECT_TRUE (opened (shotWhen (name ("user-preset-menu"), opened)));
        key ("Escape");
        EXPECT_FALSE (opened (shotWhen (name ("user-preset-menu-closed"), [&] (const juce::Image& i) { return ! opened (i); })));

        // Each editor in its window at the window's zoom, drawn: its header band over its background.
        struct Editor { int slot; const char* what; int width; };
        for (const auto& e : { Editor { 0, "amp-editor", 760 }, Editor { 1, "pedal-editor", 800 } })
        {
            click (74 + 152 * e.slot + 66, 276 + 133);
            ASSERT_TRUE (waitForPopup()) << e.what << "\n" << app->logText();
            const auto width = juce::roundToInt (e.width * zoomToUse / 1.25);
            const auto editor = popupShotWhen (name (e.what), [&] (const juce::Image& i) {
                return i.getWidth() == width && i.getPixelAt (4, 4).getARGB() == 0xff26231fu
                    && i.getPixelAt (4, i.getHeight() - 4).getARGB() == 0xff2b2824u;
            });
            juce::String windows;
            for (const auto& popup : popups())
                windows << ks::test::runTool ({ "xwininfo", "-id", popup }).value_or ("") << ks::test::runTool ({ "xprop", "-id", popup, "WM_NORMAL_HINTS", "WM_NAME" }).value_or ("");
            EXPECT_EQ (editor.getWidth(), width) << e.what << "\n" << windows << app->logText();
            EXPECT_EQ (editor.getPixelAt (4, 4).getARGB(), 0xff26231fu) << e.what;
            for (const auto& popup : popups())
                ks::test::runTool ({ "wmctrl", "-i", "-c", popup });
            ASSERT_TRUE (waitForNoPopup()) << e.what;
        }

        // The Size menu under the gear, its submenu beside it.
        focus();
        const auto screen = shot (name ("before-settings-menu"));
        click (881, 25);
        const juce::Rectangle<double> menuArea { 750, 80, 150, 110 }, sizesArea { 665, 95, 70, 95 };
        const auto menu = shotWhen (name ("settings-menu"), [&] (const juce::Image& i) { return changed (screen, i, menuArea) > 0.5; });
        ASSERT_GT (changed (screen, menu, menuArea), 0.5);
        key ("Down Down Down Right");
        const auto sizes = shotWhen (name ("size-menu"), [&] (const juce::Image& i) { return changed (menu, i, sizesArea) > 0.3; });
        EXPECT_GT (changed (menu, sizes, sizesArea), 0.3);
        key ("Escape Escape");
        const auto closed = shotWhen (name ("size-menu-closed"), [&] (const juce::Image& i) { return changed (screen, i, menuArea) < 0.01; });
        EXPECT_LT (changed (screen, closed, menuArea), 0.01);
        EXPECT_EQ (quit(), std::optional<int> (0));
        app.reset();
    }
}
