#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace ks::DocumentXml
{
// Tags are matched without regard to case, attribute names exactly.
bool hasTag (const juce::XmlElement& element, const juce::String& tag) noexcept;
const juce::XmlElement* firstChildTagged (const juce::XmlElement& parent, const juce::String& tag) noexcept;

// The leading integer of an attribute, saturated to the type's range instead of wrapping, so a huge value
// in a damaged file still clamps to the nearest limit. Text that is not a number reads as 0.
int64_t readInt64 (const juce::XmlElement& element, const juce::String& name, int64_t fallback);
int readInt (const juce::XmlElement& element, const juce::String& name, int fallback);

// A double attribute; missing or not finite (NaN, infinity, an overflowing exponent) reads as the fallback.
double readFiniteDouble (const juce::XmlElement& element, const juce::String& name, double fallback);

// Decodes the framework's memory-block text form. False, leaving the block empty, when the text is not of
// that form or announces more bytes than its characters can hold (a hostile size is never allocated).
bool decodeMemoryBlock (const juce::String& text, juce::MemoryBlock& block);

// Parses a whole document file through the guarded parse; none when it is missing, unreadable, not XML,
// cut short, or nested deeper than any document of ours can be (the framework's parser recurses per level).
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

// Writes the element in the framework's default text form (UTF-8 declaration, CR LF, wrapped attribute
// lists) to a temporary file beside the target and then renames it over the target, so that a failed or
// partial write leaves the old file as it was (Platform::writeXmlFileSafely). Creates the parent folder first.
bool writeFile (const juce::XmlElement& root, const juce::File& target);
} // namespace ks::DocumentXml
