#pragma once

#include "app/KeyMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>

namespace ks::Platform
{
class GlobalKeys;
}

namespace ks
{
// Turns key presses into strokes for the hotkey dispatch: those of Kestrolin's windows (a key listener on
// every attached window and on the component with the keyboard focus in any window of the process, the
// plug-in windows included, so the dispatch sees a key before any control does), and, when switched on,
// those of the whole X11 desktop while another application is in front.
class KeyHook : private juce::KeyListener, private juce::FocusChangeListener
{
public:
    KeyHook();
    ~KeyHook() override;

    // Receives every accepted press on the message thread; true when it used the key, which then goes no
    // further (global presses are never swallowed).
    std::function<bool (const KeyStroke&)> onKey;

    void attach (juce::Component& window);
    void detach (juce::Component& window);

    void setGlobal (bool on);
    bool isGlobal() const { return global != nullptr; }
    static bool isGlobalAvailable();

    // The stroke a framework key press stands for; an unbound stroke for a modifier or lock key alone.
    static KeyStroke strokeFor (const juce::KeyPress& key, bool isRepeat);
    // The stroke of a global press: X key code and modifier state.
    static KeyStroke strokeForX (unsigned int xKeyCode, unsigned int state, bool isRepeat);

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originator) override;
    void globalFocusChanged (juce::Component* focused) override;
    bool isOwnWindowInFront() const;

    juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    juce::Component::SafePointer<juce::Component> focusedComponent;
    std::set<int> keysDown;
    std::unique_ptr<Platform::GlobalKeys> global;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
