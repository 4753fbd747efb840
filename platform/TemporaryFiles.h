#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace ks::Platform
{
// A new, empty file beside the target, named after it with ".part" and a random number, created with
// O_EXCL so that no two writers ever share one. An empty File when none could be made (no folder, no
// permission, a parent that is not a folder).
juce::File createTemporaryBeside (const juce::File& target);

// Writes the bytes into a file made by createTemporaryBeside; true only when every byte reached it.
bool writeWholeFile (const juce::File& file, const void* data, size_t size);

// Copies the file's bytes into a file made by createTemporaryBeside; true only for a complete copy.
bool copyWholeFile (const juce::File& source, const juce::File& file);

// rename(2): replaces the target in one step and never falls back to copying.
bool renameOver (const juce::File& from, const juce::File& to);

// True for the name of a temporary that a killed write of a document or a take left behind:
// "My song.kestrolin.part", "session.take.flac.part2", "Gig.kestrolinset.part3f9a".
bool isLeftoverTemporary (const juce::String& fileName);

// Deletes those leftovers directly in the folder; returns how many went.
int removeLeftoverTemporaries (const juce::File& folder);
} // namespace ks::Platform
