#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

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

// The whole content of a regular file of at most maxBytes; none for a pipe, a device, a folder, a larger
// file or a read error. The file is opened without waiting and checked once open, so a pipe put in its
// place meanwhile is refused as well. With firstBytesOnly, a larger file gives its first maxBytes.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes, bool firstBytesOnly = false);

// The last maxBytes bytes of a regular file (all of it when it is smaller), with its whole size.
std::optional<juce::MemoryBlock> readRegularFileTail (const juce::File& file, size_t maxBytes, juce::int64& size);

// Opens the file for writing (created with mode 0600, emptied when truncate holds) when it is or becomes a
// regular file; anything else in its place (a pipe, a link, a device) is removed first. -1 on failure.
int openRegularFileForWriting (const juce::File& file, bool truncate);
} // namespace ks::Platform
