// Every control of the main screen pressed once, with a song loaded: what it opens (a menu, a panel, a
// dialog) or what it switches, read from the screen's own state.

#include <gtest/gtest.h>

#include <typeinfo>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "support/AppProcess.h"
#include "support/MessageLoop.h"
#include "ui/controls/ControlsAccess.h"
#include "ui/look/SaveDialog.h"
#include "ui/panels/CountInPanel.h"
#include "ui/panels/SpeedKeyPanel.h"
#include "ui/panels/TempoPanel.h"
#include "ui/panels/TunerPanel.h"

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::test::runMessageLoopUntil;

// Looks among the parent's direct children for a visible one whose runtime type name contains
// "MenuWindow", because JUCE keeps that class private and no cast can name it. Null means no menu
// is open, which the tests also use as the sign that one has closed.
juce::Component* openMenu (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (juce::String (typeid (*child).name()).contains ("MenuWindow") && child->isVisible())
            return child;
    return nullptr;
}

struct ControlsTable : ::testing::Test
{
    ks::test::TempFolder folder;
    std::unique_ptr<ks::MainComponent> main;

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp. gtest then leaves out the test body but still runs
        // TearDown, so main can be null there.
        if (! ks::test::AppProcess::haveDisplay())
            GTEST_SKIP() << "pop-up menus need a display (scripts/test starts one)";
        ks::Log::open (folder / "Logs");
        main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { folder / "data", false });
        const auto file = folder / "Groove.wav";
        const auto audio = ks::test::drumPattern (ks::test::beatTimes (120.0, 0.5, 19.5), 20.0, 44100.0);
        ASSERT_TRUE (ks::test::writeWav (file, audio, 44100.0));
        main->getSongs().load (file, std::nullopt);
        // The analysis goes on after load returns. Waiting for both the grid and the end of the
        // analysis gives the tests a settled screen; a timeout is a fatal failure, so the test
        // body doesn't run.
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            return main->getEngine().player.getBeatGrid() != nullptr && ! Access::analysing (*main);
        }, 30000));
    }
    void TearDown() override
    {
        // The screen goes while the log is still open, the reverse of the order in SetUp.
        main.reset();
        ks::Log::close();
    }
};
} // namespace

TEST_F (ControlsTable, EveryMenuButtonOpensItsMenu)
{
    for (const auto* name : { "settings", "song", "input", "output", "project", "setMenu" })
    {
        // A menu left from the round before would satisfy the wait below at once, so each round
        // must start with none.
        ASSERT_EQ (openMenu (*main), nullptr) << name;
        Access::press (*main, name);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return openMenu (*main) != nullptr; }, 30000)) << name;
        // The key goes straight to the menu component, so keyboard focus plays no part.
        openMenu (*main)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return openMenu (*main) == nullptr; }, 30000)) << name;
        EXPECT_EQ (Access::overlay (*main), nullptr) << name;
    }
}

TEST_F (ControlsTable, EveryPanelButtonOpensItsPanelInPlace)
{
    // The tempo and count-in panels end at the gear's right edge. With that edge at 886, they
    // start at 886 - 420 = 466 and 886 - 432 = 454.
    const auto gearRight = Access::bounds (*main, "countInSettings").getRight();
    struct Case
    {
        const char* control;
        std::function<bool (juce::Component*)> isTheContent;
        // Empty means the place isn't checked, as for speedKey and save.
        juce::Rectangle<int> bounds;
        bool dims;
    };
    const Case cases[] = {
        { "tuner", [] (juce::Component* c) { return dynamic_cast<ks::TunerPanel*> (c) != nullptr; }, { 240, 128, 440, 296 }, false },
        { "tempo", [] (juce::Component* c) { return dynamic_cast<ks::TempoPanel*> (c) != nullptr; }, { gearRight - 420, 214, 420, 238 }, false },
        { "countInSettings", [] (juce::Component* c) { return dynamic_cast<ks::CountInPanel*> (c) != nullptr; }, { gearRight - 432, 214, 432, 318 }, false },
        { "speedKey", [] (juce::Component* c) { return dynamic_cast<ks::SpeedKeyPanel*> (c) != nullptr; }, {}, false },
        { "save", [] (juce::Component* c) { return dynamic_cast<ks::SaveDialog*> (c) != nullptr; }, {}, true },
    };
    for (const auto& c : cases)
    {
        Access::press (*main, c.control);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) != nullptr; }, 30000)) << c.control;
        EXPECT_TRUE (c.isTheContent (Access::overlay (*main)->getContent())) << c.control;
        if (! c.bounds.isEmpty())
        {
            EXPECT_EQ (Access::contentBounds (*main), c.bounds) << c.control;
        }
        EXPECT_EQ (Access::overlay (*main)->dim, c.dims) << c.control;
        // A panel that dims the screen must stay open on a click beside it; one that doesn't dim
        // must close.
        EXPECT_EQ (Access::overlay (*main)->closeOnOutsideClick, ! c.dims) << c.control;
        // The short run of the message loop lets posted work finish, so that the next round's wait
        // can't be met by this overlay.
        main->closeOverlay();
        ks::test::runMessageLoopFor (20);
    }
}

TEST_F (ControlsTable, EverySwitchSwitches)
{
    auto& engine = main->getEngine();
    auto& player = engine.player;
    struct Case
    {
        const char* control;
        // Reads the live value at each call, so one case can compare the state before and after a
        // press.
        std::function<bool()> state;
    };
    const Case cases[] = {
        { "play", [&] { return player.playIntent.load(); } },
        { "loop", [&] { return player.getLoop().on; } },
        { "return", [&] { return player.returnOnStop.load(); } },
        { "countIn", [&] { return player.countInOn.load(); } },
        { "click", [&] { return player.clickOn.load(); } },
        { "mute", [&] { return engine.muted.load(); } },
        { "tips", [&] { return Access::tipsButtonOn (*main); } },
    };
    for (const auto& c : cases)
    {
        const bool before = c.state();
        main->getSession().changesWritten();
        // The first press must flip the state and the second restore it, so no default value is
        // assumed and the cases don't affect one another. No message loop runs in between: the
        // switch has to act within the press.
        Access::press (*main, c.control);
        EXPECT_NE (c.state(), before) << c.control;
        Access::press (*main, c.control);
        EXPECT_EQ (c.state(), before) << c.control;
    }

    // Stop ends play; the click switch is written at once.
    Access::press (*main, "play");
    // Without this check, the test of stop would also pass if play had never started.
    ASSERT_TRUE (player.playIntent.load());
    Access::press (*main, "stop");
    EXPECT_FALSE (player.playIntent.load());
    Access::press (*main, "click");
    EXPECT_EQ (main->getSettings().getBoolValue ("clickOn", false), player.clickOn.load());

    // The SET tab and back.
    Access::selectTab (*main, 1);
    EXPECT_TRUE (Access::setTab (*main));
    Access::selectTab (*main, 0);
    EXPECT_FALSE (Access::setTab (*main));
}
