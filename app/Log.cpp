/*
 * Keeps the log of this run and the marker files from which the next start learns how it ended.
 * Opening moves the old log aside, reads the markers left behind, creates "running" anew and
 * starts a fresh log; closing deletes "running", so finding it at start means the last run never
 * got that far. Ordinary writes share one lock and a size cap, while the crash-time writers use
 * only the descriptor and fixed buffers filled in advance. The table of plug-in code ranges has
 * its own writer lock and is looked up through atomics.
 */
#include "app/Log.h"
#include "app/CrashHandler.h"
#include "app/Version.h"
#include "platform/LoadedModules.h"
#include "platform/SafeFile.h"
#include "platform/SystemInfo.h"
#include "platform/TextBytes.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ks
{
namespace
{
// The one log lock, made before the application starts and kept to the process's end.
juce::CriticalSection logLock;

juce::File logFolder, logFile, runningFile, loadingFile;
// -1 while no log is open; the writers test for it.
int logFd = -1;
std::int64_t bytesWritten = 0;
// Parallel lists: an entry's identifier and label share one index, so both change together under
// the log lock.
juce::StringArray loadingIdList, loadingNameList;
// Plain char arrays, filled ahead of time, so that crash-time code needs no juce::String.
char crashNames[1024] {};
char crashedInPath[1024] {};
// Rows are only added or marked gone, never removed or moved, so a pointer to a row stays valid.
PluginModule modules[Log::maxPluginModules];
std::atomic<int> moduleCount { 0 };
// Writers of the table take this; the crash handler never does, it reads published rows only.
std::mutex moduleWriteLock;
LastRun lastRunRecord;

const char* const fullNotice = "(log is full, further lines are dropped)\n";

// Writes all bytes, continuing after partial writes, stopping at the first failing or empty write.
void writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto done = ::write (fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        data += done;
        size -= (size_t) done;
    }
}

void copyCut (char* destination, size_t capacity, const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    // One byte is kept for the terminator. With capacity 4, "abé" has 4 bytes, so length starts at
    // 3; byte 3 continues the é, so it drops to 2 and the result is "ab".
    auto length = std::min (std::strlen (utf8), capacity - 1);
    // Cut on a character boundary, not inside a UTF-8 sequence.
    while (length > 0 && length < std::strlen (utf8) && (((unsigned char) utf8[length]) & 0xc0) == 0x80)
        --length;
    std::memcpy (destination, utf8, length);
    destination[length] = 0;
}

// Rewrites "loading" from the lists (caller holds the lock).
void writeLoadingFile()
{
    // Done before the empty check, so the crash-time copy is also cleared when the last load ends.
    copyCut (crashNames, sizeof (crashNames), loadingNameList.joinIntoString (", "));

    if (loadingIdList.isEmpty())
    {
        loadingFile.deleteFile();
        return;
    }

    juce::StringArray lines;
    // The tab separates identifier and label; readLastRunMarkers splits at the first one.
    for (int i = 0; i < loadingIdList.size(); ++i)
        lines.add (loadingIdList[i] + "\t" + loadingNameList[i]);

    // replaceWithText writes a temporary file beside it and moves it over, turning "\n" into "\r\n".
    loadingFile.replaceWithText (lines.joinIntoString ("\n"), false, false, "\r\n");
}

// What the markers may hold: the names of the plug-ins loading at once, each cut to what a line can show.
constexpr size_t maxMarkerBytes = 1 << 20;
constexpr int maxLoadingNames = 64;
constexpr int maxNameLength = 256;

juce::String textOf (const juce::MemoryBlock& data)
{
    return Platform::repairedUtf8 (data.getData(), data.getSize());
}

// Whether the log holds the crash handler's section. The log stops growing at Log::maxBytes and the
// section follows it: only that much of the end is searched, a piece at a time.
bool holdsCrashSection (const juce::File& log)
{
    // The leading line break makes the heading count only at the start of a line.
    static const char marker[] = "\n=== CRASH ===";
    constexpr size_t markerLength = sizeof (marker) - 1;
    juce::int64 size = 0;
    // Reads up to 8 MiB: the 4 MiB cap of the log and 4 MiB more for text written past it.
    const auto tail = Platform::readRegularFileTail (log, (size_t) Log::maxBytes + (4 << 20), size);
    if (! tail)
        return false;
    const auto* data = static_cast<const char*> (tail->getData());
    return std::search (data, data + tail->getSize(), marker, marker + markerLength) != data + tail->getSize();
}

// Needs the old markers still on disk and the old log already moved to previousLog, because the
// crash section is looked for there.
void readLastRunMarkers (const juce::File& crashedInFile)
{
    lastRunRecord.endedUnexpectedly = true;
    const auto created = runningFile.getCreationTime().toMilliseconds();
    lastRunRecord.startTimeMs = created > 0 ? created : 0;

    lastRunRecord.crashDetailsLogged = holdsCrashSection (lastRunRecord.previousLog);

    // Only regular files, and only as much as this program writes: a pipe would block the start, a huge
    // file fill the memory.
    if (const auto loading = Platform::readRegularFile (loadingFile, maxMarkerBytes, true))
    {
        for (const auto& line : juce::StringArray::fromLines (textOf (*loading)))
        {
            if (! line.containsChar ('\t') || lastRunRecord.loadingIds.size() >= maxLoadingNames)
                continue;
            lastRunRecord.loadingIds.add (Platform::firstCharacters (line.upToFirstOccurrenceOf ("\t", false, false), maxNameLength));
            lastRunRecord.loadingNames.add (Platform::firstCharacters (line.fromFirstOccurrenceOf ("\t", false, false), maxNameLength));
        }
    }

    if (const auto crashedIn = Platform::readRegularFile (crashedInFile, maxMarkerBytes, true))
    {
        // trim drops the line break that writeCrashedIn adds. With an empty name it drops the tab
        // as well, so text without a tab is an identifier with no name.
        const auto text = textOf (*crashedIn).trim();
        lastRunRecord.crashedInId = text.upToFirstOccurrenceOf ("\t", false, false);
        lastRunRecord.crashedInName = text.containsChar ('\t') ? text.fromFirstOccurrenceOf ("\t", false, false) : juce::String();
    }
}

// Goes through append, so the caller holds the log lock and the header counts towards the size
// cap.
void writeHeader()
{
    Log::append (juce::String ("Kestrolin ") + kApplicationVersion + " (built " + __DATE__ + ")\n");
    Log::append ("Started " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "\n");
    Log::append (systemDescription() + "\n");
    Log::append (binaryDescription() + "\n");

    if (lastRunRecord.endedUnexpectedly)
    {
        juce::String line ("Last run ended unexpectedly");
        if (! lastRunRecord.loadingNames.isEmpty())
            line << " while loading " << lastRunRecord.loadingNames.joinIntoString (", ");
        if (lastRunRecord.crashedInName.isNotEmpty())
            line << ", crash in plugin " << lastRunRecord.crashedInName;
        Log::append (line + "\n");
    }

    Log::append ("\n");
}

juce::String bundlePathOf (const juce::PluginDescription& description)
{
    auto path = description.fileOrIdentifier;
    // isInBundle adds its own slash, so trailing ones must go; a path of just "/" is kept.
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    return path;
}

bool isInBundle (const juce::String& modulePath, const juce::String& bundle)
{
    // The added slash keeps neighbours apart: "/p/Amp.vst3x/a.so" is not inside "/p/Amp.vst3".
    // Equality covers a plug-in that is a single file.
    return modulePath == bundle || modulePath.startsWith (bundle + "/");
}

juce::String realPathOf (const juce::String& path)
{
    char resolved[PATH_MAX];
    // A path that cannot be resolved is compared as it stands.
    return ::realpath (path.toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved) : path;
}
} // namespace

juce::CriticalSection& Log::lock() { return logLock; }

void Log::open (const juce::File& folder)
{
    const juce::ScopedLock sl (logLock);

    logFolder = folder;
    logFolder.createDirectory();
    logFile = folder.getChildFile ("Kestrolin.log");
    runningFile = folder.getChildFile ("running");
    loadingFile = folder.getChildFile ("loading");
    const auto crashedInFile = folder.getChildFile ("crashed-in");

    const auto crashedInText = crashedInFile.getFullPathName();
    // A path that does not fit is left out entirely, since a cut one would name a different file;
    // writeCrashedIn then skips the marker.
    if (std::strlen (crashedInText.toRawUTF8()) < sizeof (crashedInPath) - 1)
        copyCut (crashedInPath, sizeof (crashedInPath), crashedInText);
    else
        crashedInPath[0] = 0;

    lastRunRecord = LastRun();
    lastRunRecord.previousLog = folder.getChildFile ("Kestrolin-previous.log");
    // Goes even when there is no log to move, so that previousLog never shows an older run than
    // the last.
    lastRunRecord.previousLog.deleteFile();

    if (Platform::isRegularFile (logFile))
        logFile.moveFileTo (lastRunRecord.previousLog);

    // Must come after the move above and before the markers are deleted below.
    if (runningFile.existsAsFile())
        readLastRunMarkers (crashedInFile);

    // Deleted whether or not "running" was there, so an old marker is not blamed on a later run.
    crashedInFile.deleteFile();
    loadingFile.deleteFile();
    runningFile.deleteFile();
    // From here until close(), an end of the process leaves the marker behind.
    runningFile.create();

    loadingIdList.clear();
    loadingNameList.clear();
    crashNames[0] = 0;

    // A repeated open() would otherwise leak the earlier descriptor.
    if (logFd >= 0)
        ::close (logFd);
    // A pipe or a link in the log's place is removed, never waited on or followed.
    logFd = Platform::openRegularFileForWriting (logFile, true);
    // With O_APPEND each write lands at the file's current end, even if another descriptor has
    // written to it meanwhile.
    if (logFd >= 0)
        ::fcntl (logFd, F_SETFL, ::fcntl (logFd, F_GETFL) | O_APPEND);
    bytesWritten = 0;

    writeHeader();
    // Last, once the descriptor and the crash-time buffers are ready.
    CrashHandler::install();
}

void Log::append (const juce::String& text)
{
    if (logFd < 0 || bytesWritten > maxBytes)
        return;

    const auto utf8 = text.toRawUTF8();
    const auto size = std::strlen (utf8);
    // Counted before writing, so the cap is crossed just once. At 4194300 bytes a 10-byte text
    // brings the count to 4194310: the notice is written in its place, and later calls return at
    // the check above.
    bytesWritten += (std::int64_t) size;

    if (bytesWritten <= maxBytes)
        writeAll (logFd, utf8, size);
    else
        writeAll (logFd, fullNotice, std::strlen (fullNotice));
}

void Log::write (const juce::String& text)
{
    const juce::ScopedLock sl (logLock);
    if (logFd < 0)
        return;
    append (juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "  " + text + "\n");
}

void Log::close()
{
    // Comes first, while the descriptor is still open.
    write ("Quit");

    const juce::ScopedLock sl (logLock);
    runningFile.deleteFile();
    loadingFile.deleteFile();
    if (logFd >= 0)
        ::close (logFd);
    // Turns later write and append calls into no-ops and keeps a second close() from closing the
    // descriptor again.
    logFd = -1;
}

bool Log::isOpen()
{
    const juce::ScopedLock sl (logLock);
    return logFd >= 0;
}

juce::File Log::folder()
{
    const juce::ScopedLock sl (logLock);
    return logFolder;
}

// Returned without the lock; the record changes only inside open().
const LastRun& Log::lastRun() { return lastRunRecord; }

juce::String Log::labelOf (const juce::PluginDescription& description)
{
    return description.manufacturerName + ": " + description.name;
}

void Log::pluginLoadStarted (const juce::PluginDescription& description)
{
    // Logged before the marker is written, so the log already names the plug-in if loading it ends
    // the process.
    write ("Loading plugin: " + labelOf (description) + " (" + description.pluginFormatName + ", "
           + description.fileOrIdentifier + ", version " + description.version + ")");

    const juce::ScopedLock sl (logLock);
    if (logFd < 0)
        return;
    loadingIdList.add (description.createIdentifierString());
    loadingNameList.add (labelOf (description));
    writeLoadingFile();
}

void Log::pluginLoadFinished (const juce::PluginDescription& description)
{
    const juce::ScopedLock sl (logLock);
    // A plug-in being loaded twice at once has two entries, and each finished load takes out one
    // of them.
    const auto index = loadingIdList.indexOf (description.createIdentifierString(), false);
    if (index < 0)
        return;
    loadingIdList.remove (index);
    loadingNameList.remove (index);
    writeLoadingFile();
}

void Log::notePluginModules (const juce::PluginDescription& description)
{
    if (isOpen())
        registerPluginModules (description);
}

void Log::registerPluginModules (const juce::PluginDescription& description)
{
    if (description.pluginFormatName != "VST3" || description.fileOrIdentifier.isEmpty())
        return;

    const auto bundle = bundlePathOf (description);
    const auto realBundle = realPathOf (bundle);

    const auto loaded = Platform::loadedModules (1024);
    // Old rows are retired first, so a range that has since been unloaded neither answers a lookup
    // nor passes for a duplicate of a new one.
    markUnloadedPluginModules (loaded);
    for (const auto& module : loaded)
    {
        if (module.path.isEmpty())
            continue;

        // The plain comparison comes first; links are resolved only for modules it does not match.
        bool belongs = isInBundle (module.path, bundle);
        if (! belongs)
        {
            // The loader may hold the path through a symbolic link (a bundle linked into ~/.vst3).
            const auto realModule = realPathOf (module.path);
            belongs = isInBundle (realModule, bundle) || isInBundle (realModule, realBundle);
        }

        if (belongs)
            addPluginModule (module.start, module.end, description, juce::File (module.path).getFileName());
    }
}

void Log::markUnloadedPluginModules()
{
    markUnloadedPluginModules (Platform::loadedModules (1024));
}

void Log::markUnloadedPluginModules (const std::vector<Platform::LoadedModule>& loaded)
{
    const std::lock_guard<std::mutex> guard (moduleWriteLock);
    const int count = moduleCount.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        auto& record = modules[i];
        // A row that is gone stays gone; a module loaded again gets a new row.
        if (record.gone.load (std::memory_order_relaxed))
            continue;
        const bool stillLoaded = std::any_of (loaded.begin(), loaded.end(), [&record] (const auto& m) {
            return m.start == record.start && m.end == record.end;
        });
        // Pairs with the acquire load in findPluginModule.
        if (! stillLoaded)
            record.gone.store (true, std::memory_order_release);
    }
}

void Log::addPluginModule (std::uint64_t start, std::uint64_t end, const juce::PluginDescription& description,
                           const juce::String& moduleFile)
{
    {
        // Held only for this block, so the table lock is released before write() takes the log
        // lock.
        const std::lock_guard<std::mutex> guard (moduleWriteLock);
        const int count = moduleCount.load (std::memory_order_relaxed);
        // Rows marked gone still take up space, so the limit of 256 covers all ranges added during
        // the process.
        if (end <= start || count >= maxPluginModules)
            return;

        // Further instances of a loaded plug-in find their range here and add neither a row nor a
        // log line.
        for (int i = 0; i < count; ++i)
            if (modules[i].start == start && modules[i].end == end && ! modules[i].gone.load (std::memory_order_relaxed))
                return;

        auto& record = modules[count];
        record.start = start;
        record.end = end;
        copyCut (record.identifier, sizeof (record.identifier), description.createIdentifierString());
        copyCut (record.name, sizeof (record.name), labelOf (description));
        copyCut (record.file, sizeof (record.file), moduleFile);
        record.gone.store (false, std::memory_order_relaxed);
        // The crash handler may read the table at any moment: the record is complete before it counts.
        moduleCount.store (count + 1, std::memory_order_release);
    }

    write ("Plugin code: " + description.name + " at 0x" + juce::String::toHexString ((juce::int64) start)
           + " (" + juce::String ((juce::int64) ((end - start) / 1024)) + " KB)");
}

const PluginModule* Log::findPluginModule (std::uint64_t address)
{
    // The acquire load makes the rows below the count visible as complete. Searching from the
    // newest row lets a recent module win over an older row that covers the same address; the end
    // is exclusive.
    for (int i = moduleCount.load (std::memory_order_acquire) - 1; i >= 0; --i)
        if (modules[i].start <= address && address < modules[i].end && ! modules[i].gone.load (std::memory_order_acquire))
            return &modules[i];
    return nullptr;
}

const char* Log::loadingNamesForCrash() { return crashNames; }

void Log::writeRaw (int fd, const char* text)
{
    if (fd >= 0 && text != nullptr && text[0] != 0)
        writeAll (fd, text, std::strlen (text));
}

void Log::appendRawText (const char* text)
{
    writeRaw (logFd, text);
}

void Log::appendRawHex (std::uint64_t value)
{
    char buffer[19];
    buffer[0] = '0';
    buffer[1] = 'x';
    // Highest four bits first, with leading zeros kept: 0x1f is written as 0x000000000000001f.
    for (int i = 0; i < 16; ++i)
        buffer[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
    buffer[18] = 0;
    appendRawText (buffer);
}

void Log::appendRawInt (int value)
{
    char buffer[16];
    int pos = (int) sizeof (buffer) - 1;
    buffer[pos] = 0;
    // Work on the negative side so that INT_MIN needs no special case.
    const bool negative = value < 0;
    int rest = negative ? value : -value;
    do
    {
        // Filled from the back. For -42, rest % 10 is -2, giving '2', then -4 gives '4', and the
        // sign goes in front. The do loop runs once for 0, so that "0" is written.
        buffer[--pos] = (char) ('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        buffer[--pos] = '-';
    appendRawText (buffer + pos);
}

void Log::writeCrashedIn (const PluginModule& module)
{
    appendRawText ("Crashed in plugin: ");
    appendRawText (module.name);
    appendRawText ("\n");

    if (crashedInPath[0] == 0)
        return;

    // O_NOFOLLOW refuses a link, and O_NONBLOCK makes opening a pipe without a reader fail instead
    // of hanging the crash handler.
    const int fd = ::open (crashedInPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Identifier, tab, name: the form readLastRunMarkers splits at the next start.
    writeRaw (fd, module.identifier);
    writeRaw (fd, "\t");
    writeRaw (fd, module.name);
    writeRaw (fd, "\n");
    ::close (fd);
}
} // namespace ks
