#include "app/Updater.h"
#include "platform/ThreadSetup.h"

#include "app/Version.h"
#include "platform/OpenExternally.h"
#include "platform/UserFolders.h"

#include <openssl/evp.h>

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

// The framework's JSON reader recurses once per nesting level: a reply nested deeper than any version
// record would be is refused before it is parsed.
bool nestsTooDeep (const juce::String& text)
{
    int depth = 0;
    bool inString = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (c == '\\')
            {
                ++p;
                if (p.isEmpty())
                    break;
            }
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxReplyDepth)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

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
    const auto text = lastCheck.trim();
    const auto last = text.containsOnly ("-0123456789") && text.isNotEmpty() ? text.getLargeIntValue() : 0;
    return nowMs - last > 72000000;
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
    if (replyBody.length() > maxReplyBytes || nestsTooDeep (replyBody))
        return {};

    juce::var parsed;
    if (juce::JSON::parse (replyBody, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return {};

    const auto text = [&parsed] (const char* key) {
        const auto& value = parsed[key];
        return value.isVoid() || value.isObject() || value.isArray() ? juce::String() : value.toString().trim();
    };

    UpdateInfo info;
    info.version = text ("version");
    info.url = text ("url");
    info.sha256 = text ("sha256").toLowerCase();
    info.notes = text ("notes_en");
    info.size = sizeOf (parsed["size"]);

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
        if (! web.isError() && (int) body.getSize() <= maxReplyBytes)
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
