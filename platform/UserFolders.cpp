#include "platform/UserFolders.h"

#include "platform/Folders.h"
#include "platform/SafeFile.h"

namespace ks::Platform
{
juce::File userDirFromText (const juce::String& text, const juce::String& key, const juce::File& home)
{
    juce::File found;
    for (const auto& raw : juce::StringArray::fromLines (text))
    {
        const auto line = raw.trim();
        if (line.startsWithChar ('#') || line.upToFirstOccurrenceOf ("=", false, false).trim() != key)
            continue;

        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        // The format allows only a path relative to $HOME or an absolute one.
        if (value == "$HOME" || value.startsWith ("$HOME/"))
            found = home.getChildFile (value.substring (5).trimCharactersAtStart ("/"));
        else if (value.startsWithChar ('/'))
            found = juce::File (value);
        // The last assignment wins, as when the file is sourced by a shell.
    }
    return found;
}

namespace
{
// The folder list is a few lines; a pipe or a huge file in its place is not read.
juce::String readConfig (const juce::File& config)
{
    const auto data = readRegularFile (config, 1 << 20);
    return data ? juce::String::createStringFromData (data->getData(), (int) data->getSize()) : juce::String();
}

juce::File userDir (const char* key, const char* fallbackBelowHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto config = roamingAppDataFolder().getChildFile ("user-dirs.dirs");
    if (const auto named = userDirFromText (readConfig (config), key, home); named.isDirectory())
        return named;
    if (const auto fallback = home.getChildFile (fallbackBelowHome); fallback.isDirectory())
        return fallback;
    return {};
}
} // namespace

juce::File musicFolder() { return userDir ("XDG_MUSIC_DIR", "Music"); }
juce::File documentsFolder() { return userDir ("XDG_DOCUMENTS_DIR", "Documents"); }
juce::File downloadsFolder() { return userDir ("XDG_DOWNLOAD_DIR", "Downloads"); }
} // namespace ks::Platform
