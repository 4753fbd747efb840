#include "ui/main/MainComponent.h"

namespace ks
{
namespace
{
// A value that was never stored and still has its default stays out of the file, so that a first start
// writes no file until something changes.
void storeUnlessDefault (juce::PropertiesFile& file, const juce::String& key, const juce::var& value, const juce::var& fallback)
{
    if (file.containsKey (key) || value != fallback)
        file.setValue (key, value);
}
} // namespace

void MainComponent::saveSettings()
{
    // The device manager has explicit settings only once the user changed something; until then a
    // stored "audioDevice" stays as it is.
    if (auto state = engine.deviceManager.createStateXml())
        settings->setValue ("audioDevice", state.get());

    // The keys are written once they differ from the defaults, and "keysClick" with them.
    const auto keysText = hotkeys->getKeyMap().toString();
    storeUnlessDefault (*settings, "keys", keysText, KeyMap().toString());
    if (settings->containsKey ("keys"))
        settings->setValue ("keysClick", true);
    storeUnlessDefault (*settings, "globalKeys", hotkeys->areGlobalKeysOn(), false);
    storeUnlessDefault (*settings, "includePlayback", session.getIncludePlayback(), true);
    storeUnlessDefault (*settings, "includeTake", session.getIncludeTake(), true);
    storeUnlessDefault (*settings, "recentFiles", songs.getRecentFiles().joinIntoString ("\n"), juce::String());
    storeUnlessDefault (*settings, "projectName", session.getProjectName(), juce::String());
    settings->saveIfNeeded();
}
} // namespace ks
