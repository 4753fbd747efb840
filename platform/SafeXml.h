#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ks::SafeXml
{
// Every XML text the application reads comes through here. The framework's parser recurses once per
// nesting level, skips a DOCTYPE by counting brackets and resolves entities from it, so a hostile text can
// overflow the stack (or, with a processing instruction inside an element, loop for ever). The text is first
// walked without recursion by the parser's own rules; what nests deeper than any file of ours can, holds a
// DOCTYPE, an unknown entity or an inner processing instruction, or stops before its outer element is
// closed, is refused before the framework sees it; so is a text that is not UTF-8, and an attribute value
// whose entities would make the parser copy it over and over.
constexpr int maxDepth = 64;

// True when the text holds one whole outer element, nested at most maxDepth levels, in the plain form that
// the walk and the framework's parser read alike.
bool isPlainAndShallow (const juce::String& text);

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

// None when the file is missing or unreadable as well.
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

// A plug-in state in the framework's binary XML form (a magic number, a length and UTF-8 text).
std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes);
} // namespace ks::SafeXml
