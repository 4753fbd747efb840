#include "ui/main/MainComponent.h"

namespace ks
{
void MainComponent::installKeyHook()
{
    keyHook = std::make_unique<KeyHook>();
    keyHook->onKey = [this] (const KeyStroke& stroke) { return handleKeyStroke (stroke); };
    keyHook->attach (*this);
    if (auto* top = getTopLevelComponent(); top != this)
        keyHook->attach (*top);
    if (globalKeys)
        keyHook->setGlobal (true);
}

void MainComponent::parentHierarchyChanged()
{
    if (keyHook != nullptr)
        if (auto* top = getTopLevelComponent(); top != this)
            keyHook->attach (*top);
}

void MainComponent::setGlobalKeys (bool on)
{
    globalKeys = on;
    if (keyHook != nullptr)
        keyHook->setGlobal (on);
    saveSettings();
}

bool MainComponent::handleKeyStroke (const KeyStroke& stroke)
{
    if (settingsDialog != nullptr && settingsDialog->handleLearnKey (stroke))
        return true;

    const auto& tunerKey = keyMap.keys[(size_t) KeyAction::tuner];
    if (tunerOpen && tunerKey.sameBinding (stroke))
    {
        if (! stroke.isRepeat)
            performKeyAction ((int) KeyAction::tuner);
        return true;
    }
    if (overlay != nullptr && (! overlayAllowsHotkeys || tunerOpen))
        return false;
    if (slotRack->getPicker() != nullptr)
        return false;
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    int action = -1;
    for (int i = 0; i < keyActionCount && action < 0; ++i)
        if (keyMap.keys[(size_t) i].sameBinding (stroke))
            action = i;
    if (action < 0)
        return false;

    // Holding a key acts once; only seeking repeats.
    if (stroke.isRepeat && action != (int) KeyAction::back && action != (int) KeyAction::forward)
        return true;

    performKeyAction (action);
    refreshDisplays();
    return true;
}

void MainComponent::performKeyAction (int action)
{
    lastKeyAction = action;
    switch ((KeyAction) action)
    {
        case KeyAction::playPause:
            if (setTab)
                playPauseSet();
            else
                togglePlay();
            break;
        case KeyAction::back:        engine.player.skip (-keyMap.seekSeconds); break;
        case KeyAction::forward:     engine.player.skip (keyMap.seekSeconds); break;
        case KeyAction::toStart:     engine.player.returnToStart(); break;
        case KeyAction::loop:        toggleLoop(); break;
        case KeyAction::countIn:
            engine.player.countInOn = ! engine.player.countInOn.load();
            session.markChanged();
            break;
        case KeyAction::click:
            engine.player.clickOn = ! engine.player.clickOn.load();
            saveClickSettings();
            break;
        case KeyAction::muteInput:   device->setInputMuted (! engine.muted.load()); break;
        case KeyAction::tuner:       toggleTuner(); break;
        case KeyAction::nextSong:     stepSetSong (1); break;
        case KeyAction::previousSong: stepSetSong (-1); break;
        case KeyAction::record:
            if (! setTab)
                takes.cycleMode();
            break;
    }
}
} // namespace ks
