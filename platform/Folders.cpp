#include "platform/Folders.h"

#include <cstdlib>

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
} // namespace

juce::File localAppDataFolder()   { return xdgFolder ("XDG_STATE_HOME", ".local/state"); }
juce::File roamingAppDataFolder() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
} // namespace ks::Platform
