/*
 * Gives the session code its lambdas for capturing and applying projects and for reporting to the
 * user, and starts the restore from the project name in the settings and the two folders. The
 * lambdas capture this and may run only while the component exists.
 */
#include "ui/main/MainComponent.h"


namespace ks
{
SessionFlow::Callbacks MainComponent::sessionCallbacks()
{
    SessionFlow::Callbacks c;
    c.capture = [this] (bool withPlayback) { return captureProject (withPlayback); };
    c.sessionTake = [this] { return takes.takeForSession(); };
    c.apply = [this] (const Project& project, const juce::String& name) { applyProject (project, name, true); };
    c.audioEnabled = [this] { return options.audioEnabled; };
    c.unreadStates = [this] { return slotRack->getUnreadStates(); };
    c.showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); };
    return c;
}

void MainComponent::restoreSession()
{
    session.restore (settings->getValue ("projectName"), { getProjectsFolder(), getSetsFolder() });
}
} // namespace ks
