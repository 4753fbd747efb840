#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ks::Platform
{
// Writes the bytes to a temporary file beside the target, checks that every byte arrived, and renames it
// over the target in one step: a failed or short write (a full disk, a file size limit) leaves the old file
// as it was. Nothing is written when the parent folder is missing or the target is a folder. The framework's
// own writer deletes the target before renaming and misses short writes.
bool writeFileSafely (const juce::File& target, const void* data, size_t size);

// The element in the framework's default text form (UTF-8 declaration, CR LF line ends, attribute lists
// wrapped at 60 characters), written as above.
bool writeXmlFileSafely (const juce::XmlElement& root, const juce::File& target);

// True only for a regular file (after following links). The framework's existsAsFile also holds for a FIFO
// or a device, whose reading blocks: paths taken from documents count as missing unless this holds.
bool isRegularFile (const juce::File& file);
} // namespace ks::Platform
