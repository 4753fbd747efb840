/*
 * Turns key presses into strokes and hands them to onKey by two routes. While the program has the
 * focus, presses come from key listeners on its windows and on the focused component, which move
 * as the focus changes. With the global hook on, presses recorded on another thread are posted to
 * the message thread and dropped there if one of the program's own windows is in front, so that
 * one press does not act twice. Both routes build the same kind of stroke and pass on bound ones
 * alone.
 */
#include "app/KeyHook.h"

#include "platform/GlobalKeys.h"
#include "platform/KeyboardMap.h"

#include <unistd.h>

namespace ks
{
KeyHook::KeyHook()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // The listener hears of later changes only, so the focus held at this moment is taken in by
    // hand.
    globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());
}

KeyHook::~KeyHook()
{
    // Goes first: no recording thread may still be posting presses while the listeners are taken
    // down.
    setGlobal (false);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (focusedComponent != nullptr)
        focusedComponent->removeKeyListener (this);
    for (auto& w : windows)
        if (w != nullptr)
            w->removeKeyListener (this);
}

void KeyHook::attach (juce::Component& window)
{
    // Windows deleted since the last call have turned null and are dropped here; a window already
    // in the list is not added twice.
    windows.removeAllInstancesOf (nullptr);
    for (auto& w : windows)
        if (w == &window)
            return;
    windows.add (&window);
    window.addKeyListener (this);
}

void KeyHook::detach (juce::Component& window)
{
    window.removeKeyListener (this);
    // Runs backwards, so that a removal shifts only entries already looked at.
    for (int i = windows.size(); --i >= 0;)
        if (windows.getReference (i) == nullptr || windows.getReference (i) == &window)
            windows.remove (i);
}

void KeyHook::globalFocusChanged (juce::Component* focused)
{
    if (focusedComponent != nullptr)
        focusedComponent->removeKeyListener (this);
    // Cleared before the early return, so that losing the focus leaves no component listened to.
    focusedComponent = nullptr;
    if (focused == nullptr || focused->getPeer() == nullptr)
        return;

    // Any of Kestrolin's windows, the plug-in windows with their editors among them. Each window listens
    // too: the framework tells a focus change only after a window has become active again, and a key
    // pressed at once goes to the window before that.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            attach (*window);
    // A focused window already listens through attach; focusedComponent then stays null and
    // keyPressed has no double to filter.
    for (auto& w : windows)
        if (w == focused)
            return;
    focusedComponent = focused;
    focused->addKeyListener (this);
}

KeyStroke KeyHook::strokeFor (const juce::KeyPress& key, bool isRepeat)
{
    const auto mapped = Platform::keyFromFrameworkCode (key.getKeyCode());
    KeyStroke stroke;
    if (mapped.code < 0)
        return stroke;
    const auto mods = key.getModifiers();
    stroke.keyCode = mapped.code;
    stroke.modifiers = (mods.isShiftDown() ? KeyStroke::shift : 0) | (mods.isCtrlDown() ? KeyStroke::ctrl : 0)
                     | (mods.isAltDown() ? KeyStroke::alt : 0);
    stroke.text = Platform::modifierPrefix (stroke.modifiers) + mapped.name;
    stroke.isRepeat = isRepeat;
    return stroke;
}

KeyStroke KeyHook::strokeForX (unsigned int xKeyCode, unsigned int state, bool isRepeat)
{
    // The key is looked up by its unshifted symbol, so Shift shows in the modifiers and not as
    // another key.
    const auto mapped = Platform::keyFromX (xKeyCode, Platform::unshiftedKeysym (xKeyCode));
    KeyStroke stroke;
    if (mapped.code < 0)
        return stroke;
    stroke.keyCode = mapped.code;
    stroke.modifiers = Platform::GlobalKeys::modifiersOf (state);
    stroke.text = Platform::modifierPrefix (stroke.modifiers) + mapped.name;
    stroke.isRepeat = isRepeat;
    return stroke;
}

bool KeyHook::keyPressed (const juce::KeyPress& key, juce::Component* originator)
{
    // A window's listener after the focused component's: that press was seen already when the listened
    // component lies on the press's way up from the focused one.
    if (originator != focusedComponent && focusedComponent != nullptr && originator != nullptr
        && originator->isParentOf (focusedComponent))
    {
        // If the focus has since moved outside the listened component, its listener did not get
        // this press, and the window's call must handle it.
        auto* target = juce::Component::getCurrentlyFocusedComponent();
        if (target == focusedComponent.getComponent() || focusedComponent->isParentOf (target))
            return false;
    }
    if (onKey == nullptr)
        return false;
    // A modal window of the framework's (a file chooser, an alert) keeps its keys.
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return false;

    const auto code = key.getKeyCode();
    // A code still in the set means the key was not released: holding a key gives false on the
    // first press and true on the following ones.
    const bool isRepeat = ! keysDown.insert (code).second;
    const auto stroke = strokeFor (key, isRepeat);
    if (! stroke.isBound())
        return false;
    return onKey (stroke);
}

bool KeyHook::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // The call does not say which key went up, so every remembered code is checked; erase returns
    // the next position, which keeps the loop valid.
    if (! isKeyDown)
        for (auto it = keysDown.begin(); it != keysDown.end();)
            it = juce::KeyPress::isKeyCurrentlyDown (*it) ? std::next (it) : keysDown.erase (it);
    return false;
}

bool KeyHook::isGlobalAvailable()
{
    return Platform::GlobalKeys::isAvailable();
}

bool KeyHook::isOwnWindowInFront() const
{
    unsigned long window = 0;
    const int pid = Platform::GlobalKeys::activeWindowProcess (window);
    if (pid < 0)
        return true; // cannot be told: nothing acts
    if (pid > 0)
        return pid == (int) ::getpid();
    // Process 0 names no owner, so the window is compared with the program's own native handles;
    // no window at all counts as its own, and nothing acts.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if ((unsigned long) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (i)->getNativeHandle() == window)
            return true;
    return window == 0;
}

void KeyHook::setGlobal (bool on)
{
    if (on == (global != nullptr))
        return;
    if (! on)
    {
        global.reset(); // stops and joins the recording thread
        return;
    }
    if (! isGlobalAvailable())
        return;

    global = std::make_unique<Platform::GlobalKeys> ([weak = std::weak_ptr<bool> (alive), this] (const Platform::GlobalKeys::Press& press) {
        juce::MessageManager::callAsync ([weak, this, press] {
            // The weak pointer is tested first, as this object may be gone when the message runs.
            // A null global means the hook was switched off while the press was queued.
            if (weak.lock() == nullptr || global == nullptr || onKey == nullptr || isOwnWindowInFront())
                return;
            const auto stroke = strokeForX (press.xKeyCode, press.state, press.isRepeat);
            if (stroke.isBound())
                onKey (stroke);
        });
    });
    // A hook that failed to start is discarded, so a later setGlobal (true) tries again instead of
    // returning early.
    if (! global->isRunning())
        global.reset();
}
} // namespace ks
