/*
 * Keeps the list of installed VST3 plug-ins and refreshes it on a background thread. startScan
 * copies its inputs into members that the thread reads, run scans, and the finished result is
 * posted to the message thread, which replaces the bundles, saves them and rebuilds the visible
 * list. Unchanged bundles are reused from the previous result; others are examined in a child
 * process, or in this process when no executable is found. A marker file left by an in-process
 * scan gets its bundle blocked at the next start. Progress values are shared under progressLock.
 */
#include "hosting/PluginCatalog.h"
#include "platform/ThreadSetup.h"

#include "app/OwnExecutable.h"
#include "audio/BuiltinPlugins.h"
#include "hosting/ScanResultFile.h"
#include "platform/SafeFile.h"
#include "platform/SafeXml.h"
#include "platform/TextBytes.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace ks
{
namespace
{
// The scan folder itself is depth 0, so folders up to 16 levels below it are still searched.
constexpr int maxFolderDepth = 16;

// The scan child, started by posix_spawn: it allocates nothing between the fork and the exec. A child
// forked from this process, whose other threads may hold an allocator's lock at that moment, that
// allocates before its exec can wait on that lock for ever (the framework's ChildProcess builds its
// argument list there). Its input and output are /dev/null: nobody reads them, and a chatty plug-in
// would otherwise fill a pipe and stall until the time-out.
class ScanChild
{
public:
    ScanChild() = default;
    // Ends and reaps a child that is still running, so an early return leaves no process behind.
    ~ScanChild() { kill(); }

    bool start (const juce::StringArray& arguments)
    {
        // The pointers borrow the strings' own storage, so the argument list must outlive the
        // spawn call, which does not modify them.
        std::vector<char*> argv;
        for (auto& a : arguments.strings)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init (&actions) != 0)
            return false;
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t spawned = -1;
        // No PATH search takes place, so the first argument has to be the executable's path. The
        // parent's environment is passed on.
        const auto result = posix_spawn (&spawned, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        pid = result == 0 ? spawned : -1;
        return pid > 0;
    }

    // Reaps the child once it has ended.
    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        // With WNOHANG, 0 means still running. Both the child's id and an error count as ended.
        if (::waitpid (pid, &status, WNOHANG) == 0)
            return true;
        // Forgotten once reaped, because the system may give the number to another process and
        // kill() would then hit that one.
        pid = -1;
        return false;
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        // The blocking wait before this collects the killed child, which would otherwise remain as
        // a zombie.
        pid = -1;
    }

private:
    pid_t pid = -1;

    JUCE_DECLARE_NON_COPYABLE (ScanChild)
};

// Cuts off the part below a millisecond; stored and fresh times both pass through here, so they
// compare equal for an unchanged file.
juce::int64 millisecondsOf (const struct timespec& t)
{
    return static_cast<juce::int64> (t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Empty when the path cannot be resolved, for instance because a scan folder does not exist.
juce::String canonicalPath (const juce::File& f)
{
    char resolved[PATH_MAX];
    if (::realpath (f.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::String::fromUTF8 (resolved);
}

// Anything but digits with an optional leading minus gives 0. That differs from an ordinary
// bundle's time, so the bundle is scanned again.
juce::int64 parseModified (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! (t.substring (t.startsWithChar ('-') ? 1 : 0).containsOnly ("0123456789")))
        return 0;
    return t.getLargeIntValue();
}
} // namespace

PluginCatalog::PluginCatalog (juce::AudioPluginFormatManager& fm, const juce::File& list)
    : juce::Thread ("Kestrolin plugin scan"),
      formatManager (fm),
      listFile (list),
      markerFile (list.getSiblingFile ("scanning.txt")),
      alive (std::make_shared<bool> (true))
{
    // Comes before the marker check, which adds to the loaded blocked list and saves it together
    // with the bundles.
    loadList();

    // A marker left behind means the application ended during an in-process scan of that bundle.
    if (markerFile.existsAsFile())
    {
        // Read as the log's markers are: only a regular file, only as much as a bundle path takes. A pipe
        // would block the start, a huge file fill the memory; either names nothing.
        juce::String path;
        if (const auto bytes = Platform::readRegularFile (markerFile, PATH_MAX + 64))
            path = Platform::repairedUtf8 (bytes->getData(), bytes->getSize()).trim();
        if (path.isNotEmpty() && ! blocked.contains (path, false))
            blocked.add (path);
        // Removed once handled, so that the same marker is not processed again at the next start.
        markerFile.deleteFile();
        saveList();
    }

    rebuildList();
}

PluginCatalog::~PluginCatalog()
{
    // The thread works on this object's members, so it is stopped before they are destroyed, with
    // up to ten seconds to finish.
    stopThread (10000);
    // A result already queued for the message thread then finds its weak pointer expired and is
    // dropped.
    alive.reset();
}

// Rebuilds the list even when a scan is already running; in that case the force flag of this call
// has no effect.
void PluginCatalog::startScan (bool force)
{
    rebuildList();
    if (isThreadRunning())
        return;

    // Set only while no scan runs. The thread reads these copies, so the originals can change
    // during a scan.
    forceRescan = force;
    previousBundles = bundles;
    scanFolders = folders;
    scanBlocked = blocked;
    scanExecutable = childExecutable.value_or (ownExecutable());
    scanTimeoutMs = childTimeoutMs;
    startThread (juce::Thread::Priority::low);
}

void PluginCatalog::run()
{
    Platform::prepareThread();
    // Held by a shared pointer so that the callback can be copied without copying the bundles.
    auto result = std::make_shared<std::vector<Bundle>> (scanBundles (previousBundles, forceRescan));
    // An interrupted scan returns a partial list; applying it would drop every bundle it had not
    // reached.
    if (threadShouldExit())
        return;

    std::weak_ptr<bool> weakAlive = alive;
    juce::MessageManager::callAsync (
        [this, weakAlive, result]
        {
            if (weakAlive.expired())
                return;
            applyScanResult (std::move (*result));
        });
}

// Replaces the whole list, so bundles that were not found again or are blocked disappear from the
// saved file too.
void PluginCatalog::applyScanResult (std::vector<Bundle> result)
{
    bundles = std::move (result);
    saveList();
    rebuildList();
}

//==============================================================================
void PluginCatalog::loadList()
{
    const auto xml = SafeXml::parseFile (listFile);
    // A missing or foreign file leaves both lists empty, and the next scan then examines every
    // bundle it finds that is not blocked.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PLUGINS"))
        return;

    for (auto* e : xml->getChildWithTagNameIterator ("BUNDLE"))
    {
        Bundle b;
        b.path = e->getStringAttribute ("path");
        b.modified = parseModified (e->getStringAttribute ("modified"));
        b.failed = e->getBoolAttribute ("failed", false);
        for (auto* p : e->getChildIterator())
        {
            juce::PluginDescription d;
            // Elements that are not plug-in descriptions are passed over without losing the rest
            // of the bundle.
            if (d.loadFromXml (*p))
                b.plugins.push_back (d);
        }
        bundles.push_back (std::move (b));
    }
    for (auto* e : xml->getChildWithTagNameIterator ("BLOCKED"))
        blocked.add (e->getStringAttribute ("path"));
}

void PluginCatalog::saveList() const
{
    juce::XmlElement root ("PLUGINS");
    for (const auto& b : bundles)
    {
        auto* e = root.createNewChildElement ("BUNDLE");
        e->setAttribute ("path", b.path);
        // Stored as text because a numeric attribute is an int or a double, while parseModified
        // reads the full 64 bits back.
        e->setAttribute ("modified", juce::String (b.modified));
        if (b.failed)
            e->setAttribute ("failed", "1");
        for (const auto& d : b.plugins)
            e->addChildElement (d.createXml().release());
    }
    for (const auto& path : blocked)
        root.createNewChildElement ("BLOCKED")->setAttribute ("path", path);

    listFile.getParentDirectory().createDirectory();
    root.writeTo (listFile);
}

// Derives both lists from the bundles. Instruments are left out here but stay in their bundles, so
// they are saved and their bundle is not scanned again on their account.
void PluginCatalog::rebuildList()
{
    scanned.clear();
    for (const auto& b : bundles)
        for (const auto& d : b.plugins)
            if (! d.isInstrument)
                scanned.push_back (d);

    visible.clear();
    for (const auto& d : getBuiltinPluginDescriptions())
        visible.push_back (d);
    visible.insert (visible.end(), scanned.begin(), scanned.end());
    std::sort (visible.begin(), visible.end(), comesBefore);

    // Comes last, so the listener sees both lists complete.
    onChange();
}

//==============================================================================
bool PluginCatalog::isMakerPlugin (const juce::PluginDescription& d)
{
    return d.manufacturerName.equalsIgnoreCase ("Velkaron");
}

// Each level decides only when the two differ on it: built-in first, then isMakerPlugin, then
// manufacturer, then name. Equal entries give false in both directions, which std::sort requires.
bool PluginCatalog::comesBefore (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    const bool builtinA = a.pluginFormatName == "Built-in", builtinB = b.pluginFormatName == "Built-in";
    if (builtinA != builtinB)
        return builtinA;
    const bool makerA = isMakerPlugin (a), makerB = isMakerPlugin (b);
    if (makerA != makerB)
        return makerA;
    if (const auto c = a.manufacturerName.compareIgnoreCase (b.manufacturerName); c != 0)
        return c < 0;
    return a.name.compareIgnoreCase (b.name) < 0;
}

// Reduces both parts to lower-case ASCII letters and digits: "Amp Room 2" by "Some-Maker" becomes
// "amproom2|somemaker". The bar cannot occur in a reduced part, so name and maker cannot run
// together.
juce::String PluginCatalog::identityKey (const juce::PluginDescription& d)
{
    const auto reduce = [] (const juce::String& s)
    { return s.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789"); };
    return reduce (d.name) + "|" + reduce (d.manufacturerName);
}

// Tries the strictest match first: same file and format, then same file and name among the scanned
// ones, and at last the identity key, which also finds a plug-in that has moved to another path.
std::optional<juce::PluginDescription> PluginCatalog::findMatching (const juce::PluginDescription& stored) const
{
    for (const auto& d : visible)
        if (d.fileOrIdentifier == stored.fileOrIdentifier && d.pluginFormatName == stored.pluginFormatName)
            return d;
    for (const auto& d : scanned)
        if (d.fileOrIdentifier == stored.fileOrIdentifier && d.name == stored.name)
            return d;
    const auto key = identityKey (stored);
    for (const auto& d : visible)
        if (identityKey (d) == key)
            return d;
    return std::nullopt;
}

juce::String PluginCatalog::getScanStatusText()
{
    const juce::ScopedLock hold (progressLock);
    // Empty until the first bundle has begun and again after the scan, when both counters go back
    // to 0. The lock keeps the name and the numbers from the same step.
    if (! isThreadRunning() || scanTotal <= 0 || scanDone <= 0)
        return {};
    return juce::String::fromUTF8 ("Scanning plugins \xc2\xb7 ") + juce::File (currentBundle).getFileNameWithoutExtension()
           + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (scanDone) + " of " + juce::String (scanTotal);
}

//==============================================================================
juce::Array<juce::File> PluginCatalog::getDefaultVst3Folders()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
             juce::File ("/usr/lib/vst3"),
             juce::File ("/usr/local/lib/vst3") };
}

// Takes the latest of up to three times: the entry itself, the folder behind a link, and the
// binary inside. Returns 0 when the entry does not exist.
juce::int64 PluginCatalog::getBundleModified (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();
    struct stat entry;
    // lstat does not follow a link, so exchanging the link itself is noticed as well.
    if (::lstat (path.toRawUTF8(), &entry) != 0)
        return 0;
    auto latest = millisecondsOf (entry.st_mtim);

    // A bundle installed as a link: the folder it names counts too.
    struct stat target;
    if (::stat (path.toRawUTF8(), &target) == 0)
        latest = std::max (latest, millisecondsOf (target.st_mtim));

    // Overwriting the binary in place does not change the bundle folder's own time, so it is
    // looked at separately: Foo.vst3 is checked for Contents/x86_64-linux/Foo.so.
    const auto so = bundle.getChildFile ("Contents/x86_64-linux/" + bundle.getFileNameWithoutExtension() + ".so");
    if (::stat (so.getFullPathName().toRawUTF8(), &target) == 0)
        latest = std::max (latest, millisecondsOf (target.st_mtim));
    return latest;
}

// Both lists are shared by the whole recursion and by all scan folders, so a folder reachable from
// two of them is searched only once.
void PluginCatalog::findVst3Bundles (const juce::File& folder, juce::StringArray& found, juce::StringArray& visited,
                                     int depth) const
{
    // Each folder once, by its real path, and not too deep: links may point back up the tree.
    const auto real = canonicalPath (folder);
    if (real.isEmpty() || visited.contains (real) || depth > maxFolderDepth)
        return;
    visited.add (real);

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (threadShouldExit())
            return;
        const auto& f = entry.getFile();
        // A .vst3 entry is taken as a bundle, whether file or folder, and is not searched further.
        if (f.getFileExtension().equalsIgnoreCase (".vst3"))
            found.add (f.getFullPathName());
        else if (f.isDirectory())
            findVst3Bundles (f, found, visited, depth + 1);
    }
}

// Sorts the bundles found into those reused from the previous result and those to scan, then scans
// the latter one by one. The result is partial when the thread is asked to stop.
std::vector<PluginCatalog::Bundle> PluginCatalog::scanBundles (const std::vector<Bundle>& previous, bool force)
{
    juce::AudioPluginFormat* vst3 = nullptr;
    for (auto* format : formatManager.getFormats())
        if (format->getName() == "VST3")
            vst3 = format;
    if (vst3 == nullptr)
        return {};

    juce::StringArray paths, visited;
    for (const auto& folder : scanFolders)
        findVst3Bundles (folder, paths, visited, 0);

    std::vector<Bundle> result;
    std::vector<BundleToScan> toScan;
    for (const auto& p : paths)
    {
        // A blocked bundle is neither scanned nor carried over from the previous result.
        if (scanBlocked.contains (p))
            continue;
        const auto m = getBundleModified (juce::File (p));
        const auto before = std::find_if (previous.begin(), previous.end(), [&] (const Bundle& b) { return b.path == p; });
        // Any difference in time counts, not only a newer one, so going back to an older build is
        // noticed. A bundle that failed is likewise left alone until it changes or a scan is
        // forced.
        if (force || before == previous.end() || before->modified != m)
            toScan.push_back ({ p, m });
        else
            result.push_back (*before);
    }

    {
        const juce::ScopedLock hold (progressLock);
        scanTotal = static_cast<int> (toScan.size());
        scanDone = 0;
    }

    const bool inChild = scanExecutable.existsAsFile();
    for (size_t j = 0; j < toScan.size(); ++j)
    {
        if (threadShouldExit())
            break;
        {
            const juce::ScopedLock hold (progressLock);
            currentBundle = toScan[j].path;
            // Counts the bundle being worked on, so the status reads "1 of 12" during the first.
            scanDone = static_cast<int> (j) + 1;
        }

        Bundle b;
        b.path = toScan[j].path;
        // This time was taken before the scan, so a bundle replaced in the meantime shows a
        // different time at the next scan.
        b.modified = toScan[j].modified;
        // Only the child route can report a failure; the in-process route relies on the marker
        // file instead.
        if (inChild)
            b.failed = ! scanInChildProcess (b.path, b.plugins);
        else
            scanInProcess (*vst3, b.path, b.plugins);
        result.push_back (std::move (b));
    }

    {
        const juce::ScopedLock hold (progressLock);
        scanTotal = scanDone = 0;
    }
    return result;
}

//==============================================================================
bool PluginCatalog::scanInChildProcess (const juce::String& bundlePath, std::vector<juce::PluginDescription>& out)
{
    const auto resultFile = ScanResultFile::chooseNew();
    if (resultFile == juce::File())
        return false;

    // On the scan thread the copies made by startScan are used; a call from any other thread reads
    // the current settings directly.
    const bool onScanThread = juce::Thread::getCurrentThread() == this;
    const auto executable = onScanThread ? scanExecutable : childExecutable.value_or (ownExecutable());
    const auto timeout = onScanThread ? scanTimeoutMs : childTimeoutMs;

    ScanChild child;
    if (! child.start (juce::StringArray { executable.getFullPathName(), "--scan-vst3", bundlePath,
                                           resultFile.getFullPathName() }))
        return false;

    // The counter is a 32-bit millisecond count that wraps round. Unsigned subtraction still gives
    // the elapsed time: from 4294967290 to 4 is 10 ms.
    const auto start = juce::Time::getMillisecondCounter();
    while (child.isRunning())
    {
        juce::Thread::sleep (2);
        // A stop request ends the child too, so that quitting never waits out a slow plug-in.
        if (threadShouldExit() || juce::Time::getMillisecondCounter() - start >= static_cast<juce::uint32> (timeout))
        {
            // Killed and reaped before the file is deleted, so the child cannot write it again
            // afterwards.
            child.kill();
            resultFile.deleteFile();
            return false;
        }
    }

    const auto xml = SafeXml::parseFile (resultFile);
    resultFile.deleteFile();
    // The exit status is not consulted: a child that ended without leaving a readable SCAN
    // document counts as failed.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("SCAN"))
        return false;

    for (auto* e : xml->getChildIterator())
    {
        juce::PluginDescription d;
        if (d.loadFromXml (*e))
            out.push_back (d);
    }
    // An empty SCAN is a success too, so a bundle without plug-ins is not marked as failed.
    return true;
}

void PluginCatalog::scanInProcess (juce::AudioPluginFormat& format, const juce::String& bundlePath,
                                   std::vector<juce::PluginDescription>& out)
{
    // Left behind if the plug-in takes the application down, so that the next start blocks it. The
    // data folder may not exist yet before the first list file is written.
    markerFile.getParentDirectory().createDirectory();
    // Holds only the bundle's path, which is what the constructor reads back and blocks.
    markerFile.replaceWithText (bundlePath);

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);

    // Reached only if the plug-in's code returned, so the marker outlasts a crash but not an
    // ordinary scan.
    markerFile.deleteFile();
    // Copied by value because the owned array deletes its descriptions on return.
    for (auto* d : found)
        out.push_back (*d);
}
} // namespace ks
