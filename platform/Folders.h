#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// Per-user folder for logs, run-state markers and dumps: $XDG_STATE_HOME, else ~/.local/state.
juce::File localAppDataFolder();

// Per-user folder for settings and documents: $XDG_CONFIG_HOME, else ~/.config.
juce::File roamingAppDataFolder();

// Per-user folder for what can be made again (rendered songs): $XDG_CACHE_HOME, else ~/.cache.
juce::File cacheFolder();

// The user's own folder: $HOME, else the password database's home.
juce::File userProfileFolder();

// True when the file lies inside the folder at any depth, both taken with every symbolic link and "." or
// ".." resolved, so that neither a crafted name nor a linked subfolder reaches outside. The file itself may
// be missing or a link (deleting a link removes only the link); its parent folder must exist.
bool liesInside (const juce::File& file, const juce::File& folder);
} // namespace ks::Platform
