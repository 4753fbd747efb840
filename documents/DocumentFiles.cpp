/*
 * Turns typed names into project and set files and lists the projects in a folder. Both kinds of
 * path take the same route: the name is cleaned, given its extension and placed in its own folder,
 * the two folders being siblings. The functions keep no state, and the listing returns an empty
 * array when the folder is missing.
 */
#include "documents/DocumentFiles.h"

#include "platform/Folders.h"

#include <algorithm>

namespace ks
{
juce::File getProjectsFolder()
{
    return Platform::roamingAppDataFolder().getChildFile ("Velkaron/Kestrolin/Projects");
}

juce::File getSetsFolder() { return getProjectsFolder().getSiblingFile ("Sets"); }

juce::String projectFileExtension() { return ".kestrolin"; }
juce::String setFileExtension() { return ".kestrolinset"; }

juce::String documentBaseNameFor (const juce::String& typedName, const juce::String& fallback)
{
    // Done before the legal-name step, which would drop these characters: "3/4 time" becomes "3-4
    // time", not "34 time".
    auto name = typedName.trim().replaceCharacter ('/', '-').replaceCharacter (':', '-');
    name = juce::File::createLegalFileName (name);
    return name.isEmpty() ? fallback : name;
}

juce::File projectFileFor (const juce::String& name)
{
    return getProjectsFolder().getChildFile (documentBaseNameFor (name, "Untitled") + projectFileExtension());
}

juce::File setFileFor (const juce::String& name)
{
    return getSetsFolder().getChildFile (documentBaseNameFor (name, "Untitled set") + setFileExtension());
}

juce::File takeFileFor (const juce::File& documentFile)
{
    return documentFile.getSiblingFile (documentFile.getFileNameWithoutExtension() + ".take.flac");
}

bool fileBaseNameLess (const juce::File& a, const juce::File& b)
{
    // Ignores case and compares digit runs as numbers, so "Song 2" comes before "Song 10".
    return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false) < 0;
}

juce::String droppedFileExtension (const juce::String& path)
{
    const auto dot = path.lastIndexOfChar ('.');
    const auto separator = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    // A missing character counts as -1, so a plain "song" gives -1 > -1 and an empty result, as
    // does "a.b/song", whose dot at 1 lies before the separator at 3.
    return dot > separator ? path.substring (dot) : juce::String();
}

juce::Array<juce::File> listProjectsIn (const juce::File& folder)
{
    juce::Array<juce::File> result;
    if (! folder.isDirectory())
        return result;

    // The framework's wildcards are case-sensitive here, so the extension is checked by hand.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().getFileName().endsWithIgnoreCase (projectFileExtension()))
            result.add (entry.getFile());

    std::sort (result.begin(), result.end(), fileBaseNameLess);
    return result;
}

juce::Array<juce::File> listProjects() { return listProjectsIn (getProjectsFolder()); }
} // namespace ks
