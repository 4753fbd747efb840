#include <gtest/gtest.h>

#include "app/Updater.h"
#include "support/MessageLoop.h"
#include "ui/flows/MenuFlow.h"
#include "ui/flows/UpdateFlow.h"

#include <optional>
#include <vector>

namespace
{
// The menus flow over settings of its own, a screen of nothing but a component and the real update flow;
// what either asks of the screen is written down.
struct MenuFlowTest : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::PropertiesFile settings { folder / "Kestrolin.settings", juce::PropertiesFile::Options() };
    juce::Component screen;
    double zoom = 1.25;
    juce::StringArray asked;
    ks::UpdateFlow updates { ks::UpdateFlow::Host {
        .settings = settings,
        .showBadge = [] (bool) {},
        .showUpdateDialog = [this] (const ks::UpdateInfo& offer) { asked.add ("update dialog " + offer.version); },
        .showDialog = [this] (std::unique_ptr<juce::Component>, juce::Rectangle<int>) { asked.add ("dialog"); },
        .closeDialog = [] {} } };
    ks::MenuFlow menus { ks::MenuFlow::Host {
        .settings = settings,
        .screen = screen,
        .updates = updates,
        .catalog = [] { return static_cast<ks::PluginCatalog*> (nullptr); },
        .showAudioSettings = [this] (int tab) { asked.add ("settings tab " + juce::String (tab)); },
        .offerProblemReport = [this] { asked.add ("report"); },
        .zoom = [this] { return zoom; },
        .setZoom = [this] (double z) { asked.add ("zoom " + juce::String (z)); },
        .showMessage = [this] (const juce::String& title, const juce::String&) { asked.add ("message " + title); } } };

    struct Entry
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };
    std::vector<Entry> entries() const
    {
        std::vector<Entry> found;
        const auto menu = menus.makeSettingsMenu(); // the iterator keeps only a reference
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (const auto& item = it.getItem(); item.itemID != 0)
                found.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
        return found;
    }
    std::optional<Entry> entry (int id) const
    {
        for (const auto& e : entries())
            if (e.id == id)
                return e;
        return std::nullopt;
    }
};

// A version above every release this code will have.
ks::UpdateInfo offer() { return { "999.0.0", "https://example.invalid/k.deb", juce::String::repeatedString ("0", 64), {}, 1 }; }
} // namespace

// Each choice goes where it says, and a dismissed menu or a choice that cannot be made does nothing.
TEST_F (MenuFlowTest, EachChoiceGoesWhereItSays)
{
    const struct
    {
        int identifier;
        const char* expected;
    } cases[] = {
        { 0, "" },                   // dismissed
        { 1, "settings tab 0" },
        { 2, "settings tab 1" },
        { 3, "" },                   // no catalog to rescan
        { 4, "report" },
        { 8, "" },                   // no update offered
        { 1060, "zoom 0.75" },
        { 1125, "zoom 1.5625" },
        { 1500, "zoom 2" },          // limited to the largest zoom
        { 1001, "zoom 0.75" },       // and to the smallest
    };
    for (const auto& c : cases)
    {
        asked.clear();
        menus.handleSettingsMenu (c.identifier);
        EXPECT_EQ (asked.joinIntoString (", "), juce::String (c.expected)) << c.identifier;
    }
}

// Without a catalog the rescan is greyed; an offered update leads the menu and its choice shows the offer,
// which counts as seen; "Check automatically" shows and switches "updateAuto".
TEST_F (MenuFlowTest, TheMenuShowsWhatTheUpdatesAndTheSettingsSay)
{
    ASSERT_TRUE (entry (3).has_value());
    EXPECT_FALSE (entry (3)->enabled);
    EXPECT_FALSE (entry (8).has_value());
    ASSERT_TRUE (entry (6).has_value());
    EXPECT_TRUE (entry (6)->enabled);
    ASSERT_TRUE (entry (7).has_value());
    EXPECT_TRUE (entry (7)->ticked);

    updates.checkFinished (offer(), false);
    const auto all = entries();
    ASSERT_FALSE (all.empty());
    EXPECT_EQ (all.front().id, 8);
    EXPECT_TRUE (all.front().text.startsWith ("Update to 999.0.0")) << all.front().text;
    menus.handleSettingsMenu (8);
    EXPECT_EQ (asked, juce::StringArray { "update dialog 999.0.0" });
    EXPECT_EQ (settings.getValue ("updateSeen"), "999.0.0");

    // An answer without a newer version takes the offer back.
    updates.checkFinished (ks::UpdateInfo { ks::Updater::currentVersion(), {}, {}, {}, 0 }, false);
    EXPECT_FALSE (entry (8).has_value());

    menus.handleSettingsMenu (7);
    EXPECT_FALSE (settings.getBoolValue ("updateAuto", true));
    EXPECT_FALSE (entry (7)->ticked);
    menus.handleSettingsMenu (7);
    EXPECT_TRUE (settings.getBoolValue ("updateAuto", false));
}
