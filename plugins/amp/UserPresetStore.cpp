/*
 * Answers the questions about preset paths and names that do not depend on the processor: paths
 * join the folder function's result with the extension, and the name queries read the program
 * index and name that the derived class supplies.
 */
#include "plugins/amp/UserPresetStore.h"

#include "plugins/amp/PresetFiles.h"

UserPresetStore::UserPresetStore (juce::File (*folder)(), const juce::String& extension)
    : presetExtension (extension), folderOf (folder)
{
}

juce::File UserPresetStore::getPresetFolder() const { return folderOf(); }

juce::Array<juce::File> UserPresetStore::listPresets() const { return PresetFiles::listFiles (getPresetFolder(), presetExtension); }

juce::File UserPresetStore::getPresetFile (const juce::String& name) const
{
    return getPresetFolder().getChildFile (name + presetExtension);
}

juce::String UserPresetStore::sanitisePresetName (const juce::String& name) { return PresetFiles::cleanName (name); }

// An empty name counts as no user preset, even with a negative index.
bool UserPresetStore::hasUserPresetName() const { return getProgramIndex() < 0 && getPresetName().isNotEmpty(); }

juce::String UserPresetStore::getUserPresetName() const { return hasUserPresetName() ? getPresetName() : juce::String(); }
