#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// Per-user folder for logs, run-state markers and dumps: $XDG_STATE_HOME, else ~/.local/state.
juce::File localAppDataFolder();

// Per-user folder for settings and documents: $XDG_CONFIG_HOME, else ~/.config.
juce::File roamingAppDataFolder();
} // namespace ks::Platform
