#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// What the amp's and the pedal board's user presets share: the name rule, the folder listing, and reading
// and writing one preset file.
namespace PresetFiles
{
// The longest preset name, in characters.
constexpr int maxNameLength = 60;

// A name fit to be a file name: / \ : * ? " < > | and control characters removed, white space and leading
// dots trimmed (a leading dot would hide the file), then cut to its first 60 characters. Names this system
// writes and the factory names pass unchanged.
juce::String cleanName (const juce::String& name);

// Natural order of the names without extension, ignoring case (Lead 2 before Lead 10).
bool presetFileLess (const juce::File& a, const juce::File& b);

// The files directly in the folder whose names end in the extension (".tvpreset"), in natural order; empty
// when the folder is missing.
juce::Array<juce::File> listFiles (const juce::File& folder, const juce::String& extension);

// The preset file's root element, through the guarded parse; none when the file is missing, larger than any
// preset can be, not whole XML, or its root's tag differs from the given one (compared ignoring case).
std::unique_ptr<juce::XmlElement> readFile (const juce::File& file, const juce::String& rootTag);

// A number attribute as a float within the float range; the fallback when it is missing or not a finite
// number ("nan", "inf"), so that nothing non-finite reaches a parameter.
float readNumber (const juce::XmlElement& element, const juce::String& name, float fallback);

// Writes the element as folder/name + extension, creating the folder with its parents, and replacing an
// existing preset of that name only once the whole new file is written. The written file, or an empty file
// when the name is empty or nothing could be written.
juce::File writeFile (const juce::XmlElement& root, const juce::File& folder, const juce::String& cleanedName,
                      const juce::String& extension);

// Deletes a preset file that lies inside the folder at any depth (links and ".." resolved). A file that no
// longer exists counts as deleted; anything outside the folder is refused.
bool deleteFile (const juce::File& file, const juce::File& folder);
} // namespace PresetFiles
