#include "ui/main/MainComponent.h"

namespace ks
{
void MainComponent::parentHierarchyChanged()
{
    if (hotkeys != nullptr)
        hotkeys->attachWindow();
}

void MainComponent::runKeyAction (KeyAction action)
{
    switch (action)
    {
        case KeyAction::playPause:
            if (setTab)
                playPauseSet();
            else
                togglePlay();
            break;
        case KeyAction::back:        engine.player.skip (-hotkeys->getKeyMap().seekSeconds); break;
        case KeyAction::forward:     engine.player.skip (hotkeys->getKeyMap().seekSeconds); break;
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
