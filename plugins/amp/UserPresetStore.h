#pragma once

#include <juce_core/juce_core.h>

// The user presets of a built-in processor, as its editor's preset menu uses them: the folder and its files,
// saving, loading and deleting one, and the preset the current sound came from. Message thread.
class UserPresetStore
{
public:
    // The folder the presets lie in (not created here), its preset files in natural order, and the file a
    // preset of that name has there.
    juce::File getPresetFolder() const;
    juce::Array<juce::File> listPresets() const;
    juce::File getPresetFile (const juce::String& name) const;
    // A name fit to be a preset's file name (PresetFiles::cleanName).
    static juce::String sanitisePresetName (const juce::String& name);

    // The written file, or an empty file when nothing was written (the sound's program and name then stay).
    virtual juce::File savePresetFile (const juce::String& name) = 0;
    virtual bool loadPresetFile (const juce::File& file) = 0;
    // Refused for anything outside the preset folder.
    virtual bool deletePresetFile (const juce::File& file) = 0;

    // The factory program the current sound plays, or -1 after a user preset, and the name it shows.
    virtual int getProgramIndex() const = 0;
    virtual juce::String getPresetName() const = 0;
    // Whether the current sound came from a named user preset, and that name (empty otherwise).
    bool hasUserPresetName() const;
    juce::String getUserPresetName() const;

protected:
    // The folder is asked for each time: it follows the environment.
    UserPresetStore (juce::File (*folder)(), const juce::String& extension);
    ~UserPresetStore() = default;

    // The ending of the preset files (".tvpreset").
    const juce::String presetExtension;

private:
    juce::File (*const folderOf)();
};
