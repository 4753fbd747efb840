/*
 * Asks the site for the newest version, checks the reply, and later verifies, unpacks and starts
 * the installer package. UpdateCheck runs a Request on its own thread; the reply goes through
 * parseVersionInfo and ReplyReader and comes out as an UpdateInfo, or as nothing when any field is
 * unfit. That UpdateInfo names the download target and gives verifyDownload the size and hash to
 * compare. Call verifyDownload before unpackAndStartInstaller, which does not check the hash
 * itself. Request shares its stream pointer and cancelled flag between the worker and the
 * cancelling thread under one mutex.
 */
#include "app/Updater.h"
#include "platform/ThreadSetup.h"

#include "app/Log.h"
#include "app/Version.h"
#include "platform/OpenExternally.h"
#include "platform/SafeFile.h"
#include "platform/TextBytes.h"
#include "platform/UserFolders.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ks::Updater
{
namespace
{
// A version reply is a few hundred bytes; more is not read.
constexpr int maxReplyBytes = 1 << 20;
// The outer object is level 1, so 31 more levels may nest inside it. This bounds the recursion and
// with it the stack.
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
    // Keeps pointers into the caller's text, which must outlive the reader. No terminator is
    // needed, since reads are checked against the end.
    ReplyReader (const char* text, size_t size) : p (text), end (text + size) {}

    // The outer object's keys with their number, text, true, false or null values; nested values are
    // read and dropped. False for anything that is not one whole JSON object within the bounds.
    bool readObject (std::map<std::string, juce::var>& values)
    {
        skipBlanks();
        if (! readObjectBody (1, &values))
            return false;
        skipBlanks();
        // Anything but blanks after the closing brace, as in "{} x", makes the reply invalid.
        return p == end;
    }

private:
    static constexpr int maxValues = 10000;

    const char* p;
    const char* end;
    // Counts values over the whole reply, nested ones included, and is not reset for each level.
    int count = 0;

    void skipBlanks() noexcept
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // On a mismatch only blanks have been consumed, so the caller can try another character at the
    // same place.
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

    // Without a map, as for nested objects, keys and values are still checked for form but not
    // kept.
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
            // A key given twice keeps its last value.
            if (values != nullptr)
                (*values)[key] = value;
            if (take ('}'))
                return true;
            // After a comma the loop demands another key, so "{"a":1,}" is refused.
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
        // What follows the word is left to the caller: "truex" matches here and then fails,
        // because neither a comma nor a closing bracket comes next.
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
        // Refuses a missing digit and a leading zero: "0" and "-5" pass, "-" and "012" do not. A
        // stray character such as the "]" in "[1,]" also ends up here.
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
        // Eighteen digits fit a 64-bit integer whatever they are; longer runs are kept as a
        // double, which may round them. The sign is not counted, as digits starts behind it.
        if (integral && p - digits <= 18)
            *out = text.getLargeIntValue();
        else
            *out = text.getDoubleValue();
        return true;
    }

    static void appendUtf8 (std::string& text, juce::uint32 c)
    {
        // Four bytes are enough: the highest code point readString can build from a surrogate pair
        // is 0x10ffff, and no terminator is written.
        char bytes[4];
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
        juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) c);
        text.append (bytes, n);
    }

    bool readHex4 (juce::uint32& value) noexcept
    {
        // After a failure p may stand in the middle of the escape; that is harmless because each
        // caller gives up the whole reply.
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
            // JSON wants control characters escaped, so a raw line break inside a string is an
            // error.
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
                    // An escaped NUL would end the text early wherever it is read as a C string,
                    // and a low surrogate may not come first.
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
                        // The escapes d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600,
                        // one character, which then becomes four bytes of UTF-8.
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

// The number at the start of one version part, without regard to what follows it: "3beta" gives 3,
// "beta" and an empty part give 0.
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
        // Beyond the int range the value is held at 2147483648, so the next multiplication by ten
        // cannot overflow 64 bits. The extra one lets a negative number still reach the smallest
        // int; the limit below brings a positive one back to 2147483647.
        value = value * 10 + (p.getAndAdvance() - '0');
        if (value > std::numeric_limits<int>::max())
            value = (juce::int64) std::numeric_limits<int>::max() + 1;
    }
    value = negative ? -value : value;
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

// Takes the size as a digit string, an integer or a whole double, so "1500", 1500 and 1.5e3 all
// give 1500. What does not fit gives 0 or stays negative, and parseVersionInfo refuses both.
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
        // The upper bound lies below 2^63, which keeps the cast defined.
        return std::isfinite (d) && d >= 1.0 && d < 9.0e18 && d == std::floor (d) ? (juce::int64) d : 0;
    }
    return 0;
}

bool isRegularFile (const juce::File& file)
{
    // lstat looks at the name itself, so a link to a regular file does not count as one.
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// A folder beside the package that no one else has: made here, mode 0700; a taken name gets "-2", "-3" ...
juce::File makeFreshFolder (const juce::File& parent, const juce::String& name)
{
    for (int n = 1; n < 1000; ++n)
    {
        const auto candidate = parent.getChildFile (n == 1 ? name : name + "-" + juce::String (n));
        // mkdir creates the folder or fails, with no gap between a test and the creation, so an
        // existing folder or link is not reused. Errors other than a taken name end the search,
        // since a different number would not cure them.
        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) == 0)
            return candidate;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// What an installer package may hold; far more is not a package of ours.
constexpr int maxArchiveEntries = 10000;
// Limits the sum of the unpacked sizes the directory declares; unpackInto then holds each entry to
// its own declared size.
constexpr juce::int64 maxArchiveBytes = juce::int64 (512) << 20;
constexpr size_t maxEntryNameBytes = 1024;
// Covers the whole package, not each entry.
constexpr double maxUnpackMs = 120000.0;

struct ArchiveEntry
{
    // The raw bytes from the archive, which must pass isSafeEntryName before they are used as a
    // path.
    std::string name;
    juce::int64 size = 0;
    bool isFolder = false;
};

// A name as its raw bytes say: UTF-8 without NUL, bounded, relative, with "/" between plain parts and
// none of them "." or "..". Checked before the name becomes text: the framework walks a damaged
// sequence past its end.
bool isSafeEntryName (const std::string& name)
{
    if (name.empty() || name.size() > maxEntryNameBytes || name.find ('\0') != std::string::npos
        || ! Platform::isValidUtf8 (name.data(), name.size()) || name.front() == '/' || name.find ('\\') != std::string::npos)
        return false;
    // One trailing slash marks a folder and is dropped, or "a/b/" would seem to have an empty last
    // part. "a//b", "a//" and "a/../b" are still refused.
    const auto body = name.back() == '/' ? name.substr (0, name.size() - 1) : name;
    size_t start = 0;
    for (;;)
    {
        const auto slash = body.find ('/', start);
        const auto part = body.substr (start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// Both readers put the number together byte by byte, so they work at any alignment. The caller
// must have made sure that the bytes exist.
juce::uint16 le16 (const unsigned char* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }
juce::uint32 le32 (const unsigned char* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }

// The archive's directory read from its bytes, as the framework finds it; a reason when it is refused.
juce::String readArchiveDirectory (const juce::File& package, std::vector<ArchiveEntry>& entries)
{
    juce::int64 size = 0;
    const auto tail = Platform::readRegularFileTail (package, 1 << 20, size);
    if (! tail || tail->getSize() < 22)
        return "not an archive";
    const auto* t = static_cast<const unsigned char*> (tail->getData());
    juce::int64 end = -1;
    // Searches backwards from the last place where the 22-byte end record fits, so the last record
    // wins. An archive comment of at most 65,535 bytes keeps the record within the tail that was
    // read.
    for (auto i = (juce::int64) tail->getSize() - 22; i >= 0 && end < 0; --i)
        if (le32 (t + i) == 0x06054b50)
            end = i;
    if (end < 0)
        return "not an archive";
    const auto count = (int) le16 (t + end + 10);
    auto offset = (juce::int64) le32 (t + end + 16);
    if (count > maxArchiveEntries || count == 0xffff)
        return "more than " + juce::String (maxArchiveEntries) + " entries";
    // The directory has to start within the last 64 MB, which bounds the memory taken by the next
    // read.
    if (offset < 0 || offset >= size || size - offset > (juce::int64) 64 << 20)
        return "a damaged directory";

    juce::int64 directorySize = 0;
    // Starts four bytes before the directory: with a size of 5000 and an offset of 1000 it reads
    // 4004 bytes, and the directory begins at index 4. A different size on this second read means
    // the file has changed in between.
    auto directory = Platform::readRegularFileTail (package, (size_t) (size - juce::jmax<juce::int64> (0, offset - 4)), directorySize);
    if (! directory || directorySize != size)
        return "a damaged directory";
    // The framework also takes a directory whose offset points just past its first signature.
    const auto* d = static_cast<const unsigned char*> (directory->getData());
    const auto length = directory->getSize();
    // With an offset below 4 the read began at the start of the file, so the offset itself is the
    // index.
    size_t pos = offset >= 4 ? 4 : (size_t) offset;
    if (offset >= 4 && length >= 8 && le32 (d + 4) != 0x02014b50 && le32 (d) == 0x02014b50)
        pos = 0;

    juce::int64 total = 0;
    for (int i = 0; i < count; ++i)
    {
        // An entry has 46 fixed bytes followed by its name; both lengths are tested before the
        // bytes are read.
        if (pos + 46 > length || le32 (d + pos) != 0x02014b50)
            return "a damaged directory";
        const auto* e = d + pos;
        const auto nameLength = (size_t) le16 (e + 28);
        if (pos + 46 + nameLength > length)
            return "a damaged directory";
        ArchiveEntry entry;
        entry.name.assign (reinterpret_cast<const char*> (e + 46), nameLength);
        entry.size = (juce::int64) le32 (e + 24);
        entry.isFolder = ! entry.name.empty() && entry.name.back() == '/';
        // The top four bits of the external attributes hold the Unix file type. A link with mode
        // 0120777 is 0xa1ff there, which gives 0xa.
        const auto fileType = (le32 (e + 38) >> 28) & 0xf;
        if (! isSafeEntryName (entry.name))
            return "an entry name that is not a plain relative path";
        if (fileType == 0xa)
            return "a link";
        if ((total += entry.size) > maxArchiveBytes)
            return "more than " + juce::String (maxArchiveBytes >> 20) + " MB";
        entries.push_back (std::move (entry));
        // The extra field and the comment follow the name, and their lengths have to be skipped to
        // reach the next entry.
        pos += 46 + nameLength + le16 (e + 30) + le16 (e + 32);
    }
    return {};
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // A write may take only part of the data, so the rest is offered again. Zero bytes written
        // counts as a failure, or the loop could run forever.
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// Unpacks into the fresh folder, which only this process can write: every folder and file is made here
// (a name taken twice, or a file where a folder goes, fails), no link is made or followed, and each
// entry must give exactly the bytes it declares. The files written, or a reason.
juce::String unpackInto (const juce::File& package, const juce::File& folder, std::vector<std::string>& written,
                        const std::atomic<bool>* stop)
{
    std::vector<ArchiveEntry> entries;
    if (const auto problem = readArchiveDirectory (package, entries); problem.isNotEmpty())
        return problem;

    juce::ZipFile zip (package);
    // The checks were made on our own reading of the directory, but the data comes from the
    // framework's. Both must agree in count, and below in each name, or a checked entry could
    // stand for a different one.
    if (zip.getNumEntries() != (int) entries.size())
        return "a damaged directory";

    const std::string root = folder.getFullPathName().toStdString() + "/";
    std::set<std::string> madeFolders;
    // Each folder on the way to the path, made here once.
    const auto makeFolders = [&] (const std::string& path) {
        // For "a/b" this makes "a", then "a/b". Folders made earlier in this run are skipped, so a
        // folder entry may follow the files inside it; anything else already there makes mkdir
        // fail.
        for (size_t from = 0;;)
        {
            const auto slash = path.find ('/', from);
            const auto prefix = path.substr (0, slash);
            if (madeFolders.count (prefix) == 0)
            {
                if (::mkdir ((root + prefix).c_str(), 0700) != 0)
                    return false;
                madeFolders.insert (prefix);
            }
            if (slash == std::string::npos)
                return true;
            from = slash + 1;
        }
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::HeapBlock<char> buffer (1 << 16);
    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& entry = entries[(size_t) i];
        const auto* zipEntry = zip.getEntry (i);
        if (zipEntry == nullptr || zipEntry->filename.toStdString() != entry.name || zipEntry->isSymbolicLink)
            return "a damaged directory";

        if (entry.isFolder)
        {
            if (! makeFolders (entry.name.substr (0, entry.name.size() - 1)))
                return "a name given twice";
            continue;
        }
        const auto parent = entry.name.rfind ('/');
        if (parent != std::string::npos && ! makeFolders (entry.name.substr (0, parent)))
            return "a name given twice";

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in == nullptr)
            return "a damaged entry";
        // O_EXCL makes an existing name an error rather than overwriting it. Files start without
        // execute permission, and only the installer that is chosen later receives it.
        const int fd = ::open ((root + entry.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return "a name given twice";
        juce::int64 got = 0;
        juce::String problem;
        for (;;)
        {
            // Time limit and stop flag are looked at before each block of 64 KB, so a large entry
            // does not delay a stop until its end.
            if (juce::Time::getMillisecondCounterHiRes() - started > maxUnpackMs)
            {
                problem = "unpacking took too long";
                break;
            }
            if (stop != nullptr && stop->load())
            {
                problem = "unpacking was stopped";
                break;
            }
            // The end of the data and a read error both leave the loop here; the comparison with
            // the declared size afterwards tells them apart.
            const auto n = in->read (buffer.get(), 1 << 16);
            if (n <= 0)
                break;
            got += n;
            // Tested before the write, so no more than the declared size reaches the disk.
            if (got > entry.size)
            {
                problem = "an entry larger than it says";
                break;
            }
            if (! writeAll (fd, buffer.get(), (size_t) n))
            {
                problem = "a write that failed";
                break;
            }
        }
        // The loop is left only by break, so the file is closed on each path. Closing can itself
        // report a failed write, but an earlier reason is kept.
        if (::close (fd) != 0 && problem.isEmpty())
            problem = "a write that failed";
        if (problem.isEmpty() && got != entry.size)
            problem = "an entry cut short";
        if (problem.isNotEmpty())
            return problem;
        written.push_back (entry.name);
    }
    return {};
}
} // namespace

// A non-empty environment variable replaces the built-in version, and with it what the user agent
// and shortVersionText say.
juce::String currentVersion()
{
    const auto overridden = environment ("KESTROLIN_VERSION_OVERRIDE");
    return overridden.isNotEmpty() ? overridden : juce::String (kApplicationVersion);
}

juce::String platformId() { return "linux"; }

juce::String userAgent() { return "Kestrolin/" + currentVersion() + " (" + platformId() + ")"; }

juce::URL versionUrl()
{
    // An override replaces the address only; both parameters are still added, and parseVersionInfo
    // still wants the package address to be on the site.
    const auto overridden = environment ("KESTROLIN_UPDATE_URL");
    const juce::URL url (overridden.isNotEmpty() ? overridden : siteAddress() + "/shop/api/version.php");
    return url.withParameter ("p", "kestrolin").withParameter ("os", platformId());
}

juce::URL shopPageUrl() { return juce::URL (siteAddress() + "/shop/"); }

bool isCheckDue (const juce::String& lastCheck, juce::int64 nowMs)
{
    // Read saturating: the framework's reading overflows on long digit runs. A negative time reads as 0.
    const auto text = lastCheck.trim();
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 last = 0;
    // The threshold leaves room for one more digit, so last * 10 + 9 cannot overflow. Once at the
    // maximum the value stays there, lies ahead of the clock and makes the check due.
    for (; *p >= '0' && *p <= '9'; ++p)
        last = last > (std::numeric_limits<juce::int64>::max() - 9) / 10 ? std::numeric_limits<juce::int64>::max()
                                                                           : last * 10 + (*p - '0');
    if (negative)
        last = 0;
    // A last check ahead of the clock (a clock set back, a damaged file) would keep the checks off for
    // good: it counts as due.
    return last > nowMs || nowMs - last > 72000000;
}

// "v1.2.0" gives "1", "2" and "0"; "1..2" keeps its empty middle part, and blank text gives no
// parts at all.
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
        // A missing part counts as 0, so "1.2" equals "1.2.0". Parts compare as numbers, which
        // puts "1.10" above "1.9", and text behind the digits is ignored: "1.2.0-beta" equals
        // "1.2.0".
        const auto va = i < pa.size() ? partValue (pa[i]) : 0;
        const auto vb = i < pb.size() ? partValue (pb[i]) : 0;
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

bool isAcceptableVersion (const juce::String& version)
{
    // Blanks and line breaks are excluded. Slashes, backslashes and colons pass here, so
    // packageName has to replace them before the text becomes a file name.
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
        // A missing key and a null both read as empty text, which the checks below refuse for
        // version, url and sha256.
        return found == values.end() || found->second.isVoid() ? juce::String() : found->second.toString().trim();
    };
    const auto sizeValue = [&values] {
        const auto found = values.find ("size");
        return found == values.end() ? juce::var() : found->second;
    };

UpdateInfo info;
    info.version = text ("version");
    info.url = text ("url");
    // Lower case, because verifyDownload compares it as text with the lower-case digits of
    // sha256OfFile.
    info.sha256 = text ("sha256").toLowerCase();
    info.notes = text ("notes_en");
    info.size = sizeOf (sizeValue());

    // The version reaches file names, the log, the menu and the settings: anything but a plain version
    // text makes the whole reply invalid.
    if (! isAcceptableVersion (info.version))
        return {};
    // The added slash ends the host name; without it, a longer host name beginning with the same
    // text would pass too.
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
        // From here on cancel can reach the stream. A cancel that came earlier is noticed under
        // the same lock, and no connection is made.
        const std::lock_guard<std::mutex> guard (lock);
        if (cancelled)
            return {};
        stream = &web;
    }

    std::optional<UpdateInfo> result;
    if (web.connect (nullptr) && web.getStatusCode() == 200)
    {
        juce::MemoryBlock body;
        // Asks for one byte more than allowed, so that an oversized reply is recognised and
        // refused instead of being cut to a seemingly complete one.
        web.readIntoMemoryBlock (body, maxReplyBytes + 1);
        // Bytes that are not UTF-8, or that hold a NUL, are refused before they become text.
        if (! web.isError() && (int) body.getSize() <= maxReplyBytes
            && (body.isEmpty() || std::memchr (body.getData(), 0, body.getSize()) == nullptr)
            && Platform::isValidUtf8 (body.getData(), body.getSize()))
            result = parseVersionInfo (juce::String::fromUTF8 ((const char*) body.getData(), (int) body.getSize()));
    }

    // The pointer has to be cleared before web is destroyed on return, or a late cancel would use
    // a dead stream. A cancel also discards a reply that was read completely.
    const std::lock_guard<std::mutex> guard (lock);
    stream = nullptr;
    return cancelled ? std::nullopt : result;
}

void Request::cancel()
{
    // The lock is held during the stream's cancel, so run cannot return and destroy the stream
    // meanwhile. The flag is not reset, which makes a Request good for one run.
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

juce::String packageName (const juce::String& version)
{
    // Version "2.1.0" gives "Kestrolin-v2.1.0-Linux.zip". The characters that could split a path
    // or name a drive become dashes.
    return "Kestrolin-v" + version.replaceCharacters ("/\\:", "---") + "-Linux.zip";
}

juce::File downloadFolder()
{
    juce::File folder;
    const auto overridden = environment ("KESTROLIN_DOWNLOAD_DIR");
    if (overridden.isNotEmpty())
    {
        // A relative override is not resolved against the working folder; it leaves the folder
        // empty, and the desktop is used below.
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

// Hashes in pieces of 1 MB, so the file's size does not matter for memory. Any failure gives empty
// text.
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
    // A read of 0 bytes need not mean the end of the file; a hash over only part of it is not
    // returned.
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
    // The cheap size comparison spares hashing a file that is incomplete. A failed hash is empty
    // and cannot equal the 64 digits parseVersionInfo insists on.
    if (package.getSize() != update.size)
        return false;
    return sha256OfFile (package) == update.sha256;
}

// An empty folder in the result means none could be made. A folder without a started program means
// that unpacking failed, no installer was found or it could not be started; what was unpacked
// stays there.
InstallResult unpackAndStartInstaller (const juce::File& package, const std::atomic<bool>* stop)
{
    InstallResult result;
    const auto name = package.getFileName();
    const auto lastDot = name.lastIndexOfChar ('.');
    // "Kestrolin-v2.1.0-Linux.zip" unpacks into "Kestrolin-v2.1.0-Linux" beside it. A name whose
    // only dot comes first is kept whole.
    result.folder = makeFreshFolder (package.getParentDirectory(), lastDot > 0 ? name.substring (0, lastDot) : name);
    if (result.folder == juce::File())
        return result;

    std::vector<std::string> written;
    if (const auto problem = unpackInto (package, result.folder, written, stop); problem.isNotEmpty())
    {
        Log::write ("Update: the package was not unpacked (" + problem + ")");
        return result;
    }

    // The first installer in path order, among the files this extraction wrote.
    std::sort (written.begin(), written.end());
    for (const auto& path : written)
    {
        const auto file = result.folder.getChildFile (juce::String::fromUTF8 (path.data(), (int) path.size()));
        // The match is case-sensitive and looks at the file name alone, so the installer may lie
        // in a subfolder.
        if (! file.getFileName().matchesWildcard ("Kestrolin-Setup*", false) || ! isRegularFile (file))
            continue;
        // The archive keeps no file modes.
        if (::chmod (file.getFullPathName().toRawUTF8(), 0700) != 0)
            return result;
        // Only this first match is tried; if it does not start, no other one is.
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
    // "2.1.0" is shown as "2.1", while "2.1.3" and "2.0" stay as they are.
    return parts.size() == 3 && parts[2] == "0" ? version.upToLastOccurrenceOf (".", false, false) : version;
}

UpdateCheck::~UpdateCheck()
{
    // The thread uses this object's members, so it has to end before they are destroyed.
    cancelAndWait();
}

bool UpdateCheck::start (Done done)
{
    if (running.load())
        return false;
    // A thread that has finished still has to be joined: assigning over a joinable std::thread
    // ends the program.
    if (thread.joinable())
        thread.join();

    // Set before the thread exists; set afterwards, it could overwrite the false of a check that
    // finished at once, and no later check would start.
    running = true;
    request = std::make_shared<Updater::Request>();
    thread = std::thread ([this, r = request, done = std::move (done)] {
        Platform::prepareThread();
        // The callback runs on this thread, with an empty result after a failure or a cancel. The
        // check still counts as running then, so start returns false from inside it, and calling
        // cancelAndWait there would make the thread join itself.
        auto result = r->run();
        if (done)
            done (std::move (result));
        running = false;
    });
    return true;
}

void UpdateCheck::cancelAndWait()
{
    // Cancelling comes first, so that the join need not sit out the connection timeout. After the
    // join the callback is no longer running, and a second call finds nothing to do.
    if (request != nullptr)
        request->cancel();
    if (thread.joinable())
        thread.join();
    request.reset();
}
} // namespace ks
