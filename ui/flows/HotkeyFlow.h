#pragma once
// Owns the hotkeys: the key map and the global-keys choice read from the settings, the hook on Kestrolin's
// windows (and on the desktop while global keys are on), and which action a stroke stands for.

#include <functional>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/KeyHook.h"
#include "app/KeyMap.h"

namespace ks
{
// Message thread only.
class HotkeyFlow
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        // The hook listens on it and on its window.
        juce::Component& screen;
        // The settings dialog learning a key takes the stroke first.
        std::function<bool (const KeyStroke&)> learnKey;
        // The tuner takes its own key even over the overlay.
        std::function<bool()> isTunerOpen;
        // The overlay or the plug-in list takes the keys for now.
        std::function<bool()> keysHeld;
        // Does what an action stands for.
        std::function<void (KeyAction)> run;
        // After a stroke was used: the displays follow.
        std::function<void()> used;
        // Writes the settings (the keys and the global-keys choice with them).
        std::function<void()> saveSettings;
    };

    // Reads "keys" and "globalKeys".
    HotkeyFlow (const juce::PropertySet& settings, Host host);
    ~HotkeyFlow();

    HotkeyFlow (const HotkeyFlow&) = delete;
    HotkeyFlow& operator= (const HotkeyFlow&) = delete;

    // Starts listening on the screen and its window, and on the desktop when global keys are on.
    void install();
    // The screen moved into a window: the hook listens there too.
    void attachWindow();
    // Stops listening.
    void uninstall();

    bool handleKeyStroke (const KeyStroke& stroke);
    void performKeyAction (int action);

    void setGlobalKeys (bool on);
    bool areGlobalKeysOn() const { return globalKeys; }
    KeyMap& getKeyMap() { return keyMap; }
    const KeyMap& getKeyMap() const { return keyMap; }
    int getLastKeyAction() const { return lastKeyAction; }
    KeyHook* getKeyHook() { return keyHook.get(); }

private:
    Host host;
    KeyMap keyMap;
    bool globalKeys = false;
    std::unique_ptr<KeyHook> keyHook;
    int lastKeyAction = -1; // for tests of actions whose flows come later
};
} // namespace ks
