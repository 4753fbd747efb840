#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "platform/SafeFile.h"
#include "platform/TemporaryFiles.h"

namespace ks
{
juce::File MainComponent::getSessionFile() const { return options.dataFolder.getChildFile ("session.kestrolin"); }

//==================================================================================================
// The session document.
void MainComponent::removeLeftoverTemporaries()
{
    // A write killed half-way leaves its temporary, as large as the document it was replacing.
    for (const auto& folder : { options.dataFolder, getProjectsFolder(), getSetsFolder() })
        if (const int removed = Platform::removeLeftoverTemporaries (folder); removed > 0)
            Log::write ("Removed " + juce::String (removed) + " unfinished file" + (removed == 1 ? "" : "s") + " in "
                        + folder.getFullPathName());
}

void MainComponent::restoreSession()
{
    removeLeftoverTemporaries();
    const auto file = getSessionFile();
    if (! Platform::isRegularFile (file))
        return;
    if (auto project = readProjectFile (file))
    {
        Log::write ("Restoring last session");
        applyProject (*project, settings->getValue ("projectName"), true);
    }
}

void MainComponent::saveSession()
{
    auto project = captureProject (true);
    if (project.hasPlayback)
        if (auto take = takes.takeForSession())
            project.playback.take = take;

    const auto file = getSessionFile();
    if (project.writeToFile (file))
    {
        sessionWriteFailed = false;
        session.changesWritten();
    }
    else if (! sessionWriteFailed)
    {
        // Stays dirty, so the timer tries again; logged once until a save succeeds.
        sessionWriteFailed = true;
        Log::write ("Session: can't write " + file.getFullPathName());
    }
    lastSessionSaveMs = juce::Time::getMillisecondCounterHiRes();
}

void MainComponent::saveSessionBefore (const juce::String& reason)
{
    if (! options.audioEnabled || applyingProject > 0)
        return;
    saveSession();
    Log::write ("Session saved before " + reason);
}
} // namespace ks
