#include "app/Updater.h"
#include "platform/ThreadSetup.h"

#include "app/Version.h"
#include "platform/OpenExternally.h"
#include "platform/TextBytes.h"
#include "platform/UserFolders.h"

#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>

namespace ks::Updater
{
namespace
{
// A version reply is a few hundred bytes; more is not read.
constexpr int maxReplyBytes = 1 << 20;
constexpr int maxReplyDepth = 32;

juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// The reply is read by a strict JSON reader of our own: the framework's parser recurses once per nesting
// level and also takes single-quoted strings, so no guard in front of it sees every nesting. Only the
// outer object's plain values are kept; nesting, count and size are bounded.
class ReplyReader
{
public:
    ReplyReader (const char* text, size_t size) : p (text), end (text + size) {}

    // The outer object's keys with their number, text, true, false or null values; nested values are
    // read and dropped. False for anything that is not one whole JSON object within the bounds.
    bool readObject (std::map<std::string, juce::var>& values)
    {
        skipBlanks();
        if (! readObjectBody (1, &values))
            return false;
        skipBlanks();
        return p == end;
    }

private:
    static constexpr int maxValues = 10000;

    const char* p;
    const char* end;
    int count = 0;

    void skipBlanks() noexcept
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool take (char c) noexcept
    {
        skipBlanks();
        if (p < end && *p == c)
        {
            ++p;
            return true;
        }
        return false;
    }

    bool readObjectBody (int depth, std::map<std::string, juce::var>* values)
    {
        if (! take ('{'))
            return false;
        if (take ('}'))
            return true;
        for (;;)
        {
            std::string key;
            skipBlanks();
            if (! readString (key) || ! take (':'))
                return false;
            juce::var value;
            if (! readValue (depth, values != nullptr ? &value : nullptr))
                return false;
            if (values != nullptr)
                (*values)[key] = value;
            if (take ('}'))
                return true;
            if (! take (','))
                return false;
        }
    }

    bool readArrayBody (int depth)
    {
        if (! take ('['))
            return false;
        if (take (']'))
            return true;
        for (;;)
        {
            if (! readValue (depth, nullptr))
                return false;
            if (take (']'))
                return true;
            if (! take (','))
                return false;
        }
    }

    bool readValue (int depth, juce::var* out)
    {
        if (++count > maxValues)
            return false;
        skipBlanks();
        if (p >= end)
            return false;
        const auto c = *p;
        if (c == '{' || c == '[')
        {
            // Nested values are never used; they are walked only to find the end.
            if (depth + 1 > maxReplyDepth)
                return false;
            return c == '{' ? readObjectBody (depth + 1, nullptr) : readArrayBody (depth + 1);
        }
        if (c == '"')
        {
            std::string text;
            if (! readString (text))
                return false;
            if (out != nullptr)
                *out = juce::String::fromUTF8 (text.data(), (int) text.size());
            return true;
        }
        for (const auto& [word, value] : { std::pair<const char*, juce::var> { "true", true },
                                           { "false", false }, { "null", juce::var() } })
        {
            const auto length = std::strlen (word);
            if ((size_t) (end - p) >= length && std::memcmp (p, word, length) == 0)
            {
                p += length;
                if (out != nullptr)
                    *out = value;
                return true;
            }
        }
        return readNumber (out);
    }

    bool readNumber (juce::var* out)
    {
        const auto* start = p;
        bool integral = true;
        if (p < end && *p == '-')
            ++p;
        const auto* digits = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (p == digits || (*digits == '0' && p - digits > 1))
            return false;
        if (p < end && *p == '.')
        {
            integral = false;
            const auto* fraction = ++p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            if (p == fraction)
                return false;
        }
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            integral = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            const auto* exponent = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            if (p == exponent)
                return false;
        }
        if (out == nullptr)
            return true;

        const auto text = juce::String (start, (size_t) (p - start));
        if (integral && p - digits <= 18)
            *out = text.getLargeIntValue();
        else
            *out = text.getDoubleValue();
        return true;
    }

    static void appendUtf8 (std::string& text, juce::uint32 c)
    {
        char bytes[4];
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
        juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) c);
        text.append (bytes, n);
    }

    bool readHex4 (juce::uint32& value) noexcept
    {
        if (end - p < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p++);
            if (digit < 0)
                return false;
            value = (value << 4) | (juce::uint32) digit;
        }
        return true;
    }

    // A double-quoted string; the bytes were checked as UTF-8 before.
    bool readString (std::string& text)
    {
        if (p >= end || *p != '"')
            return false;
        ++p;
        while (p < end)
        {
            const auto c = (unsigned char) *p++;
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
            {
                text.push_back ((char) c);
                continue;
            }
            if (p >= end)
                return false;
            switch (*p++)
            {
                case '"':  text.push_back ('"'); break;
                case '\\': text.push_back ('\\'); break;
                case '/':  text.push_back ('/'); break;
                case 'b':  text.push_back ('\b'); break;
                case 'f':  text.push_back ('\f'); break;
                case 'n':  text.push_back ('\n'); break;
                case 'r':  text.push_back ('\r'); break;
                case 't':  text.push_back ('\t'); break;
                case 'u':
                {
                    juce::uint32 unit = 0;
                    if (! readHex4 (unit) || unit == 0 || (unit >= 0xdc00 && unit <= 0xdfff))
                        return false;
                    if (unit >= 0xd800 && unit <= 0xdbff)
                    {
                        juce::uint32 low = 0;
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                            return false;
                        p += 2;
                        if (! readHex4 (low) || low < 0xdc00 || low > 0xdfff)
                            return false;
                        unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    }
                    appendUtf8 (text, unit);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
};

int partValue (const juce::String& part)
{
    auto p = part.getCharPointer();
    while (! p.isEmpty() && p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');
    juce::int64 value = 0;
    while (! p.isEmpty() && p.isDigit())
    {
        value = value * 10 + (p.getAndAdvance() - '0');
        if (value > std::numeric_limits<int>::max())
            value = (juce::int64) std::numeric_limits<int>::max() + 1;
    }
    value = negative ? -value : value;
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

juce::int64 sizeOf (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 18 ? text.getLargeIntValue() : 0;
    }
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) && d >= 1.0 && d < 9.0e18 && d == std::floor (d) ? (juce::int64) d : 0;
    }
    return 0;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// A folder beside the package that no one else has: made here, mode 0700; a taken name gets "-2", "-3" ...
juce::File makeFreshFolder (const juce::File& parent, const juce::String& name)
{
    for (int n = 1; n < 1000; ++n)
    {
        const auto candidate = parent.getChildFile (n == 1 ? name : name + "-" + juce::String (n));
        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) == 0)
            return candidate;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (0))
        return false;
    for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
        if (part == "..")
            return false;
    return true;
}
} // namespace

juce::String currentVersion()
{
    const auto overridden = environment ("KESTROLIN_VERSION_OVERRIDE");
    return overridden.isNotEmpty() ? overridden : juce::String (kApplicationVersion);
}

juce::String platformId() { return "linux"; }

juce::String userAgent() { return "Kestrolin/" + currentVersion() + " (" + platformId() + ")"; }

juce::URL versionUrl()
{
    const auto overridden = environment ("KESTROLIN_UPDATE_URL");
    const juce::URL url (overridden.isNotEmpty() ? overridden : siteAddress() + "/shop/api/version.php");
    return url.withParameter ("p", "kestrolin").withParameter ("os", platformId());
}

juce::URL shopPageUrl() { return juce::URL (siteAddress() + "/shop/"); }

bool isCheckDue (const juce::String& lastCheck, juce::int64 nowMs)
{
    // Read saturating: the framework's reading overflows on long digit runs. A negative time reads as 0.
    auto p = lastCheck.trim().getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 last = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        last = last > (std::numeric_limits<juce::int64>::max() - 9) / 10 ? std::numeric_limits<juce::int64>::max()
                                                                           : last * 10 + (*p - '0');
    if (negative)
        last = 0;
    // A last check ahead of the clock (a clock set back, a damaged file) would keep the checks off for
    // good: it counts as due.
    return last > nowMs || nowMs - last > 72000000;
}

juce::StringArray versionNumbers (const juce::String& version)
{
    const auto text = version.trim().trimCharactersAtStart ("vV");
    juce::StringArray parts;
    if (text.isEmpty())
        return parts;

    int start = 0;
    for (;;)
    {
        const auto dot = text.indexOfChar (start, '.');
        parts.add (text.substring (start, dot < 0 ? text.length() : dot));
        if (dot < 0)
            return parts;
        start = dot + 1;
    }
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto pa = versionNumbers (a);
    const auto pb = versionNumbers (b);
    for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
    {
        const auto va = i < pa.size() ? partValue (pa[i]) : 0;
        const auto vb = i < pb.size() ? partValue (pb[i]) : 0;
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

bool isAcceptableVersion (const juce::String& version)
{
    return version.length() <= 32 && version.containsAnyOf ("0123456789")
        && version.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-+_/\\:");
}

std::optional<UpdateInfo> parseVersionInfo (const juce::String& replyBody)
{
    const auto* raw = replyBody.toRawUTF8();
    const auto size = std::strlen (raw);
    if (size > (size_t) maxReplyBytes || ! Platform::isValidUtf8 (raw, size))
        return {};

    std::map<std::string, juce::var> values;
    if (! ReplyReader (raw, size).readObject (values))
        return {};

    const auto text = [&values] (const char* key) {
        const auto found = values.find (key);
        return found == values.end() || found->second.isVoid() ? juce::String() : found->second.toString().trim();
    };
    const auto sizeValue = [&values] {
        const auto found = values.find ("size");
        return found == values.end() ? juce::var() : found->second;
    };

UpdateInfo info;
    info.version = text ("version");
    info.url = text ("url");
    info.sha256 = text ("sha256").toLowerCase();
    info.notes = text ("notes_en");
    info.size = sizeOf (sizeValue());

    // The version reaches file names, the log, the menu and the settings: anything but a plain version
    // text makes the whole reply invalid.
    if (! isAcceptableVersion (info.version))
        return {};
    if (! info.url.startsWith (siteAddress() + "/"))
        return {};
    if (info.sha256.length() != 64 || ! info.sha256.containsOnly ("0123456789abcdef"))
        return {};
    if (info.size < 1)
        return {};
    return info;
}

std::optional<UpdateInfo> Request::run()
{
    juce::WebInputStream web (versionUrl(), false);
    web.withExtraHeaders ("User-Agent: " + userAgent())
        .withConnectionTimeout (8000)
        .withNumRedirectsToFollow (5);

    {
        const std::lock_guard<std::mutex> guard (lock);
        if (cancelled)
            return {};
        stream = &web;
    }

    std::optional<UpdateInfo> result;
    if (web.connect (nullptr) && web.getStatusCode() == 200)
    {
        juce::MemoryBlock body;
        web.readIntoMemoryBlock (body, maxReplyBytes + 1);
        // Bytes that are not UTF-8, or that hold a NUL, are refused before they become text.
        if (! web.isError() && (int) body.getSize() <= maxReplyBytes
            && std::memchr (body.getData(), 0, body.getSize()) == nullptr
            && Platform::isValidUtf8 (body.getData(), body.getSize()))
            result = parseVersionInfo (juce::String::fromUTF8 ((const char*) body.getData(), (int) body.getSize()));
    }

    const std::lock_guard<std::mutex> guard (lock);
    stream = nullptr;
    return cancelled ? std::nullopt : result;
}

void Request::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

juce::String packageName (const juce::String& version)
{
    return "Kestrolin-v" + version.replaceCharacters ("/\\:", "---") + "-Linux.zip";
}

juce::File downloadFolder()
{
    juce::File folder;
    const auto overridden = environment ("KESTROLIN_DOWNLOAD_DIR");
    if (overridden.isNotEmpty())
    {
        if (juce::File::isAbsolutePath (overridden))
            folder = juce::File (overridden);
    }
    else
        folder = Platform::downloadsFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return folder;
}

juce::File downloadTarget (const UpdateInfo& update)
{
    return downloadFolder().getChildFile (packageName (update.version));
}

juce::String sha256OfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    std::unique_ptr<EVP_MD_CTX, void (*) (EVP_MD_CTX*)> context (EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    juce::HeapBlock<char> buffer (1 << 20);
    for (;;)
    {
        const auto got = in.read (buffer.get(), 1 << 20);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (EVP_DigestUpdate (context.get(), buffer.get(), (size_t) got) != 1)
            return {};
    }
    if (in.getPosition() != in.getTotalLength())
        return {};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex (context.get(), digest, &length) != 1)
        return {};
    return juce::String::toHexString (digest, (int) length, 0);
}

bool verifyDownload (const juce::File& package, const UpdateInfo& update)
{
    if (package.getFullPathName().isEmpty() || ! package.existsAsFile())
        return false;
    if (package.getSize() != update.size)
        return false;
    return sha256OfFile (package) == update.sha256;
}

InstallResult unpackAndStartInstaller (const juce::File& package)
{
    InstallResult result;
    const auto name = package.getFileName();
    const auto lastDot = name.lastIndexOfChar ('.');
    result.folder = makeFreshFolder (package.getParentDirectory(), lastDot > 0 ? name.substring (0, lastDot) : name);
    if (result.folder == juce::File())
        return result;

    juce::ZipFile zip (package);
    juce::Array<juce::File> written;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || entry->isSymbolicLink || ! isSafeEntryName (entry->filename))
            return result;

        const auto target = result.folder.getChildFile (entry->filename);
        if (! target.isAChildOf (result.folder))
            return result;
        if (entry->filename.endsWithChar ('/'))
            continue;
        if (zip.uncompressEntry (i, result.folder, true).failed() || ! isRegularFile (target))
            return result;
        written.addIfNotAlreadyThere (target);
    }

    // The first installer in path order, among the files this extraction wrote.
    std::sort (written.begin(), written.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName() < b.getFullPathName();
    });
    for (const auto& file : written)
    {
        if (! file.getFileName().matchesWildcard ("Kestrolin-Setup*", false) || ! isRegularFile (file))
            continue;
        // The archive keeps no file modes.
        if (::chmod (file.getFullPathName().toRawUTF8(), 0700) != 0)
            return result;
        result.started = Platform::startProgram (file, result.folder);
        return result;
    }
    return result;
}
} // namespace ks::Updater

namespace ks
{
juce::String shortVersionText()
{
    const auto version = Updater::currentVersion();
    const auto parts = Updater::versionNumbers (version);
    return parts.size() == 3 && parts[2] == "0" ? version.upToLastOccurrenceOf (".", false, false) : version;
}

UpdateCheck::~UpdateCheck()
{
    cancelAndWait();
}

bool UpdateCheck::start (Done done)
{
    if (running.load())
        return false;
    if (thread.joinable())
        thread.join();

    running = true;
    request = std::make_shared<Updater::Request>();
    thread = std::thread ([this, r = request, done = std::move (done)] {
        Platform::prepareThread();
        auto result = r->run();
        if (done)
            done (std::move (result));
        running = false;
    });
    return true;
}

void UpdateCheck::cancelAndWait()
{
    if (request != nullptr)
        request->cancel();
    if (thread.joinable())
        thread.join();
    request.reset();
}
} // namespace ks
