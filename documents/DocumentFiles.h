#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// Where projects and sets live and how a typed name becomes a file. The folders need not exist.
juce::File getProjectsFolder();
juce::File getSetsFolder();

juce::String projectFileExtension();  // ".kestrolin"
juce::String setFileExtension();      // ".kestrolinset"

// The file name a typed name stands for: trimmed, "/" and ":" as "-", the framework's legal-file-name
// rule, then the fallback when nothing is left. Shared by every lookup so that a name always leads to the
// same file.
juce::String documentBaseNameFor (const juce::String& typedName, const juce::String& fallback);

juce::File projectFileFor (const juce::String& name);
juce::File setFileFor (const juce::String& name);

// The take kept beside a project or session file: My song.kestrolin -> My song.take.flac.
juce::File takeFileFor (const juce::File& documentFile);

// The project files directly in the projects folder, in natural order of their names.
juce::Array<juce::File> listProjects();
juce::Array<juce::File> listProjectsIn (const juce::File& folder);
bool fileBaseNameLess (const juce::File& a, const juce::File& b);

// A dropped or added file's extension: from the last "." on when it lies after the last separator, else empty.
juce::String droppedFileExtension (const juce::String& path);
} // namespace ks
