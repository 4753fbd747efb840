/*
 * Turns key strokes caught by a hook into actions that the surrounding screen runs. install()
 * creates the hook and routes its strokes to handleKeyStroke(), which asks the possible takers in
 * a fixed order; a true result means the stroke was taken. The global-keys choice is kept here as
 * well as in the hook, so setGlobalKeys() also works before install(), which applies the stored
 * choice.
 */
#include "ui/flows/HotkeyFlow.h"

namespace ks
{
HotkeyFlow::HotkeyFlow (const juce::PropertySet& settings, Host h) : host (std::move (h))
{
    globalKeys = settings.getBoolValue ("globalKeys", false);
    keyMap = KeyMap::fromString (settings.getValue ("keys"), ! settings.containsKey ("keysClick"));
}

HotkeyFlow::~HotkeyFlow() = default;

void HotkeyFlow::install()
{
    keyHook = std::make_unique<KeyHook>();
    keyHook->onKey = [this] (const KeyStroke& stroke) { return handleKeyStroke (stroke); };
    keyHook->attach (host.screen);
    if (auto* top = host.screen.getTopLevelComponent(); top != &host.screen)
        keyHook->attach (*top);
    if (globalKeys)
        keyHook->setGlobal (true);
}

void HotkeyFlow::attachWindow()
{
    if (keyHook != nullptr)
        if (auto* top = host.screen.getTopLevelComponent(); top != &host.screen)
            keyHook->attach (*top);
}

void HotkeyFlow::uninstall()
{
    keyHook.reset();
}

void HotkeyFlow::setGlobalKeys (bool on)
{
    globalKeys = on;
    if (keyHook != nullptr)
        keyHook->setGlobal (on);
    host.saveSettings();
}

bool HotkeyFlow::handleKeyStroke (const KeyStroke& stroke)
{
    if (host.learnKey (stroke))
        return true;

    const auto& tunerKey = keyMap.keys[(size_t) KeyAction::tuner];
    if (host.isTunerOpen() && tunerKey.sameBinding (stroke))
    {
        // A repeat is taken but runs nothing, so holding the key doesn't run the action over and
        // over.
        if (! stroke.isRepeat)
            performKeyAction ((int) KeyAction::tuner);
        return true;
    }
    if (host.keysHeld())
        return false;
    // While a text field has the focus, plain typing must reach it instead of triggering actions.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    int action = -1;
    // Stops at the first match, so when two actions share a binding the one with the lower
    // KeyAction value wins.
    for (int i = 0; i < keyActionCount && action < 0; ++i)
        if (keyMap.keys[(size_t) i].sameBinding (stroke))
            action = i;
    if (action < 0)
        return false;

    // Holding a key acts once; only seeking repeats.
    if (stroke.isRepeat && action != (int) KeyAction::back && action != (int) KeyAction::forward)
        return true;

    performKeyAction (action);
    host.used();
    return true;
}

void HotkeyFlow::performKeyAction (int action)
{
    lastKeyAction = action;
    host.run ((KeyAction) action);
}
} // namespace ks
