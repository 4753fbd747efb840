/*
 * Reads attributes and binary blocks from XML elements so that odd or damaged text gives a bounded
 * value or a refusal, and passes parsing and saving on to the platform helpers. Integers all go
 * through one saturating parser, which also checks the size a binary block announces before it is
 * decoded. Nothing is kept between calls.
 */
#include "documents/DocumentXml.h"
#include "platform/SafeXml.h"

#include "platform/SafeFile.h"

#include <cmath>
#include <limits>

namespace ks::DocumentXml
{
namespace
{
// The framework's reading of a leading number (blanks, a sign, digits), saturated instead of wrapping.
int64_t leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    constexpr auto limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    bool saturated = false;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        const auto digit = (int64_t) (*p - '0');
        // Tested before multiplying, so the sum cannot overflow. After 922337203685477580 a 7
        // still fits and gives the maximum, while an 8 saturates.
        if (! saturated && value > (limit - digit) / 10)
            saturated = true;
        if (! saturated)
            value = value * 10 + digit;
        ++p;
    }

    if (saturated)
        return negative ? std::numeric_limits<int64_t>::min() : limit;
    return negative ? -value : value;
}
} // namespace

bool hasTag (const juce::XmlElement& element, const juce::String& tag) noexcept
{
    return element.getTagName().equalsIgnoreCase (tag);
}

const juce::XmlElement* firstChildTagged (const juce::XmlElement& parent, const juce::String& tag) noexcept
{
    for (auto* child : parent.getChildIterator())
        if (hasTag (*child, tag))
            return child;
    return nullptr;
}

int64_t readInt64 (const juce::XmlElement& element, const juce::String& name, int64_t fallback)
{
    // The fallback is for a missing attribute only; one that is present but not a number reads as
    // 0.
    if (! element.hasAttribute (name))
        return fallback;
    return leadingInteger (element.getStringAttribute (name));
}

int readInt (const juce::XmlElement& element, const juce::String& name, int fallback)
{
    const auto value = readInt64 (element, name, fallback);
    // Clamps instead of cutting off bits: "3000000000" becomes 2147483647.
    return (int) juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

double readFiniteDouble (const juce::XmlElement& element, const juce::String& name, double fallback)
{
    const auto value = element.getDoubleAttribute (name, fallback);
    // Infinity and NaN give the fallback, which is itself returned unchecked.
    return std::isfinite (value) ? value : fallback;
}

bool decodeMemoryBlock (const juce::String& text, juce::MemoryBlock& block)
{
    // Emptied first, so a refused text never leaves earlier contents behind.
    block.reset();
    const auto dot = text.indexOfChar ('.');
    if (dot <= 0)
        return false;

    const auto head = text.substring (0, dot).trim();
    if (! head.containsOnly ("0123456789"))
        return false;

    // Six bits per character of the framework's alphabet ('+' up to 'z').
    int64_t characters = 0;
    for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty(); ++p)
        if (*p >= '+' && *p <= 'z')
            ++characters;

    const auto announced = leadingInteger (head);
    // The framework allocates the announced size before decoding, so a short text must not claim a
    // huge one. Four characters carry 24 bits, (24 + 7) / 8 = 3 bytes, so an announced 4 is
    // refused.
    if (announced < 0 || announced > (characters * 6 + 7) / 8)
        return false;

    if (! block.fromBase64Encoding (text))
    {
        block.reset();
        return false;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
{
    return SafeXml::parseText (text);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    return SafeXml::parseFile (file);
}

bool writeFile (const juce::XmlElement& root, const juce::File& target)
{
    // The target's folder may not exist yet, so it is made before the write.
    target.getParentDirectory().createDirectory();
    return Platform::writeXmlFileSafely (root, target);
}
} // namespace ks::DocumentXml
