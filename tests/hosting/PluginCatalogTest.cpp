// The catalog against the real test bundles, scanned by the real scan child in child processes.

#include "HostingSupport.h"
#include "hosting/PluginCatalog.h"
#include "hosting/ScanResultFile.h"

#include <gtest/gtest.h>

#include <random>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using ks::PluginCatalog;
using ks::test::testBundle;

int resultFilesLeft()
{
    return ks::ScanResultFile::getPrivateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

juce::String middleDot()
{
    return juce::String::fromUTF8 ("\xc2\xb7");
}

// True when a process whose command line mentions `text` still exists.
bool processMentioning (const juce::String& text)
{
    bool found = false;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* e = ::readdir (dir))
        {
            if (! juce::String (e->d_name).containsOnly ("0123456789") || juce::String (e->d_name).getIntValue() == getpid())
                continue;
            juce::MemoryBlock cmdline;
            juce::File ("/proc/" + juce::String (e->d_name) + "/cmdline").loadFileAsData (cmdline);
            auto* bytes = static_cast<char*> (cmdline.getData());
            for (size_t i = 0; i < cmdline.getSize(); ++i)
                if (bytes[i] == 0)
                    bytes[i] = ' ';
            if (cmdline.toString().contains (text))
                found = true;
        }
        ::closedir (dir);
    }
    return found;
}

class Catalog : public ::testing::Test
{
protected:
    Catalog() { formats.addFormat (new juce::VST3PluginFormat()); }

    // A folder of bundles as users install them: links to the built bundles.
    void link (const juce::String& bundle, const juce::File& into)
    {
        into.createDirectory();
        ASSERT_TRUE (testBundle (bundle).createSymbolicLink (into.getChildFile (bundle + ".vst3"), true));
    }

    std::unique_ptr<PluginCatalog> makeCatalog()
    {
        auto c = std::make_unique<PluginCatalog> (formats, listFile);
        c->folders = { plugins };
        c->childExecutable = juce::File (ks::test::testHostPath());
        c->onChange.add ([this] { ++changes; });
        return c;
    }

    // Starts a scan and runs the message loop until its result has been applied.
    void scan (PluginCatalog& c, bool force)
    {
        const auto before = changes;
        c.startScan (force);
        ASSERT_EQ (changes, before + 1);
        ASSERT_TRUE (ks::test::runLoopUntil ([&] { return changes == before + 2; }, 60000));
        EXPECT_FALSE (c.isThreadRunning());
    }

    static const PluginCatalog::Bundle* bundleNamed (const PluginCatalog& c, const juce::String& name)
    {
        for (const auto& b : c.getBundles())
            if (juce::File (b.path).getFileNameWithoutExtension() == name)
                return &b;
        return nullptr;
    }

    static juce::StringArray visibleNames (const PluginCatalog& c)
    {
        juce::StringArray names;
        for (const auto& d : c.visible)
            names.add (d.pluginFormatName == "Built-in" ? "<built-in>" : d.name);
        return names;
    }

    static juce::Time scannedAt (const PluginCatalog& c, const juce::String& bundle)
    {
        const auto* b = bundleNamed (c, bundle);
        return b == nullptr || b->plugins.empty() ? juce::Time() : b->plugins.front().lastInfoUpdateTime;
    }

    juce::AudioPluginFormatManager formats;
    ks::test::ScratchFolder temp;
    juce::File plugins = temp / "VST3 with spaces";
    juce::File listFile = (temp / "data").getChildFile ("plugins.xml");
    int changes = 0;
};

TEST_F (Catalog, FirstScanListsEffectsRemembersInstrumentsAndMarksTheCrashFailed)
{
    link ("KsGain", plugins);
    link ("KsSynth", plugins);
    link ("KsSdkMulti", plugins);
    link ("KsCrash", plugins);
    link ("KsMono", plugins.getChildFile ("nested/deeper"));
    // A link back up the tree: the walk must not follow it for ever.
    ASSERT_TRUE (plugins.createSymbolicLink (plugins.getChildFile ("nested/loop"), true));

    auto c = makeCatalog();
    EXPECT_EQ (visibleNames (*c), juce::StringArray ({ "<built-in>", "<built-in>" }));
    scan (*c, false);

    EXPECT_EQ (visibleNames (*c),
               juce::StringArray ({ "<built-in>", "<built-in>", "KsGain", "KsMono", "KsSdk Half", "KsSdk Pass" }));
    ASSERT_EQ (c->getBundles().size(), 5u);

    const auto* crash = bundleNamed (*c, "KsCrash");
    ASSERT_NE (crash, nullptr);
    EXPECT_TRUE (crash->failed);
    EXPECT_TRUE (crash->plugins.empty());

    const auto* synth = bundleNamed (*c, "KsSynth");
    ASSERT_NE (synth, nullptr);
    EXPECT_FALSE (synth->failed);
    ASSERT_EQ (synth->plugins.size(), 1u);
    EXPECT_TRUE (synth->plugins[0].isInstrument);

    const auto* sdk = bundleNamed (*c, "KsSdkMulti");
    ASSERT_NE (sdk, nullptr);
    EXPECT_EQ (sdk->plugins.size(), 3u);

    // The bundles keep the path the walk found: the link, not what it points at.
    EXPECT_EQ (bundleNamed (*c, "KsGain")->path, plugins.getChildFile ("KsGain.vst3").getFullPathName());
    EXPECT_EQ (bundleNamed (*c, "KsMono")->path, plugins.getChildFile ("nested/deeper/KsMono.vst3").getFullPathName());

    // The list file holds all of it, the instrument and the failure included.
    const auto xml = juce::XmlDocument::parse (listFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PLUGINS");
    EXPECT_EQ (xml->getNumChildElements(), 5);
    int failed = 0, instruments = 0;
    for (auto* b : xml->getChildWithTagNameIterator ("BUNDLE"))
    {
        if (b->getStringAttribute ("failed") == "1")
        {
            ++failed;
            EXPECT_TRUE (b->getStringAttribute ("path").endsWith ("KsCrash.vst3"));
            EXPECT_EQ (b->getNumChildElements(), 0);
        }
        EXPECT_EQ (b->getStringAttribute ("modified"), juce::String (PluginCatalog::getBundleModified (b->getStringAttribute ("path"))));
        for (auto* p : b->getChildIterator())
            instruments += p->getBoolAttribute ("isInstrument") ? 1 : 0;
    }
    EXPECT_EQ (failed, 1);
    EXPECT_EQ (instruments, 2);
    EXPECT_TRUE (c->getScanStatusText().isEmpty());

    // No result file is left behind.
    EXPECT_EQ (resultFilesLeft(), 0);
}

TEST_F (Catalog, UnchangedBundlesAreReusedTouchedOnesRescannedRemovedOnesDropped)
{
    link ("KsGain", plugins);
    link ("KsCrash", plugins);
    link ("KsSynth", plugins);
    // A real copy, so that touching it changes nothing the other tests use.
    ASSERT_TRUE (testBundle ("KsMono").copyDirectoryTo (plugins.getChildFile ("KsMono.vst3")));

    {
        auto c = makeCatalog();
        scan (*c, false);
        ASSERT_EQ (c->getBundles().size(), 4u);
    }

    auto c = makeCatalog();
    ASSERT_EQ (c->getBundles().size(), 4u); // read back from the list file
    const auto gainAt = scannedAt (*c, "KsGain"), monoAt = scannedAt (*c, "KsMono");
    ASSERT_NE (gainAt, juce::Time());

    // Nothing changed: nothing is scanned, the failure is kept as it was.
    scan (*c, false);
    EXPECT_EQ (scannedAt (*c, "KsGain"), gainAt);
    EXPECT_EQ (scannedAt (*c, "KsMono"), monoAt);
    EXPECT_TRUE (bundleNamed (*c, "KsCrash")->failed);

    // A touched bundle is scanned again, the others are not.
    const auto so = plugins.getChildFile ("KsMono.vst3/Contents/x86_64-linux/KsMono.so");
    ASSERT_TRUE (so.setLastModificationTime (so.getLastModificationTime() + juce::RelativeTime::seconds (10)));
    scan (*c, false);
    EXPECT_NE (scannedAt (*c, "KsMono"), monoAt);
    EXPECT_EQ (scannedAt (*c, "KsGain"), gainAt);
    ASSERT_NE (bundleNamed (*c, "KsMono"), nullptr);
    EXPECT_EQ (bundleNamed (*c, "KsMono")->modified, PluginCatalog::getBundleModified (plugins.getChildFile ("KsMono.vst3")));

    // A forced scan rescans all, the failed one too (and it fails again).
    scan (*c, true);
    EXPECT_NE (scannedAt (*c, "KsGain"), gainAt);
    EXPECT_TRUE (bundleNamed (*c, "KsCrash")->failed);
    EXPECT_EQ (c->getBundles().size(), 4u);

    // A removed bundle is gone after the next scan.
    ASSERT_TRUE (plugins.getChildFile ("KsGain.vst3").deleteFile());
    scan (*c, false);
    EXPECT_EQ (bundleNamed (*c, "KsGain"), nullptr);
    EXPECT_EQ (c->getBundles().size(), 3u);
    EXPECT_FALSE (visibleNames (*c).contains ("KsGain"));
}

TEST_F (Catalog, MarkerOfAnInterruptedScanBlocksItsBundleForGood)
{
    link ("KsGain", plugins);
    link ("KsMono", plugins);
    const auto gainPath = plugins.getChildFile ("KsGain.vst3").getFullPathName();
    const auto marker = listFile.getSiblingFile ("scanning.txt");

    {
        auto c = makeCatalog();
        scan (*c, false);
        EXPECT_TRUE (visibleNames (*c).contains ("KsGain"));
    }

    struct Case
    {
        juce::String markerText;
        juce::StringArray blocked;
    };
    const Case cases[] = {
        { gainPath + "  \r\n", { gainPath } }, // trimmed
        { "", { gainPath } },                  // empty: nothing new, the list is saved all the same
        { gainPath + "\n", { gainPath } },     // already blocked: not twice
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.markerText.toStdString());
        ASSERT_TRUE (marker.replaceWithText (k.markerText));
        const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
        ASSERT_TRUE (listFile.setLastModificationTime (old));
        auto c = makeCatalog();
        EXPECT_FALSE (marker.exists());
        EXPECT_GT (listFile.getLastModificationTime(), old); // saved again
        EXPECT_EQ (c->getBlocked(), k.blocked);

        // Even a forced scan skips it, and its plug-ins are gone.
        scan (*c, true);
        EXPECT_EQ (bundleNamed (*c, "KsGain"), nullptr);
        EXPECT_NE (bundleNamed (*c, "KsMono"), nullptr);
        EXPECT_FALSE (visibleNames (*c).contains ("KsGain"));
        EXPECT_EQ (c->getBlocked(), k.blocked);

        const auto xml = juce::XmlDocument::parse (listFile);
        ASSERT_NE (xml, nullptr);
        ASSERT_NE (xml->getChildByName ("BLOCKED"), nullptr);
        EXPECT_EQ (xml->getChildByName ("BLOCKED")->getStringAttribute ("path"), gainPath);
        EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "BLOCKED");
    }
}

// A marker that is a pipe or longer than any path names nothing, one that is not valid text names what it
// can; none stops the start (a pipe blocked it in its open for good).
TEST_F (Catalog, AMarkerThatIsNoPathNamesNothing)
{
    const auto marker = listFile.getSiblingFile ("scanning.txt");
    const auto damaged = juce::String ("/plugins/K") + juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd")) + "s.vst3";
    struct Case
    {
        const char* what;
        juce::StringArray blocked;
    };
    for (const auto& k : { Case { "pipe", {} }, Case { "huge", {} }, Case { "damaged", { damaged } } })
    {
        SCOPED_TRACE (k.what);
        listFile.deleteFile();
        marker.deleteFile();
        ASSERT_TRUE (marker.getParentDirectory().createDirectory());
        if (juce::String (k.what) == "pipe")
            ASSERT_EQ (::mkfifo (marker.getFullPathName().toRawUTF8(), 0600), 0);
        else if (juce::String (k.what) == "huge")
            ASSERT_TRUE (marker.replaceWithText ("/plugins/" + juce::String::repeatedString ("a", 1 << 20) + ".vst3"));
        else
        {
            const std::string bytes = "/plugins/K\xacs.vst3\n"; // a lone continuation byte
            ASSERT_TRUE (marker.replaceWithData (bytes.data(), bytes.size()));
        }

        auto c = makeCatalog();
        EXPECT_EQ (c->getBlocked(), k.blocked);
        EXPECT_FALSE (marker.exists());
    }
}

TEST_F (Catalog, WithoutItsOwnExecutableItScansInProcessBehindAMarker)
{
    link ("KsGain", plugins);
    auto c = makeCatalog();
    c->childExecutable = temp / "no such program";
    scan (*c, false);
    ASSERT_NE (bundleNamed (*c, "KsGain"), nullptr);
    EXPECT_FALSE (bundleNamed (*c, "KsGain")->failed);
    EXPECT_EQ (bundleNamed (*c, "KsGain")->plugins.size(), 1u);
    EXPECT_FALSE (listFile.getSiblingFile ("scanning.txt").exists());
}

// Run only as a child of the test below: an in-process scan that the crashing bundle takes down.
TEST (CatalogChild, DISABLED_InProcessScanOfTheFolder)
{
    const juce::File folder (juce::SystemStats::getEnvironmentVariable ("KS_CATALOG_CHILD_FOLDER", {}));
    const juce::File list (juce::SystemStats::getEnvironmentVariable ("KS_CATALOG_CHILD_LIST", {}));
    ASSERT_TRUE (folder.isDirectory());
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    PluginCatalog c (formats, list);
    c.folders = { folder };
    c.childExecutable = juce::File ("/nonexistent/kestrolin");
    int changes = 0;
    c.onChange.add ([&] { ++changes; });
    c.startScan (false);
    ks::test::runLoopUntil ([&] { return changes == 2; }, 20000);
}

TEST_F (Catalog, CrashDuringAnInProcessScanBlocksTheBundleAtTheNextStart)
{
    link ("KsCrash", plugins);
    const auto crashPath = plugins.getChildFile ("KsCrash.vst3").getFullPathName();
    const auto outcome = ks::test::runChild (
        { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
          "--gtest_filter=CatalogChild.DISABLED_InProcessScanOfTheFolder", "--gtest_also_run_disabled_tests" },
        {}, 300, 20000,
        { "KS_CATALOG_CHILD_FOLDER=" + plugins.getFullPathName().toStdString(),
          "KS_CATALOG_CHILD_LIST=" + listFile.getFullPathName().toStdString() });
    ASSERT_EQ (outcome.signal, SIGSEGV) << outcome.output;

    const auto marker = listFile.getSiblingFile ("scanning.txt");
    ASSERT_TRUE (marker.existsAsFile());
    EXPECT_EQ (marker.loadFileAsString(), crashPath);

    auto c = makeCatalog();
    EXPECT_EQ (c->getBlocked(), juce::StringArray (crashPath));
    EXPECT_FALSE (marker.exists());
    scan (*c, true);
    EXPECT_TRUE (c->getBundles().empty());
}

TEST_F (Catalog, ChildResultsAreJudgedByTheirFile)
{
    auto c = makeCatalog();
    std::vector<juce::PluginDescription> found;

    // A bundle that holds nothing the host knows: an empty result, and a success.
    const auto empty = plugins.getChildFile ("Empty.vst3");
    ASSERT_TRUE (empty.createDirectory());
    EXPECT_TRUE (c->scanInChildProcess (empty.getFullPathName(), found));
    EXPECT_TRUE (found.empty());

    // A child that ends well but writes nothing: a failure.
    c->childExecutable = juce::File ("/bin/true");
    EXPECT_FALSE (c->scanInChildProcess (testBundle ("KsGain").getFullPathName(), found));

    // One that cannot be started at all.
    c->childExecutable = temp / "missing";
    EXPECT_FALSE (c->scanInChildProcess (testBundle ("KsGain").getFullPathName(), found));
    EXPECT_TRUE (found.empty());

    // The real child through a folder with spaces.
    link ("KsSdkMulti", plugins);
    c->childExecutable = juce::File (ks::test::testHostPath());
    EXPECT_TRUE (c->scanInChildProcess (plugins.getChildFile ("KsSdkMulti.vst3").getFullPathName(), found));
    EXPECT_EQ (found.size(), 3u);
    EXPECT_EQ (resultFilesLeft(), 0);
}

// The application's own executable is the scan child the catalog starts in the field.
TEST_F (Catalog, TheApplicationItselfIsTheScanChild)
{
    const juce::File app (KS_BINARY_DIR "/Kestrolin");
    if (! app.existsAsFile())
        GTEST_SKIP() << "the application is not built";
    auto c = makeCatalog();
    c->childExecutable = app;
    c->childTimeoutMs = 10000;
    std::vector<juce::PluginDescription> found;
    EXPECT_TRUE (c->scanInChildProcess (testBundle ("KsSdkMulti").getFullPathName(), found));
    EXPECT_EQ (found.size(), 3u);
    EXPECT_EQ (resultFilesLeft(), 0);
}

TEST_F (Catalog, SortOrderAndMatchingFollowTheListFile)
{
    // A list file written by hand: no scan is needed to test the order and the matching.
    const auto describe = [] (const juce::String& name, const juce::String& maker, const juce::String& file)
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.fileOrIdentifier = file;
        d.pluginFormatName = "VST3";
        d.uniqueId = name.hashCode();
        return d;
    };
    juce::XmlElement root ("PLUGINS");
    auto* a = root.createNewChildElement ("BUNDLE");
    a->setAttribute ("path", "/x/A.vst3");
    a->setAttribute ("modified", "12");
    a->addChildElement (describe ("Zed", "Beta", "/x/A.vst3").createXml().release());
    a->addChildElement (describe ("Tape Echo", "Studio-X", "/x/A.vst3").createXml().release());
    a->addChildElement (describe ("Amp", "alpha", "/x/A.vst3").createXml().release());
    auto* b = root.createNewChildElement ("BUNDLE");
    b->setAttribute ("path", "/x/B.vst3");
    b->setAttribute ("modified", "not a number");
    b->setAttribute ("failed", "yes");
    b->addChildElement (describe ("Last", "VELKARON", "/x/B.vst3").createXml().release());
    b->addChildElement (describe ("Zed", "Beta", "/x/B.vst3").createXml().release());
    b->createNewChildElement ("NOT_A_PLUGIN");
    listFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (listFile));

    auto c = makeCatalog();
    ASSERT_EQ (c->getBundles().size(), 2u);
    EXPECT_EQ (c->getBundles()[0].modified, 12);
    EXPECT_EQ (c->getBundles()[1].modified, 0);
    EXPECT_TRUE (c->getBundles()[1].failed);
    EXPECT_EQ (c->getBundles()[1].plugins.size(), 2u);

    // Built-ins, then the maker's own in any case, then by maker and name ignoring case; the same
    // plug-in from two bundles is listed twice.
    EXPECT_EQ (visibleNames (*c),
               juce::StringArray ({ "<built-in>", "<built-in>", "Last", "Amp", "Zed", "Zed", "Tape Echo" }));
    EXPECT_EQ (changes, 0); // built before onChange was set

    // Same file and format.
    auto stored = describe ("Renamed", "Someone", "/x/B.vst3");
    EXPECT_EQ (c->findMatching (stored)->name, "Last");
    // Same file and name, another format name.
    stored = describe ("Zed", "Beta", "/x/B.vst3");
    stored.pluginFormatName = "VST3 (old)";
    EXPECT_EQ (c->findMatching (stored)->fileOrIdentifier, "/x/B.vst3");
    // Moved and respelled: the identity key still finds it.
    stored = describe ("TAPE-ECHO", "studio x", "/elsewhere/T.vst3");
    stored.pluginFormatName = "VST";
    ASSERT_TRUE (c->findMatching (stored).has_value());
    EXPECT_EQ (c->findMatching (stored)->name, "Tape Echo");
    // Nothing like it.
    EXPECT_FALSE (c->findMatching (describe ("Nope", "Nobody", "/x/N.vst3")).has_value());
    // A built-in by its identifier.
    const auto builtin = c->visible.front();
    EXPECT_EQ (c->findMatching (builtin)->fileOrIdentifier, builtin.fileOrIdentifier);
}

TEST_F (Catalog, BrokenListFileGivesEmptyLists)
{
    std::string deep = "<PLUGINS>";
    for (int i = 0; i < 200000; ++i)
        deep += "<BUNDLE>";
    const juce::String deepList (deep);
    const auto behindDoctype = "<!DOCTYPE x [" + deepList + "]>" + deepList;
    for (const juce::String& text : { juce::String(), juce::String ("not xml"),
                                     juce::String ("<OTHER><BUNDLE path=\"/x\"/></OTHER>"), deepList, behindDoctype })
    {
        listFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (listFile.replaceWithText (text));
        auto c = makeCatalog();
        EXPECT_TRUE (c->getBundles().empty());
        EXPECT_EQ (c->visible.size(), 2u);
    }

    // No folders: a scan writes a list with no bundles.
    auto c = makeCatalog();
    c->folders = { temp / "nowhere" };
    scan (*c, false);
    const auto xml = juce::XmlDocument::parse (listFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PLUGINS");
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST_F (Catalog, MutatedListFilesLoadWithoutHarm)
{
    juce::XmlElement root ("PLUGINS");
    for (int i = 0; i < 3; ++i)
    {
        auto* bundle = root.createNewChildElement ("BUNDLE");
        bundle->setAttribute ("path", "/x/B" + juce::String (i) + ".vst3");
        bundle->setAttribute ("modified", "12");
        juce::PluginDescription d;
        d.name = "Plug " + juce::String (i);
        d.manufacturerName = "Maker";
        d.fileOrIdentifier = "/x/B" + juce::String (i) + ".vst3";
        d.pluginFormatName = "VST3";
        d.numInputChannels = d.numOutputChannels = 2;
        bundle->addChildElement (d.createXml().release());
    }
    const auto seed = root.toString().toStdString();
    const char* const tokens[] = { "nan", "-1", "99999999999999999999", "<BUNDLE>", "</BUNDLE>", "\"", "<!DOCTYPE [",
                                   "&x", "<?p?>", "<!--", "<PLUGIN name=\"\"/>", "/>" };
    std::mt19937 random (5);
    listFile.getParentDirectory().createDirectory();
    for (int i = 0; i < 300; ++i)
    {
        auto text = seed;
        for (int e = 0; e < 1 + (int) (random() % 3); ++e)
        {
            const auto at = (size_t) (random() % text.size());
            if (random() % 3 == 0)
                text.erase (at, 1 + random() % 6);
            else
                text.insert (at, tokens[random() % std::size (tokens)]);
        }
        ASSERT_TRUE (listFile.replaceWithText (text));
        auto c = makeCatalog();
        ASSERT_LE (c->getBundles().size(), 10u) << text;
        ASSERT_GE (c->visible.size(), 2u) << text;
    }
}

TEST_F (Catalog, QuitDuringAScanEndsTheChildAndLeavesNothing)
{
    link ("KsGain", plugins);
    link ("KsHang", plugins);
    auto c = makeCatalog();
    c->startScan (false);

    // Wait until the hanging bundle is the one under scan.
    ASSERT_TRUE (ks::test::runLoopUntil ([&] { return c->getScanStatusText().contains ("KsHang"); }, 20000));
    const auto status = c->getScanStatusText();
    EXPECT_TRUE (status == "Scanning plugins " + middleDot() + " KsHang " + middleDot() + " 1 of 2"
                 || status == "Scanning plugins " + middleDot() + " KsHang " + middleDot() + " 2 of 2")
        << status;
    ASSERT_TRUE (ks::test::runLoopUntil ([&] { return processMentioning (plugins.getChildFile ("KsHang.vst3").getFullPathName()); }));

    // A forced request while the scan runs neither restarts nor forces it; it only notifies.
    const auto before = changes;
    c->startScan (true);
    EXPECT_EQ (changes, before + 1);
    EXPECT_TRUE (c->isThreadRunning());

    c.reset();
    EXPECT_FALSE (processMentioning (plugins.getChildFile ("KsHang.vst3").getFullPathName()));
    EXPECT_EQ (resultFilesLeft(), 0);
    ks::test::runLoopUntil ([] { return false; }, 100);
    EXPECT_FALSE (listFile.exists());
}

TEST_F (Catalog, ResultOfADestroyedCatalogIsDropped)
{
    link ("KsGain", plugins);
    auto c = makeCatalog();
    c->startScan (false);
    // The scan ends and posts its result, which the loop has not delivered yet.
    while (c->isThreadRunning())
        juce::Thread::sleep (5);
    c.reset();
    ks::test::runLoopUntil ([] { return false; }, 100);
    EXPECT_FALSE (listFile.exists());
}

// The one slow case: a bundle that hangs is given the full 30 s before it is killed and failed.
TEST_F (Catalog, HangingBundleFailsAfterTheTimeLimit)
{
    link ("KsHang", plugins);
    auto c = makeCatalog();
    scan (*c, false);
    ASSERT_EQ (c->getBundles().size(), 1u);
    EXPECT_TRUE (c->getBundles()[0].failed);
    EXPECT_TRUE (c->getBundles()[0].plugins.empty());
    EXPECT_FALSE (processMentioning (plugins.getChildFile ("KsHang.vst3").getFullPathName()));
    EXPECT_EQ (resultFilesLeft(), 0);
    EXPECT_TRUE (listFile.loadFileAsString().contains ("failed=\"1\""));
}
} // namespace
