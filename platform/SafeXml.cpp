#include "platform/SafeXml.h"

#include "platform/SafeFile.h"
#include "platform/TextBytes.h"

#include <cstring>
#include <vector>

namespace ks::SafeXml
{
namespace
{
using Chars = juce::String::CharPointerType;

// What the parser may copy for the entities of one attribute value: far above any file of ours.
constexpr juce::int64 maxEntityCopyBytes = juce::int64 (1) << 26;

// Far above any document, settings or catalog file of ours.
constexpr size_t maxFileBytes = size_t (256) << 20;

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

// A character reference the walk writes out itself, as UTF-8, before the parser sees the text.
struct Decoded
{
    const char* start;
    const char* end;
    juce::juce_wchar character;
};

// An entity the parser resolves by itself, p on the '&'. The parser reads an unknown or malformed one up
// to any later ';' (also past a closing quote or tags), so only the plain forms are taken. A numeric one
// gives its character (0 when it is out of range).
bool skipEntity (Chars& p, juce::juce_wchar* character = nullptr) noexcept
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
    juce::int64 value = 0;
    for (;;)
    {
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p) : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);
        if (digit < 0)
            break;
        if (value <= 0x10ffff)
            value = value * (hex ? 16 : 10) + digit;
        ++p;
        ++digits;
    }
    if (*p != ';' || digits > (hex ? 8 : 12) || (! hex && digits == 0))
        return false;
    ++p;
    if (character != nullptr)
        *character = value <= 0x10ffff ? (juce::juce_wchar) value : 0;
    return true;
}

// An opening tag after its '<': name, then name="value" pairs, then '>' or "/>". Only blanks between
// them: the parser would also skip comments there, which the walk does not follow.
bool readOpeningTag (Chars& p, bool& selfClosed, std::vector<Decoded>& decoded)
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
        // The parser appends each entity's character to the value read so far, copying it anew each time:
        // the work grows with the entities times the value's length. The framework's writer gives every
        // character beyond ASCII as a reference: those are written out here, and the work of the rest is
        // bounded.
        const auto valueStart = p;
        juce::int64 copied = 0;
        while (*p != quote)
        {
            if (p.isEmpty())
                return false;
            if (*p == '&')
            {
                const auto start = p.getAddress();
                juce::juce_wchar character = 0;
                if (! skipEntity (p, &character))
                    return false;
                if (character >= 0x80 && ! (character >= 0xd800 && character <= 0xdfff))
                    decoded.push_back ({ start, p.getAddress(), character });
                else if ((copied += (juce::int64) (start - valueStart.getAddress())) > maxEntityCopyBytes)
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

namespace
{
bool walk (const juce::String& text, std::vector<Decoded>& decoded)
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
            if (! readOpeningTag (p, selfClosed, decoded))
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

juce::String withDecoded (const juce::String& text, const std::vector<Decoded>& decoded)
{
    juce::MemoryOutputStream out;
    const auto* from = text.toRawUTF8();
    for (const auto& d : decoded)
    {
        out.write (from, (size_t) (d.start - from));
        char bytes[8] = {};
        juce::CharPointer_UTF8 (bytes).write (d.character);
        out.write (bytes, std::strlen (bytes));
        from = d.end;
    }
    out.write (from, std::strlen (from));
    return out.toUTF8();
}
} // namespace

bool isPlainAndShallow (const juce::String& text)
{
    std::vector<Decoded> decoded;
    return walk (text, decoded);
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
{
    std::vector<Decoded> decoded;
    if (! Platform::isValidUtf8 (text) || ! walk (text, decoded))
        return {};
    return juce::XmlDocument::parse (decoded.empty() ? text : withDecoded (text, decoded));
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    // Only a regular file: a pipe would block the read, a device never end it.
    const auto data = Platform::readRegularFile (file, maxFileBytes);
    if (! data)
        return {};
    return parseText (juce::String::createStringFromData (data->getData(), (int) data->getSize()));
}

std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // the framework's copyXmlToBinary
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};
    // The text ends at its first NUL; what comes before must be UTF-8 before it becomes text.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, (size_t) std::min (sizeInBytes - 8, length)));
    const auto bytes = nul != nullptr ? (int) (nul - text) : std::min (sizeInBytes - 8, length);
    if (bytes <= 0 || ! Platform::isValidUtf8 (text, (size_t) bytes))
        return {};
    return parseText (juce::String::fromUTF8 (text, bytes));
}
} // namespace ks::SafeXml
