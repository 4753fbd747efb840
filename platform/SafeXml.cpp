#include "platform/SafeXml.h"

#include "platform/SafeFile.h"

#include <cstring>

namespace ks::SafeXml
{
namespace
{
using Chars = juce::String::CharPointerType;

// The characters the framework's parser takes for names, by its own table.
bool isNameChar (juce::juce_wchar c) noexcept
{
    static const juce::uint32 legal[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
    if ((juce::uint32) c < 5 * 32)
        return (legal[(juce::uint32) c >> 5] & (1u << (c & 31))) != 0;
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool startsWith (Chars p, const char* prefix) noexcept
{
    return p.compareUpTo (juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
}

// Moves past the opening, then past the terminator, as the parser searches; false when the text ends first.
bool skipPast (Chars& p, int opening, const char* terminator) noexcept
{
    p += opening;
    const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));
    if (at < 0)
        return false;
    p += at + (int) std::strlen (terminator);
    return true;
}

void skipBlanks (Chars& p) noexcept
{
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;
}

// An entity the parser resolves by itself, p on the '&'. The parser reads an unknown or malformed one up
// to any later ';' (also past a closing quote or tags), so only the plain forms are taken.
bool skipEntity (Chars& p) noexcept
{
    ++p;
    for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
        {
            p += (int) std::strlen (name);
            return true;
        }
    if (*p != '#')
        return false;
    ++p;
    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;
    int digits = 0;
    while (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'))
    {
        ++p;
        ++digits;
    }
    if (*p != ';' || digits > (hex ? 8 : 12) || (! hex && digits == 0))
        return false;
    ++p;
    return true;
}

// An opening tag after its '<': name, then name="value" pairs, then '>' or "/>". Only blanks between
// them: the parser would also skip comments there, which the walk does not follow.
bool readOpeningTag (Chars& p, bool& selfClosed) noexcept
{
    skipBlanks (p);
    if (! isNameChar (*p))
        return false;
    while (isNameChar (*p))
        ++p;

    for (;;)
    {
        skipBlanks (p);
        const auto c = *p;
        if (c == '/' && p[1] == '>')
        {
            p += 2;
            selfClosed = true;
            return true;
        }
        if (c == '>')
        {
            ++p;
            selfClosed = false;
            return true;
        }
        if (! isNameChar (c))
            return false;
        while (isNameChar (*p))
            ++p;
        skipBlanks (p);
        if (*p != '=')
            return false;
        ++p;
        skipBlanks (p);
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false; // the parser would end the element here and read the rest as text
        ++p;
        while (*p != quote)
        {
            if (p.isEmpty())
                return false;
            if (*p == '&')
            {
                if (! skipEntity (p))
                    return false;
            }
            else
            {
                ++p;
            }
        }
        ++p;
    }
}
} // namespace

bool isPlainAndShallow (const juce::String& text)
{
    auto p = text.getCharPointer();
    int depth = 0;

    while (! p.isEmpty())
    {
        const auto c = *p;
        if (c == '&')
        {
            if (depth == 0 || ! skipEntity (p))
                return false;
            continue;
        }
        if (c != '<')
        {
            if (depth == 0 && ! juce::CharacterFunctions::isWhitespace (c))
                return false;
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            if (! skipPast (p, 4, "-->"))
                return false;
        }
        else if (startsWith (p, "<?"))
        {
            // Inside an element the parser loops for ever on one that is followed by text.
            if (depth > 0 || ! skipPast (p, 2, "?>"))
                return false;
        }
        else if (startsWith (p, "<![CDATA["))
        {
            if (depth == 0 || ! skipPast (p, 9, "]]>"))
                return false;
        }
        else if (p[1] == '!')
        {
            return false; // a DOCTYPE or declaration: none of our files has one
        }
        else if (p[1] == '/')
        {
            // The parser ends a closing tag at its first '>', whatever comes before it.
            if (depth == 0 || ! skipPast (p, 0, ">"))
                return false;
            if (--depth == 0)
                return true; // the parser reads nothing after the outer element
        }
        else
        {
            ++p;
            bool selfClosed = false;
            if (! readOpeningTag (p, selfClosed))
                return false;
            if (selfClosed)
            {
                if (depth == 0)
                    return true;
            }
            else if (++depth > maxDepth)
            {
                return false;
            }
        }
    }
    return false; // cut short: the outer element never closes
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
{
    if (! isPlainAndShallow (text))
        return {};
    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    if (! Platform::isRegularFile (file))
        return {};
    return parseText (file.loadFileAsString());
}

std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // the framework's copyXmlToBinary
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};
    return parseText (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, length)));
}
} // namespace ks::SafeXml
