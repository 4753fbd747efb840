#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// The user's Music and Documents folders from the XDG user dirs (user-dirs.dirs in the configuration
// folder, which honours $XDG_CONFIG_HOME), else ~/Music and ~/Documents. An empty File when none of them
// exists, so that callers can tell that the system gives no such folder.
juce::File musicFolder();
juce::File documentsFolder();

// The Downloads folder from the XDG user dirs (XDG_DOWNLOAD_DIR), else ~/Downloads; empty when neither
// exists. Nothing is created.
juce::File downloadsFolder();

// The folder a user-dirs.dirs text names for a key such as "XDG_MUSIC_DIR", with $HOME resolved; empty
// when the text does not name one.
juce::File userDirFromText (const juce::String& text, const juce::String& key, const juce::File& home);
} // namespace ks::Platform
