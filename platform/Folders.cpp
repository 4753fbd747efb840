#include "platform/Folders.h"

#include <cstdlib>
#include <limits.h>

namespace ks::Platform
{
namespace
{
// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid and ignored),
// else the fallback below the home folder.
juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv (variable); value != nullptr && value[0] == '/')
        return juce::File (juce::String::fromUTF8 (value));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
}

// The path with every link resolved; empty when it does not exist.
juce::String resolvedPath (const juce::File& f)
{
    if (f.getFullPathName().isEmpty())
        return {};
    char buffer[PATH_MAX];
    if (::realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return juce::String::fromUTF8 (buffer);
}
} // namespace

juce::File localAppDataFolder()   { return xdgFolder ("XDG_STATE_HOME", ".local/state"); }
juce::File roamingAppDataFolder() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
juce::File cacheFolder()          { return xdgFolder ("XDG_CACHE_HOME", ".cache"); }

juce::File userProfileFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

bool liesInside (const juce::File& file, const juce::File& folder)
{
    const auto parent = resolvedPath (file.getParentDirectory());
    const auto base = resolvedPath (folder);
    if (parent.isEmpty() || base.isEmpty() || file.getFileName().isEmpty())
        return false;
    const juce::File resolved = juce::File (parent).getChildFile (file.getFileName());
    return resolved.isAChildOf (juce::File (base));
}
} // namespace ks::Platform
