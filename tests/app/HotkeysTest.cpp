#include "app/KeyHook.h"
#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "hosting/PluginWindow.h"
#include "platform/GlobalKeys.h"
#include "support/AppProcess.h"
#include "support/MessageLoop.h"
#include "ui/look/Look.h"
#include "ui/flows/HotkeyFlow.h"
#include "ui/main/MainComponent.h"
#include "ui/panels/SettingsDialog.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
using ks::test::runMessageLoopUntil;

// Tests that type keys own the keyboard focus: ctest runs them on a display of their own.
bool haveOwnDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("KS_TEST_OWN_DISPLAY", {}).isNotEmpty()
        && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

bool xdotool (const juce::StringArray& args)
{
    auto command = args;
    command.insert (0, "xdotool");
    return ks::test::runTool (command).has_value();
}

// A real window with a text box, the key hook on it, and a record of the strokes it hands on.
struct KeyWindow : ::testing::Test
{
    std::unique_ptr<juce::DocumentWindow> window;
    juce::TextButton button { "button" };
    juce::TextEditor editor;
    ks::KeyHook hook;
    juce::Array<ks::KeyStroke> strokes;
    bool useKeys = true;

    void SetUp() override
    {
        if (! haveOwnDisplay())
            GTEST_SKIP() << "runs on a display of its own (ctest runs it so)";
        window = std::make_unique<juce::DocumentWindow> ("ks-key-test", juce::Colours::black, 0, true);
        auto* content = new juce::Component();
        content->setSize (400, 200);
        content->addAndMakeVisible (button);
        content->addAndMakeVisible (editor);
        button.setBounds (10, 10, 100, 30);
        editor.setBounds (10, 60, 200, 30);
        window->setContentOwned (content, true);
        window->setUsingNativeTitleBar (true);
        window->setVisible (true);
        hook.attach (*window);
        hook.onKey = [this] (const ks::KeyStroke& s) { strokes.add (s); return useKeys; };
        ASSERT_TRUE (runMessageLoopUntil ([&] { return window->isOnDesktop() && window->getPeer() != nullptr; }));
        const auto id = juce::String ((juce::int64) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle());
        xdotool ({ "windowactivate", "--sync", id });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return window->getPeer()->isFocused(); }, 30000));
        button.grabKeyboardFocus();
    }

    void press (const juce::StringArray& keys)
    {
        auto args = keys;
        args.insert (0, "key");
        xdotool (args);
    }
};
} // namespace

TEST_F (KeyWindow, KeysGiveTheirCodesAndLabels)
{
    struct Case { const char* key; int code; int modifiers; const char* label; };
    const Case cases[] = {
        { "space", 32, 0, "Space" }, { "Right", 39, 0, "\xe2\x86\x92" }, { "Return", 13, 0, "Enter" },
        { "Next", 34, 0, "Page Down" }, { "l", 76, 0, "L" }, { "shift+1", 49, 1, "Shift+1" },
        { "ctrl+shift+F5", 116, 3, "Ctrl+Shift+F5" },
        { "semicolon", 186, 0, ";" }, { "KP_5", 53, 0, "5" }, { "Escape", 27, 0, "Esc" },
    };
    for (const auto& c : cases)
    {
        strokes.clear();
        press ({ c.key });
        // On a busy machine the server can still be moving the focus when the first press goes out.
        if (! runMessageLoopUntil ([&] { return ! strokes.isEmpty(); }, 3000))
            press ({ c.key });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! strokes.isEmpty(); }, 30000)) << c.key;
        EXPECT_EQ (strokes[0].keyCode, c.code) << c.key;
        EXPECT_EQ (strokes[0].modifiers, c.modifiers) << c.key;
        EXPECT_EQ (strokes[0].text, juce::String (juce::CharPointer_UTF8 (c.label))) << c.key;
        EXPECT_EQ (strokes.size(), 1) << c.key << ": each press is handed on once";
    }

    // The server turns Ctrl+Alt+F5 into a terminal switch before any window sees it; the map still names it.
    if (auto* display = XOpenDisplay (nullptr))
    {
        const auto f5 = (unsigned) XKeysymToKeycode (display, XK_F5);
        XCloseDisplay (display);
        const auto stroke = ks::KeyHook::strokeForX (f5, ControlMask | Mod1Mask, false);
        EXPECT_EQ (stroke.text, "Ctrl+Alt+F5");
        EXPECT_EQ (stroke.keyCode, 116);
    }

    // Modifier and lock keys alone are no keys: once the space typed after them has come, it is the one
    // stroke.
    strokes.clear();
    for (const auto* key : { "shift", "ctrl", "alt", "super", "Caps_Lock" })
        press ({ key });
    press ({ "Caps_Lock" });
    press ({ "space" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! strokes.isEmpty(); }, 30000));
    EXPECT_EQ (strokes.size(), 1);
    EXPECT_EQ (strokes[0].keyCode, 32);
}

TEST_F (KeyWindow, AHeldKeyRepeatsAndAFocusedTextBoxStillGetsItsKeys)
{
    // Held past the auto-repeat delay, until the repeats have come.
    xdotool ({ "keydown", "Right" });
    const auto repeated = runMessageLoopUntil ([&] { return strokes.size() >= 3; }, 30000);
    xdotool ({ "keyup", "Right" });
    ASSERT_TRUE (repeated);
    EXPECT_FALSE (strokes[0].isRepeat);
    EXPECT_TRUE (strokes.getLast().isRepeat);
    // Repeats the server sent before the release can still be on their way on a busy machine: a key
    // typed after the release comes after all of them.
    press ({ "Left" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return strokes.getLast().keyCode == 37; }, 30000));

    // The hook sees the key first; when it does not use it, the text box types it.
    strokes.clear();
    useKeys = false;
    editor.grabKeyboardFocus();
    press ({ "x" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor.getText() == "x"; }, 30000));
    EXPECT_EQ (strokes.size(), 1);
}

namespace
{
// Activates a window of this process and waits until it has the keyboard focus.
bool activate (juce::Component& window)
{
    if (! runMessageLoopUntil ([&] { return window.isOnDesktop() && window.getPeer() != nullptr; }))
        return false;
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
    xdotool ({ "windowactivate", "--sync", id });
    return runMessageLoopUntil ([&] { return window.getPeer()->isFocused(); }, 30000);
}
} // namespace

TEST (KeyWindowEveryWindow, HotkeysActInTheBuiltinEditorsWindowsAndTextFieldsKeepTheirKeys)
{
    if (! haveOwnDisplay())
        GTEST_SKIP() << "runs on a display of its own (ctest runs it so)";

    // The screen in its window, its hotkeys installed as the main screen installs them, global keys on
    // where the display allows them: a press in one of its own windows then acts once, through the
    // window, never a second time through the desktop.
    juce::DocumentWindow mainWindow ("ks-key-main", juce::Colours::black, 0, true);
    auto* screen = new juce::Component();
    screen->setSize (400, 200);
    mainWindow.setContentOwned (screen, true);
    mainWindow.setUsingNativeTitleBar (true);
    mainWindow.setVisible (true);
    juce::PropertySet settings;
    settings.setValue ("globalKeys", ks::KeyHook::isGlobalAvailable());
    std::vector<ks::KeyAction> actions;
    ks::HotkeyFlow hotkeys (settings, ks::HotkeyFlow::Host {
        .screen = *screen,
        .learnKey = [] (const ks::KeyStroke&) { return false; },
        .isTunerOpen = [] { return false; },
        .keysHeld = [] { return false; },
        .run = [&] (ks::KeyAction a) { actions.push_back (a); },
        .used = [] {},
        .saveSettings = [] {} });
    hotkeys.install();
    ASSERT_EQ (hotkeys.getKeyHook()->isGlobal(), ks::KeyHook::isGlobalAvailable());

    for (const auto* id : { "builtin:tovarin", "builtin:fennock" })
    {
        juce::PluginDescription description;
        for (const auto& d : ks::getBuiltinPluginDescriptions())
            if (d.fileOrIdentifier == id)
                description = d;
        auto plugin = ks::createBuiltinPlugin (description);
        ASSERT_NE (plugin, nullptr) << id;
        ks::PluginWindow window ("1 " + description.name, *plugin, {});
        window.setVisible (true);
        ASSERT_TRUE (window.showsOwnEditor()) << id;
        ASSERT_TRUE (activate (window)) << id;

        // Space plays; T, pressed after it, shows that Space acted once by the time T arrives.
        actions.clear();
        xdotool ({ "key", "space" });
        if (! runMessageLoopUntil ([&] { return ! actions.empty(); }, 3000))
            xdotool ({ "key", "space" }); // the server may still have been moving the focus
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! actions.empty(); }, 30000)) << id;
        xdotool ({ "key", "t" });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return actions.size() >= 2; }, 30000)) << id;
        EXPECT_EQ (actions, (std::vector<ks::KeyAction> { ks::KeyAction::playPause, ks::KeyAction::tuner })) << id;
    }

    // A text field of another of its windows types the key; no action runs.
    juce::TextEditor textBox;
    auto* editor = &textBox;
    juce::DocumentWindow textWindow ("ks-key-text", juce::Colours::black, 0, true);
    auto* content = new juce::Component();
    content->setSize (320, 50);
    editor->setBounds (10, 10, 300, 30);
    content->addAndMakeVisible (editor);
    textWindow.setContentOwned (content, true);
    textWindow.setUsingNativeTitleBar (true);
    textWindow.setVisible (true);
    ASSERT_TRUE (activate (textWindow));
    // Clicked into, as a player does.
    const auto centre = editor->getScreenBounds().getCentre();
    xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y), "click", "1" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->hasKeyboardFocus (false); }, 30000));
    actions.clear();
    xdotool ({ "key", "t" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getText() == "t"; }, 30000))
        << editor->getText();
    EXPECT_TRUE (actions.empty());
    hotkeys.uninstall();
}

TEST (Hotkeys, TheDispatchRunsOneActionByTheRules)
{
    ks::test::TempFolder folder;
    ks::Log::open (folder / "Logs");
    ks::Look look;
    ks::MainComponent::Options options;
    options.dataFolder = folder / "data";
    options.audioEnabled = false;
    ks::MainComponent main (options);

    ks::KeyStroke space;
    space.keyCode = 32;
    space.text = "Space";
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (space));
    EXPECT_EQ (main.getHotkeys().getLastKeyAction(), 0);

    auto repeat = space;
    repeat.isRepeat = true;
    main.getHotkeys().performKeyAction (-1);
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (repeat)); // used, but holding a key acts once
    EXPECT_EQ (main.getHotkeys().getLastKeyAction(), -1);

    ks::KeyStroke right;
    right.keyCode = 39;
    right.isRepeat = true;
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (right)); // seeking repeats
    EXPECT_EQ (main.getHotkeys().getLastKeyAction(), 2);

    // A key bound twice runs the lower index.
    main.getHotkeys().getKeyMap().keys[(size_t) ks::KeyAction::click] = main.getHotkeys().getKeyMap().keys[(size_t) ks::KeyAction::loop];
    ks::KeyStroke l;
    l.keyCode = 76;
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (l));
    EXPECT_EQ (main.getHotkeys().getLastKeyAction(), 4);

    ks::KeyStroke unbound;
    unbound.keyCode = 200;
    EXPECT_FALSE (main.getHotkeys().handleKeyStroke (unbound));

    // A dimmed dialog blocks every hotkey.
    main.showMessage ("TITLE", "text");
    main.getHotkeys().performKeyAction (-1);
    EXPECT_FALSE (main.getHotkeys().handleKeyStroke (space));
    EXPECT_EQ (main.getHotkeys().getLastKeyAction(), -1);
    main.closeOverlay();

    // The settings dialog learns a key first, and moves a binding instead of doubling it.
    auto& map = main.getHotkeys().getKeyMap();
    juce::AudioDeviceManager devices;
    ks::SettingsDialog dialog (devices, map, false, 1);
    int changes = 0;
    dialog.onKeysChanged = [&] { ++changes; };
    dialog.toggleLearning (ks::SettingsDialog::rowOfAction ((int) ks::KeyAction::record));
    EXPECT_TRUE (dialog.handleLearnKey (space));
    EXPECT_EQ (map.keys[(size_t) ks::KeyAction::record].keyCode, 32);
    EXPECT_FALSE (map.keys[(size_t) ks::KeyAction::playPause].isBound());
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (dialog.handleLearnKey (space)); // not learning any more
    dialog.toggleLearning (0);
    ks::KeyStroke escape;
    escape.keyCode = 27;
    EXPECT_TRUE (dialog.handleLearnKey (escape));
    EXPECT_EQ (dialog.getLearningRow(), -1);
    EXPECT_FALSE (map.keys[0].isBound());

    main.saveSettings();
    EXPECT_TRUE (main.getSettings().getValue ("keys").contains ("\n32:0:Space"));
    EXPECT_TRUE (main.getSettings().getBoolValue ("keysClick", false));
    ks::Log::close();
}

TEST (KeyWindowGlobal, GlobalKeysObserveAnotherApplicationInFront)
{
    if (! haveOwnDisplay() || ! ks::KeyHook::isGlobalAvailable())
        GTEST_SKIP() << "no X server with RECORD";

    ks::KeyHook hook;
    juce::Array<ks::KeyStroke> strokes;
    hook.onKey = [&] (const ks::KeyStroke& s) { strokes.add (s); return true; };
    hook.setGlobal (true);
    ASSERT_TRUE (hook.isGlobal());

    ks::test::TempFolder folder;
    const auto xevOut = folder / "xev.txt";
    juce::ChildProcess xev;
    ASSERT_TRUE (xev.start (juce::StringArray { "sh", "-c", "exec xev -name ks-xev -event keyboard > '" + xevOut.getFullPathName() + "'" }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ks::test::runTool ({ "xdotool", "search", "--name", "ks-xev" }).value_or ("").trim().isNotEmpty(); }, 30000));
    const auto id = ks::test::runTool ({ "xdotool", "search", "--name", "ks-xev" }).value_or ("").trim().upToFirstOccurrenceOf ("\n", false, false);
    ks::test::runTool ({ "xdotool", "windowactivate", "--sync", id });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ks::test::runTool ({ "xdotool", "getwindowfocus" }).value_or ("") == id; }, 30000));

    ks::test::runTool ({ "xdotool", "key", "space" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! strokes.isEmpty(); }, 30000));
    EXPECT_EQ (strokes[0].keyCode, 32);
    EXPECT_EQ (strokes.size(), 1); // presses only; releases never act
    ASSERT_TRUE (runMessageLoopUntil ([&] { return xevOut.loadFileAsString().contains ("KeyPress event"); }, 30000));

    // Off again, the hook sees nothing more, while xev, in front, sees the key.
    hook.setGlobal (false);
    strokes.clear();
    const auto presses = [&] {
        const auto text = xevOut.loadFileAsString();
        int n = 0;
        for (auto i = text.indexOf ("KeyPress event"); i >= 0; i = text.indexOf (i + 1, "KeyPress event"))
            ++n;
        return n;
    };
    const auto pressesBefore = presses();
    ks::test::runTool ({ "xdotool", "key", "space" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return presses() > pressesBefore; }, 30000));
    ks::test::runMessageLoopFor (300);
    EXPECT_TRUE (strokes.isEmpty());
    xev.kill();
}

TEST (Hotkeys, WaylandHasNoGlobalKeys)
{
    ::setenv ("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_FALSE (ks::KeyHook::isGlobalAvailable());
    ks::KeyHook hook;
    hook.setGlobal (true);
    EXPECT_FALSE (hook.isGlobal());
    ::unsetenv ("XDG_SESSION_TYPE");
}
