#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// The files through which a scan child hands its result to the catalog. They live in a folder private
// to this user and process (mode 0700), so that their predictable names cannot be raced in a shared
// temporary folder.
namespace ScanResultFile
{
// The private folder for this process's result files, made once (under $XDG_RUNTIME_DIR, else the
// temporary folder); an invalid file when it cannot be made.
juce::File getPrivateFolder();

// A name "temp_" + hex + ".kestrolin-scan.xml" in the private folder that does not exist yet.
juce::File chooseNew();

// Creates the file exclusively (never through a link, never over an existing file) with the text.
bool writeExclusive (const juce::String& path, const juce::String& text);
} // namespace ScanResultFile
} // namespace ks
