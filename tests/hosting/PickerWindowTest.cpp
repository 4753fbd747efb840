// The picker in a real window under the X server, over a 920 x 552 screen at zoom 1.25, listing what a
// real catalog scan of the test bundles found, and driven by xdotool as a user would.

#include "HostingSupport.h"
#include "PickerSupport.h"
#include "support/DesktopWindow.h"

#include "hosting/PluginCatalog.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
using ks::PluginPicker;
using ks::test::idOf;
using ks::test::rowTexts;

constexpr float zoom = 1.25f;

// The screen at 920 x 552 design pixels, scaled by 1.25 as the main window scales its content.
class ZoomedScreen : public juce::Component
{
public:
    ZoomedScreen()
    {
        addAndMakeVisible (screen);
        screen.setTransform (juce::AffineTransform::scale (zoom));
        setSize (juce::roundToInt (920 * zoom), juce::roundToInt (552 * zoom));
    }

    ks::test::PickerHost screen;
};

class PickerWindow : public ks::test::PickerTest
{
protected:
    void SetUp() override
    {
        // It types and clicks with the display's own keyboard and pointer: another test's window on the
        // shared display would get in the way, so ctest runs it on a display of its own.
        if (const auto why = ks::test::whyNoWindowTest(); why.isNotEmpty())
            GTEST_SKIP() << why;

        // A real scan of a folder of links to the test bundles, in child processes.
        plugins.createDirectory();
        for (const auto* bundle : { "KsGain", "KsMono", "KsLatency" })
            ASSERT_TRUE (ks::test::testBundle (bundle).createSymbolicLink (plugins.getChildFile (juce::String (bundle) + ".vst3"), true));
        formats.addFormat (new juce::VST3PluginFormat());
        catalog = std::make_unique<ks::PluginCatalog> (formats, temp / "plugins.xml");
        catalog->folders = { plugins };
        catalog->childExecutable = juce::File (ks::test::testHostPath());
        auto changes = 0;
        const auto changeId = catalog->onChange.add ([&changes] { ++changes; });
        catalog->startScan (false);
        ASSERT_TRUE (ks::test::runLoopUntil ([&] { return changes >= 2 && ! catalog->isThreadRunning(); }, 60000));
        catalog->onChange.remove (changeId);
        ASSERT_EQ (catalog->visible.size(), 5u);

        window.setName ("Kestrolin picker test");
        driver.windowId = ks::test::showOnDesktop (window, { 80, 60 });
        ASSERT_TRUE (driver.windowId.isNotEmpty());
        driver.follow (window);

        // Opened as the main screen opens it: over the whole screen, anchored at the second slot card.
        picker = std::make_unique<PluginPicker> (catalog->visible, 1, juce::Rectangle<int> (226, 276, 132, 186), &state, nullptr);
        picker->onChoose = [this] (const juce::PluginDescription& d) { chosen.push_back (d); };
        picker->onClose = [this] { ++closes; };
        picker->onStateChanged = [this] { ++stateChanges; };
        window.screen.addAndMakeVisible (*picker);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        picker.reset();
        window.removeFromDesktop();
        ks::test::runMessageLoopFor (50);
    }

    void xdo (const juce::StringArray& args) { ASSERT_TRUE (driver.xdo (args)) << args.joinIntoString (" "); }

    // A click with a button at a design point of the screen, times the zoom, relative to the window; it
    // returns once the window has handled the release.
    void clickAt (juce::Point<float> design, int button)
    {
        ASSERT_TRUE (driver.moveTo (design.x, design.y));
        ASSERT_TRUE (driver.click (button));
    }

    // The centre of a list row in design pixels of the screen.
    juce::Point<float> rowCentre (int row) const
    {
        const auto list = picker->list.getBounds().toFloat();
        return { list.getX() + 80.0f, list.getY() + (float) (row * PluginPicker::rowHeight) + 12.0f };
    }

    // The whole X screen, as a person sees it.
    juce::Image screenshot (const juce::String& name)
    {
        const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("picker-pictures");
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        if (! ks::test::runWhileLooping ({ "import", "-window", "root", file.getFullPathName() }))
            return {};
        return juce::ImageFileFormat::loadFrom (file);
    }

    ks::test::ScratchFolder temp;
    juce::File plugins = temp / "VST3";
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<ks::PluginCatalog> catalog;
    ZoomedScreen window;
    ks::test::WindowDriver driver { {}, zoom, 80 };
};

TEST_F (PickerWindow, TypeChooseCloseAndHideWithTheMouseAndKeys)
{
    // The search box takes the focus once the picker is on screen.
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return picker->searchBox.hasKeyboardFocus (false); }, 30000));
    const auto rows = rowTexts (*picker);
    EXPECT_EQ (rows.joinIntoString ("|"), "# BUILT-IN|Fennock / sub|Tovarin / sub|# KESTROLIN TESTS (3)");

    xdo ({ "type", "--delay", "40", "gain" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return picker->searchBox.getText() == "gain"; }, 30000))
        << picker->searchBox.getText();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return rowTexts (*picker).size() == 2; }, 30000));
    EXPECT_EQ (rowTexts (*picker).joinIntoString ("|"), "# KESTROLIN TESTS|KsGain");

    // Down at the last row keeps it; Return chooses it.
    xdo ({ "key", "Down" });
    xdo ({ "key", "Return" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return ! chosen.empty(); }, 30000));
    ASSERT_EQ (chosen.size(), 1u);
    const auto gain = catalog->visible[2]; // after the two built-ins
    ASSERT_EQ (gain.name, "KsGain");
    EXPECT_EQ (idOf (chosen[0]), idOf (gain));
    EXPECT_EQ (chosen[0].manufacturerName, "Kestrolin Tests");
    EXPECT_EQ (closes, 0);

    xdo ({ "key", "Escape" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return closes == 1; }, 30000));

    // A press outside the panel asks to close; one inside it does not.
    clickAt (picker->panelBounds.getCentre().toFloat() + juce::Point<float> (0.0f, 190.0f), 1);
    clickAt ({ 700.0f, 100.0f }, 1);
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return closes == 2; }, 30000));
    ASSERT_TRUE (ks::test::runPostedMessages());
    EXPECT_EQ (closes, 2);

    // The picker's probes in the real window: the host's background outside the panel, the panel's fill.
    const auto open = screenshot ("window-search.png");
    ASSERT_TRUE (open.isValid());
    const auto origin = window.getScreenPosition();
    const auto pixel = [&] (juce::Point<float> design) {
        return open.getPixelAt (origin.x + (int) std::floor (design.x * zoom), origin.y + (int) std::floor (design.y * zoom));
    };
    EXPECT_EQ (pixel ({ 40.0f, 40.0f }).getARGB(), ks::Palette::windowBackground);
    EXPECT_EQ (pixel ({ 880.0f, 520.0f }).getARGB(), ks::Palette::windowBackground);
    EXPECT_EQ (pixel ({ (float) picker->panelBounds.getRight() - 8.0f, (float) picker->panelBounds.getY() + 16.0f }).getARGB(),
               ks::Palette::inkDeep);

    // A right click on the plug-in's row opens its menu over the screen.
    clickAt (rowCentre (1), 3);
    juce::Component* menu = nullptr;
    ASSERT_TRUE (ks::test::runMessageLoopUntil (
        [&] {
            for (auto* c : window.screen.getChildren())
                if (c != picker.get() && c->isVisible())
                    menu = c;
            return menu != nullptr && menu->getNumChildComponents() == 3;
        },
        30000));
    ASSERT_TRUE (ks::test::runPostedMessages());
    const auto withMenu = screenshot ("window-menu.png");
    ASSERT_TRUE (withMenu.isValid());
    // The menu lies inside the screen and over the panel's list, scaled with it.
    const auto menuArea = window.screen.getLocalArea (menu, menu->getLocalBounds());
    EXPECT_TRUE (window.screen.getLocalBounds().contains (menuArea)) << menuArea.toString();
    EXPECT_GT (menuArea.getWidth(), 120);

    // Its second item: "Hide this plugin".
    auto* hide = menu->getChildComponent (1);
    const auto target = hide->localPointToGlobal (hide->getLocalBounds().getCentre());
    // The menu follows the pointer by polling it, not through the events the driver counts: the item's
    // effect below is what shows the click arrived.
    xdo ({ "mousemove", juce::String (target.x), juce::String (target.y) });
    xdo ({ "click", "1" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return state.hidden.contains (idOf (gain)); }, 30000))
        << state.hidden.joinIntoString (", ");
    EXPECT_EQ (rowTexts (*picker).joinIntoString ("|"), "# HIDDEN|KsGain / sub !");
    EXPECT_EQ (stateChanges, 1);
    EXPECT_TRUE (state.favorites.isEmpty());
    ASSERT_TRUE (ks::test::runPostedMessages());
    screenshot ("window-hidden.png");

    // Emptied, the list is back to browsing, the plug-in under the collapsed HIDDEN group.
    clickAt (picker->searchBox.getBounds().getCentre().toFloat(), 1);
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return picker->searchBox.hasKeyboardFocus (false); }, 30000));
    xdo ({ "key", "ctrl+a", "BackSpace" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return picker->searchBox.getText().isEmpty(); }, 30000));
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return rowTexts (*picker).size() == 5; }, 30000));
    EXPECT_EQ (rowTexts (*picker).joinIntoString ("|"), "# BUILT-IN|Fennock / sub|Tovarin / sub|# KESTROLIN TESTS (2)|# HIDDEN (1)");
}

TEST_F (PickerWindow, AClickOnRescanLeavesTheFocusInTheSearchBoxSoReturnChooses)
{
    int rescans = 0;
    picker->onRescan = [&rescans] { ++rescans; };
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return picker->searchBox.hasKeyboardFocus (false); }, 30000));
    xdo ({ "type", "--delay", "40", "gain" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return rowTexts (*picker).size() == 2; }, 30000));

    clickAt (picker->rescanButton.getBounds().getCentre().toFloat(), 1);
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return rescans == 1; }, 30000));
    EXPECT_TRUE (picker->searchBox.hasKeyboardFocus (false));

    // Return chooses the selected search result; it does not press the button again.
    xdo ({ "key", "Return" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return ! chosen.empty(); }, 30000)) << rescans;
    EXPECT_EQ (chosen[0].name, "KsGain");
    EXPECT_EQ (rescans, 1);
}
} // namespace
