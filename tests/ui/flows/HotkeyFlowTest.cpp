#include <gtest/gtest.h>

#include "ui/flows/HotkeyFlow.h"

#include <vector>

namespace
{
ks::KeyStroke strokeOf (int keyCode, int modifiers = 0, bool repeat = false)
{
    ks::KeyStroke s;
    s.keyCode = keyCode;
    s.modifiers = modifiers;
    s.isRepeat = repeat;
    return s;
}

// The hotkey flow over settings of its own and a screen of nothing but a component; what it asks of the
// screen is written down, and the screen's answers are the test's to set.
struct HotkeyFlowTest : ::testing::Test
{
    juce::PropertySet settings;
    juce::Component screen;
    bool learning = false, tunerOpen = false, held = false;
    std::vector<ks::KeyAction> run;
    std::vector<ks::KeyStroke> learnt;
    int used = 0, saves = 0;

    std::unique_ptr<ks::HotkeyFlow> make()
    {
        return std::make_unique<ks::HotkeyFlow> (settings, ks::HotkeyFlow::Host {
            .screen = screen,
            .learnKey = [this] (const ks::KeyStroke& s) {
                if (learning)
                    learnt.push_back (s);
                return learning;
            },
            .isTunerOpen = [this] { return tunerOpen; },
            .keysHeld = [this] { return held; },
            .run = [this] (ks::KeyAction a) { run.push_back (a); },
            .used = [this] { ++used; },
            .saveSettings = [this] { ++saves; } });
    }
};
} // namespace

// The keys come from "keys" as written, the global choice from "globalKeys"; a file from before the click
// action ("keysClick" missing) gets the click's default key.
TEST_F (HotkeyFlowTest, TheKeysAndTheGlobalChoiceComeFromTheSettings)
{
    {
        const auto flow = make();
        EXPECT_FALSE (flow->areGlobalKeysOn());
        for (int i = 0; i < ks::keyActionCount; ++i)
            EXPECT_TRUE (flow->getKeyMap().keys[(size_t) i].sameBinding (ks::KeyMap::defaultKey (i))) << i;
    }

    ks::KeyMap map;
    map.keys[(size_t) ks::KeyAction::loop] = strokeOf ('Q', ks::KeyStroke::ctrl);
    map.keys[(size_t) ks::KeyAction::click] = {};
    map.seekSeconds = 10.0;
    settings.setValue ("keys", map.toString());
    settings.setValue ("keysClick", true);
    settings.setValue ("globalKeys", true);
    {
        const auto flow = make();
        EXPECT_TRUE (flow->areGlobalKeysOn());
        EXPECT_TRUE (flow->getKeyMap().keys[(size_t) ks::KeyAction::loop].sameBinding (strokeOf ('Q', ks::KeyStroke::ctrl)));
        EXPECT_FALSE (flow->getKeyMap().keys[(size_t) ks::KeyAction::click].isBound());  // unbound on purpose
        EXPECT_DOUBLE_EQ (flow->getKeyMap().seekSeconds, 10.0);
    }

    settings.removeValue ("keysClick");
    const auto flow = make();
    EXPECT_TRUE (flow->getKeyMap().keys[(size_t) ks::KeyAction::click].sameBinding (ks::KeyMap::defaultClickKey()));
}

// Who gets a stroke, in order: the settings dialog learning a key, the tuner's own key over the overlay,
// then nobody while the overlay or the plug-in list holds the keys, else the action bound to it.
TEST_F (HotkeyFlowTest, AStrokeGoesToTheLearningDialogTheTunerOrItsAction)
{
    const auto flow = make();
    const auto& keys = flow->getKeyMap().keys;
    const auto play = keys[(size_t) ks::KeyAction::playPause];
    const auto tuner = keys[(size_t) ks::KeyAction::tuner];
    ASSERT_TRUE (play.isBound());
    ASSERT_TRUE (tuner.isBound());

    EXPECT_TRUE (flow->handleKeyStroke (play));
    EXPECT_EQ (run, std::vector<ks::KeyAction> { ks::KeyAction::playPause });
    EXPECT_EQ (used, 1);
    EXPECT_EQ (flow->getLastKeyAction(), (int) ks::KeyAction::playPause);

    // Learning: the dialog takes even a bound key, and nothing runs.
    learning = true;
    EXPECT_TRUE (flow->handleKeyStroke (play));
    EXPECT_EQ (learnt.size(), 1u);
    EXPECT_EQ (run.size(), 1u);
    learning = false;

    // The overlay holds the keys: they are left to it, all but the tuner's while the tuner shows.
    held = true;
    EXPECT_FALSE (flow->handleKeyStroke (play));
    EXPECT_FALSE (flow->handleKeyStroke (tuner));
    tunerOpen = true;
    EXPECT_TRUE (flow->handleKeyStroke (tuner));
    EXPECT_TRUE (flow->handleKeyStroke (strokeOf (tuner.keyCode, tuner.modifiers, true)));  // held down: once
    EXPECT_FALSE (flow->handleKeyStroke (play));
    EXPECT_EQ (run, (std::vector<ks::KeyAction> { ks::KeyAction::playPause, ks::KeyAction::tuner }));
    EXPECT_EQ (used, 1);
    held = tunerOpen = false;

    // A key bound to nothing, or to the same key with other modifiers, is not used.
    EXPECT_FALSE (flow->handleKeyStroke (strokeOf (200)));
    EXPECT_FALSE (flow->handleKeyStroke (strokeOf (play.keyCode, play.modifiers ^ ks::KeyStroke::alt)));
    EXPECT_EQ (run.size(), 2u);
}

// Holding a key acts once, except seeking back and forward, which repeats.
TEST_F (HotkeyFlowTest, OnlySeekingRepeatsWhileAKeyIsHeld)
{
    const auto flow = make();
    const auto& keys = flow->getKeyMap().keys;
    for (int i = 0; i < ks::keyActionCount; ++i)
    {
        const auto& key = keys[(size_t) i];
        if (! key.isBound())
            continue;
        run.clear();
        EXPECT_TRUE (flow->handleKeyStroke (strokeOf (key.keyCode, key.modifiers, true))) << ks::keyActionName (i);
        const bool seeks = i == (int) ks::KeyAction::back || i == (int) ks::KeyAction::forward;
        EXPECT_EQ (run.size(), seeks ? 1u : 0u) << ks::keyActionName (i);
    }
}

// The global choice is kept and written at once; the hook lives from install to uninstall, on the screen.
TEST_F (HotkeyFlowTest, TheGlobalChoiceIsSavedAndTheHookLivesFromInstallToUninstall)
{
    const auto flow = make();
    EXPECT_EQ (flow->getKeyHook(), nullptr);
    flow->setGlobalKeys (true);
    EXPECT_TRUE (flow->areGlobalKeysOn());
    EXPECT_EQ (saves, 1);
    flow->setGlobalKeys (false);
    EXPECT_EQ (saves, 2);

    flow->install();
    ASSERT_NE (flow->getKeyHook(), nullptr);
    EXPECT_FALSE (flow->getKeyHook()->isGlobal());
    // The hook hands its strokes to the flow.
    const auto play = flow->getKeyMap().keys[(size_t) ks::KeyAction::playPause];
    ASSERT_NE (flow->getKeyHook()->onKey, nullptr);
    EXPECT_TRUE (flow->getKeyHook()->onKey (play));
    EXPECT_EQ (run, std::vector<ks::KeyAction> { ks::KeyAction::playPause });
    flow->attachWindow();  // no window around the screen: nothing more to listen on
    flow->uninstall();
    EXPECT_EQ (flow->getKeyHook(), nullptr);
}
