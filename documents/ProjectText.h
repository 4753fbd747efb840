#pragma once

#include "documents/Project.h"

namespace ks
{
// The project document's bytes, exactly as the framework's XML writer gives them for Project::toXml, but
// with each plug-in state's text encoded and copied in directly: the framework encodes bit by bit and
// writes a text one character at a time, which takes most of a second for a few large states.
juce::MemoryBlock projectDocumentText (const Project& project);

// The framework's memory-block text form ("<size>.<characters>"), encoded three bytes at a time.
void appendMemoryBlockText (juce::MemoryOutputStream& out, const juce::MemoryBlock& block);
} // namespace ks
