/*
 * Checks how the window's zoom and position are read from settings, applied to the content and
 * written back at close. The first tests feed property sets and settings files straight to the
 * static readers, including damaged and randomly altered files. Others build the main component or
 * its scaled container without a window, and the Window fixture runs the real window on a display
 * and reads its log. Zoom 1.25 counts as 100 %, so stored sizes and logged percentages are
 * relative to it. Components are destroyed before their results are checked or reopened, because
 * closing is part of what is tested.
 */
#include <gtest/gtest.h>

#include <random>

#include "app/Log.h"
#include "app/SettingsFile.h"
#include "app/ZoomText.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ScaledContent.h"
#include "support/MessageLoop.h"

namespace
{
// The name becomes the ending of a unique name in the temp directory. createTempFile only picks
// the name, so the folder is created here, and the caller has to delete it.
juce::File freshFolder (const char* name)
{
    auto folder = juce::File::createTempFile (name);
    folder.createDirectory();
    return folder;
}

// Writes the settings through the framework's own XML format. Values already in the file are
// loaded first and kept unless a given key replaces them.
void writeSettings (const juce::File& dataFolder, std::initializer_list<std::pair<const char*, const char*>> values)
{
    dataFolder.createDirectory();
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (dataFolder.getChildFile ("Kestrolin.settings"), o);
    for (const auto& [key, value] : values)
        file.setValue (key, value);
    file.saveIfNeeded();
}
} // namespace

// "windowSize" wins over "size", and "size" over "scale". The first two are multiplied by 1.25, so
// "1.2" gives 1.5, while "scale" is taken as it stands. The result is held within 0.75 to 2.0:
// "0.5" gives 0.625 and is raised to 0.75. Text that is no number reads as 0 and lands on the
// lower limit, but a NaN falls back to the default 1.25.
TEST (MainComponentSettings, ZoomComesFromTheNewestKeyPresentAndIsLimited)
{
    struct Case { std::vector<std::pair<const char*, const char*>> keys; double zoom; };
    const std::vector<Case> cases {
        { {}, 1.25 },
        { { { "size", "1.2" } }, 1.5 },
        { { { "scale", "3" } }, 2.0 },
        { { { "windowSize", "0.5" } }, 0.75 },
        { { { "windowSize", "1.2" }, { "size", "0.7" }, { "scale", "0.9" } }, 1.5 },
        { { { "size", "0.8" }, { "scale", "1.9" } }, 1.0 },
        { { { "windowSize", "abc" } }, 0.75 },
        { { { "windowSize", "nan" } }, 1.25 },
        { { { "scale", "-nan" } }, 1.25 },
    };
    for (const auto& c : cases)
    {
        juce::PropertySet values;
        for (const auto& [key, value] : c.keys)
            values.setValue (key, value);
        EXPECT_DOUBLE_EQ (ks::MainComponent::readUiScale (values), c.zoom) << values.getAllProperties().getDescription();
    }
}

// Each coordinate is limited to 1048576 (1 << 20) either way, even when the text holds more digits
// than an integer can. One part or three give no position at all.
TEST (MainComponentSettings, PositionNeedsExactlyTwoParts)
{
    struct Case { const char* text; std::optional<juce::Point<int>> position; };
    for (const auto& c : { Case { "-20,40", juce::Point<int> (-20, 40) }, Case { "100,200", juce::Point<int> (100, 200) },
                           Case { "-2147483648,2147483647", juce::Point<int> (-(1 << 20), 1 << 20) },
                           Case { "99999999999999999999,-99999999999999999999", juce::Point<int> (1 << 20, -(1 << 20)) },
                           Case { "100", std::nullopt }, Case { "1,2,3", std::nullopt }, Case { "", std::nullopt } })
    {
        juce::PropertySet values;
        // The empty row leaves the key out, so it stands for settings that never held a position.
        if (c.text[0] != 0)
            values.setValue ("windowPos", c.text);
        EXPECT_EQ (ks::MainComponent::readWindowPos (values), c.position) << c.text;
    }
}

TEST (MainComponentSettings, AFirstStartWritesNoFileAndSavesWhatIsSet)
{
    const auto folder = freshFolder ("ks-main");
    const auto data = folder.getChildFile ("Velkaron/Kestrolin");
    {
        // The scope destroys the component before the folder is checked, so a write made on
        // closing would be noticed too.
        ks::MainComponent main ({ data, false });
        EXPECT_EQ (main.getWidth(), 920);
        EXPECT_EQ (main.getHeight(), 552);
        EXPECT_DOUBLE_EQ (main.getUiScale(), 1.25);
        EXPECT_FALSE (main.getWindowPos().has_value());
    }
    EXPECT_TRUE (data.isDirectory());
    EXPECT_FALSE (data.getChildFile ("Kestrolin.settings").exists());

    {
        ks::MainComponent main ({ data, false });
        main.setUiScale (1.5);
        main.saveWindowSize();
        main.saveWindowPos ({ -20, 40 });
        // This zoom is limited to 2.0 but comes after saveWindowSize, so it is not stored: the
        // next start still finds 1.5, written as 1.5 / 1.25 = "1.2".
        main.setUiScale (7.0);
        EXPECT_DOUBLE_EQ (main.getUiScale(), 2.0);
    }
    {
        ks::MainComponent main ({ data, false });
        EXPECT_DOUBLE_EQ (main.getUiScale(), 1.5);
        EXPECT_EQ (main.getWindowPos(), std::optional<juce::Point<int>> (juce::Point<int> (-20, 40)));
        EXPECT_EQ (main.getSettings().getValue ("windowSize"), "1.2");
        EXPECT_EQ (main.getSettings().getValue ("windowPos"), "-20,40");
    }
    folder.deleteRecursively();
}

TEST (ScaledContent, DrawsTheDesignAreaScaledAndCentred)
{
    const auto folder = freshFolder ("ks-scaled");
    ks::ScaledContent content (folder);
    // With nothing saved the content opens at the default zoom: 920 x 1.25 = 1150 and 552 x 1.25 =
    // 690.
    EXPECT_EQ (content.getWidth(), 1150);
    EXPECT_EQ (content.getHeight(), 690);

    // Wider than 5:3: the height decides and the design area is centred across.
    content.setSize (1400, 552);
    auto& main = content.getMainComponent();
    // The main component keeps its design size whatever the container's size; scaling and centring
    // show only when its area is converted to the container's coordinates. Here (1400 - 920) / 2
    // leaves 240 on each side.
    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 920, 552));
    EXPECT_DOUBLE_EQ (main.getUiScale(), 1.0);
    EXPECT_EQ (content.getLocalArea (&main, main.getLocalBounds()), juce::Rectangle<int> (240, 0, 920, 552));

    // Smaller than the lowest zoom: drawn smaller, but the zoom stays at its limit.
    content.setSize (460, 276);
    // 460 / 920 draws at half size, which is below the 0.75 that the zoom may report.
    EXPECT_DOUBLE_EQ (main.getUiScale(), 0.75);
    EXPECT_EQ (content.getLocalArea (&main, main.getLocalBounds()), juce::Rectangle<int> (0, 0, 460, 276));

    // The sides are rounded separately: 1610.67 becomes 1611 and 966.4 becomes 966.
    EXPECT_EQ (ks::ScaledContent::contentSizeFor (1.7507246376811594), juce::Point<int> (1611, 966));
    folder.deleteRecursively();
}

namespace
{
// Gives each test its own data folder and log. The folder member must stay ahead of the data
// member, which is initialised from it.
struct Window : ::testing::Test
{
    juce::File folder = freshFolder ("ks-window");
    juce::File data = folder.getChildFile ("data");

    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, so it closes
        // the log even though none was opened.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (scripts/test starts one)";
        ks::Log::open (folder.getChildFile ("Logs"));
    }

    void TearDown() override
    {
        ks::Log::close();
        folder.deleteRecursively();
    }

    // Returns the first line whose text begins with the given words, without the ten characters in
    // front of it, or an empty string when no line matches.
    juce::String logLine (const juce::String& start)
    {
        for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("Logs/Kestrolin.log").loadFileAsString()))
            if (line.substring (10).startsWith (start))
                return line.substring (10);
        return {};
    }
};
} // namespace

TEST_F (Window, ASavedZoomTooLargeForTheScreenIsFitted)
{
    writeSettings (data, { { "windowSize", "1.6" } });  // zoom 2.0
    auto window = std::make_unique<ks::MainWindow> (data);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The window may take 96 % of the usable area, less 32 in height, and the tighter side
    // decides. For a 1024 x 768 area the height allows (737.28 - 32) / 552 = 1.28 and the width
    // 983.04 / 920 = 1.07, so the zoom is 1.07.
    const double fit = std::min ((area.getHeight() * 0.96 - 32) / 552, area.getWidth() * 0.96 / 920);
    if (fit >= 2.0)
        GTEST_SKIP() << "the screen fits every zoom; the small-screen run of this test shows it";

    auto* main = window->getMainComponent();
    // On a screen too small even for the lowest zoom, the window stays at 0.75 rather than
    // shrinking further.
    EXPECT_NEAR (main->getUiScale(), std::max (fit, 0.75), 1e-9);
    EXPECT_EQ (window->getContentComponent()->getWidth(), (int) std::lrint (920 * std::max (fit, 0.75)));
    EXPECT_TRUE (logLine ("Window: saved 160 %, screen ").contains (", opened " + ks::zoomPercentText (std::max (fit, 0.75)) + " at "));

    // Nothing changed: closing saves the position but not the size.
    window.reset();
    const auto quit = logLine ("Window at quit: ");
    EXPECT_TRUE (quit.isNotEmpty());
    EXPECT_FALSE (quit.endsWith (" (size saved)")) << quit;
}

TEST_F (Window, AZoomFromTheMenuResizesTheWindowAndIsSavedAtClose)
{
    auto window = std::make_unique<ks::MainWindow> (data);
    auto* main = window->getMainComponent();
    ASSERT_TRUE (main->onZoomRequested != nullptr);
    // Calls the handler directly, as choosing the menu entry would, with 0.75 x 1.25.
    main->onZoomRequested (0.9375);  // the "75 %" entry
    EXPECT_EQ (window->getContentComponent()->getWidth(), 862);  // 862.5 and 517.5 round to even
    EXPECT_EQ (window->getContentComponent()->getHeight(), 518);
    EXPECT_DOUBLE_EQ (main->getUiScale(), 0.9375);

    window.reset();
    EXPECT_TRUE (logLine ("Window at quit: ").startsWith ("Window at quit: 75 % at "));
    EXPECT_TRUE (logLine ("Window at quit: ").endsWith (" (size saved)"));
    // A second component on the same data folder proves that the zoom reached the file and not
    // only the log.
    ks::MainComponent reopened ({ data, false });
    EXPECT_DOUBLE_EQ (reopened.getUiScale(), 0.9375);
}

TEST_F (Window, AMaximisedWindowSavesNothingAtClose)
{
    auto window = std::make_unique<ks::MainWindow> (data);
    window->setFullScreen (true);
    // The window manager may maximise the window some time after the call, so the loop runs until
    // the state is seen. Closing earlier would test an ordinary window.
    ks::test::runMessageLoopUntil ([&] { return window->isFullScreen(); }, 30000);
    ASSERT_TRUE (window->isFullScreen());
    window.reset();
    EXPECT_TRUE (logLine ("Window at quit: ").isEmpty());
    // A missing file loads as an empty string, so this holds whether or not a settings file was
    // written.
    EXPECT_FALSE (data.getChildFile ("Kestrolin.settings").loadFileAsString().contains ("windowPos"));
}

TEST (MainComponentSettings, ASettingsFileTheGuardedParseRefusesIsSetAsideNotRead)
{
    const auto folder = freshFolder ("ks-main-hostile");
    const auto data = folder.getChildFile ("Velkaron/Kestrolin");
    data.createDirectory();
    const auto file = data.getChildFile ("Kestrolin.settings");
    // Deep enough to overflow the framework's recursive parser on the main thread's stack.
    std::string deep = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"scale\" val=\"1.5\"/>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    ASSERT_TRUE (file.replaceWithText (deep));
    // Opening the file is what moves it aside, so this has to come before the next two checks. The
    // valid scale of 1.5 at its start is not used: the result is the default 1.25.
    EXPECT_DOUBLE_EQ (ks::MainComponent::readUiScale (*ks::openSettingsFile (file, {})), 1.25);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (data.getChildFile ("Kestrolin.settings.damaged").loadFileAsString().toStdString(), deep);

    // A plain file is read as before.
    writeSettings (data, { { "scale", "1.5" } });
    EXPECT_DOUBLE_EQ (ks::MainComponent::readUiScale (*ks::openSettingsFile (file, {})), 1.5);
    folder.deleteRecursively();
}

TEST (MainComponentSettings, MutatedSettingsFilesGiveAZoomAndPositionInRange)
{
    const auto folder = freshFolder ("ks-main-mutated");
    const auto data = folder.getChildFile ("Velkaron/Kestrolin");
    writeSettings (data, { { "windowSize", "1.2" }, { "windowPos", "-20,40" } });
    // The valid file is kept as text, and each round alters a fresh copy, so damage does not build
    // up between rounds.
    const auto seed = data.getChildFile ("Kestrolin.settings").loadFileAsString().toStdString();
    const char* const tokens[] = { "nan", "inf", "-2147483649", "99999999999", ",", "<a>", "</a>", "\"", "<!DOCTYPE [",
                                   "&x", "<?p?>", "<!--" };
    // The fixed seed repeats the same sequence on each run, so a failing text can be produced
    // again.
    std::mt19937 random (11);
    for (int i = 0; i < 1000; ++i)
    {
        auto text = seed;
        // The limit is drawn anew before each edit. The first edit is certain, a second or third
        // depends on the draw, and a fourth cannot happen. At most 18 characters are removed, so
        // the text never becomes empty and the remainder below has a valid divisor.
        for (int e = 0; e < 1 + (int) (random() % 3); ++e)
        {
            const auto at = (size_t) (random() % text.size());
            if (random() % 3 == 0)
                text.erase (at, 1 + random() % 6);
            else
                text.insert (at, tokens[random() % std::size (tokens)]);
        }
        const auto file = data.getChildFile ("Kestrolin.settings");
        file.replaceWithText (text);
        // The settings as the main component opens and reads them.
        const auto settings = ks::openSettingsFile (file, {});
        const auto zoom = ks::MainComponent::readUiScale (*settings);
        // Written as two comparisons that must both hold, so a NaN fails as well.
        ASSERT_TRUE (zoom >= ks::kMinZoom && zoom <= ks::kMaxZoom) << text;
        // A damaged text may well lose its position; only one that is returned has to be in range.
        if (const auto p = ks::MainComponent::readWindowPos (*settings))
        {
            ASSERT_TRUE (std::abs (p->x) <= (1 << 20) && std::abs (p->y) <= (1 << 20)) << text;
        }
    }
    folder.deleteRecursively();
}
