#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "platform/TemporaryFiles.h"

namespace ks
{
SessionFlow::Callbacks MainComponent::sessionCallbacks()
{
    SessionFlow::Callbacks c;
    c.capture = [this] (bool withPlayback) { return captureProject (withPlayback); };
    c.sessionTake = [this] { return takes.takeForSession(); };
    c.apply = [this] (const Project& project, const juce::String& name) { applyProject (project, name, true); };
    c.audioEnabled = [this] { return options.audioEnabled; };
    return c;
}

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
    session.restore (settings->getValue ("projectName"));
}
} // namespace ks
