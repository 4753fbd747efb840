#include "ui/main/MainComponent.h"

namespace ks
{
// Projects and the automatic session come with the project flow.
void MainComponent::refreshProjectTitle() {}
void MainComponent::restoreSession() {}
void MainComponent::saveSession()
{
    sessionDirty = false;
    lastSessionSaveMs = juce::Time::getMillisecondCounterHiRes();
}
void MainComponent::saveSessionTakeNow() {}
} // namespace ks
