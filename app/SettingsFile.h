#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ks
{
// Opens the settings file. The framework's settings file reads its XML unguarded, so a file that the
// guarded parse refuses is first moved aside as "<name>.damaged" (kept for a look, never read) and the
// settings start from their defaults.
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);
} // namespace ks
