/*
 * Carries out the key actions by handing each to the flow or engine part that does the work, and
 * attaches the hotkeys when the screen's place in the component tree changes.
 */
#include "ui/main/MainComponent.h"

namespace ks
{
void MainComponent::parentHierarchyChanged()
{
    // The parent can change before the flow is built, so the pointer may still be null.
    if (hotkeys != nullptr)
        hotkeys->attachWindow();
}

void MainComponent::runKeyAction (KeyAction action)
{
    switch (action)
    {
        case KeyAction::playPause:
            if (sets->isSetTabShown())
                sets->playPauseSet();
            else
                transport->togglePlay();
            break;
        // One step serves both directions: with seekSeconds at 5, back skips by -5 and forward by
        // 5.
        case KeyAction::back:        engine.player.skip (-hotkeys->getKeyMap().seekSeconds); break;
        case KeyAction::forward:     engine.player.skip (hotkeys->getKeyMap().seekSeconds); break;
        case KeyAction::toStart:     engine.player.returnToStart(); break;
        case KeyAction::loop:        transport->toggleLoop(); break;
        case KeyAction::countIn:     transport->toggleCountIn(); break;
        case KeyAction::click:       transport->toggleClick(); break;
        case KeyAction::muteInput:   device->setInputMuted (! engine.muted.load()); break;
        case KeyAction::tuner:       tuner->toggle(); break;
        case KeyAction::nextSong:     sets->stepSetSong (1); break;
        case KeyAction::previousSong: sets->stepSetSong (-1); break;
        case KeyAction::record:
            // On the SET tab the record key does nothing.
            if (! sets->isSetTabShown())
                takes.cycleMode();
            break;
    }
}
} // namespace ks
