/*
 * Runs the log through whole program lives in a temporary folder: open, write, load plug-ins, then
 * close or be cut short. Small marker files beside the log carry the state from one run to the
 * next, and the tests either let the log write them or plant them by hand before open, then read
 * the verdict from lastRun. The log is one static object shared by the tests, so the fixture
 * closes it after each. Opening twice without a close stands for a run that was killed. The table
 * of plug-in code ranges outlives open and close, so tests that fill it must keep their addresses
 * apart.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include "app/Log.h"

namespace
{
juce::PluginDescription pluginNamed (const juce::String& name, const juce::String& file = "/plugins/Fx.vst3")
{
    // Both ids come from the name, so two descriptions made with the same name and file are
    // interchangeable, and different names give different identifiers.
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = "Maker";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file;
    d.version = "1.0";
    d.uniqueId = name.hashCode();
    d.deprecatedUid = name.hashCode();
    return d;
}

juce::String logText (const juce::File& folder) { return folder.getChildFile ("Kestrolin.log").loadFileAsString(); }

juce::StringArray logLines (const juce::File& folder)
{
    juce::StringArray lines;
    lines.addLines (logText (folder));
    // Drops the blank line that ends the header, so the last entry is the last line written.
    lines.removeEmptyStrings();
    return lines;
}

// Gives each test its own folder. createTempFile only picks an unused name, so a test that plants
// files must create the folder before open.
struct LogFolder : ::testing::Test
{
    juce::File temp = juce::File::createTempFile ("ks-log");
    juce::File folder = temp.getChildFile ("Logs");

    juce::File operator/ (const char* name) const { return temp.getChildFile (name); }

    void TearDown() override
    {
        // Closing comes before deletion, and keeps an open log from leaking into the next test.
        if (ks::Log::isOpen())
            ks::Log::close();
        temp.deleteRecursively();
    }
};
} // namespace

TEST_F (LogFolder, OrderlyRunLeavesNoMarkersAndTheNextStartFindsNothing)
{
    ks::Log::open (folder);
    EXPECT_TRUE (folder.getChildFile ("running").existsAsFile());
    ks::Log::write ("first run");
    ks::Log::close();

    EXPECT_FALSE (folder.getChildFile ("running").exists());
    EXPECT_FALSE (folder.getChildFile ("loading").exists());
    // Close writes its own last line, so an orderly end can also be seen in the log text.
    EXPECT_TRUE (logLines (folder).strings.getLast().endsWith ("  Quit"));
    ks::Log::write ("after close is dropped");
    EXPECT_FALSE (logText (folder).contains ("after close"));

    // The second open moves the finished log to the previous name before starting a new one, which
    // is why "first run" is found there and no longer in the current log.
    ks::Log::open (folder);
    const auto& last = ks::Log::lastRun();
    EXPECT_FALSE (last.endedUnexpectedly);
    EXPECT_TRUE (last.loadingIds.isEmpty());
    EXPECT_EQ (last.previousLog, folder.getChildFile ("Kestrolin-previous.log"));
    EXPECT_TRUE (last.previousLog.loadFileAsString().contains ("first run"));
    EXPECT_FALSE (logText (folder).contains ("first run"));
    EXPECT_FALSE (logText (folder).contains ("Last run ended unexpectedly"));
}

TEST_F (LogFolder, HeaderHasVersionStartSystemAndBinaryLines)
{
    ks::Log::open (folder);
    const auto lines = juce::StringArray::fromLines (logText (folder));
    ASSERT_GE (lines.size(), 5);
    EXPECT_TRUE (lines[0].startsWith ("Kestrolin 1.1.1 (built ")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("Started 20")) << lines[1];
    EXPECT_TRUE (lines[2].contains (juce::String::fromUTF8 (" \xc2\xb7 x64 \xc2\xb7 "))) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("Binary x64 ")) << lines[3];
    // A blank fifth line separates the header from the timed lines.
    EXPECT_TRUE (lines[4].isEmpty());

    ks::Log::write ("hello");
    const auto last = logLines (folder).strings.getLast();
    // "hh:mm:ss  hello"
    EXPECT_EQ (last.length(), 8 + 2 + 5);
    EXPECT_EQ (last.substring (2, 3), ":");
    EXPECT_TRUE (last.endsWith ("  hello"));
}

TEST_F (LogFolder, RunEndedWhileLoadingAndCrashedInIsReportedAndMarkersAreGone)
{
    // What a run killed while loading one plug-in and blamed for a crash in another leaves behind.
    folder.createDirectory();
    folder.getChildFile ("running").create();
    // Entries are an id, a tab and a name, separated by CR LF. The middle line has no tab and is
    // skipped, so two plug-ins remain out of three lines.
    folder.getChildFile ("loading").replaceWithText ("id-a\tMaker: Amp\r\nno tab here\r\nid-b\tMaker: Delay");
    folder.getChildFile ("crashed-in").replaceWithText ("id-c\tMaker: Chorus\n");
    // The crash heading in the old log is what sets crashDetailsLogged; the marker files do not
    // carry it.
    folder.getChildFile ("Kestrolin.log").replaceWithText ("old\n=== CRASH ===\ndetails\n");

    ks::Log::open (folder);
    const auto& last = ks::Log::lastRun();
    EXPECT_TRUE (last.endedUnexpectedly);
    EXPECT_TRUE (last.crashDetailsLogged);
    EXPECT_EQ (last.loadingIds, juce::StringArray ({ "id-a", "id-b" }));
    EXPECT_EQ (last.loadingNames, juce::StringArray ({ "Maker: Amp", "Maker: Delay" }));
    EXPECT_EQ (last.crashedInId, "id-c");
    EXPECT_EQ (last.crashedInName, "Maker: Chorus");
    EXPECT_GT (last.startTimeMs, 0);

    // The line breaks on both sides prove that the sentence stands alone on its line, without the
    // clock time that write puts in front.
    EXPECT_TRUE (logText (folder).contains ("\nLast run ended unexpectedly while loading Maker: Amp, Maker: Delay, crash in plugin Maker: Chorus\n"));
    EXPECT_FALSE (folder.getChildFile ("loading").exists());
    EXPECT_FALSE (folder.getChildFile ("crashed-in").exists());
    // Open consumes the old markers and then sets running again for the new run.
    EXPECT_TRUE (folder.getChildFile ("running").existsAsFile());
}

// Unlike an entry in loading, a crashed-in text without a tab is kept, as an id alone. The report
// has no name to show, so it ends after "unexpectedly".
TEST_F (LogFolder, CrashedInWithoutTabGivesAnEmptyName)
{
    folder.createDirectory();
    folder.getChildFile ("running").create();
    folder.getChildFile ("crashed-in").replaceWithText ("only-an-id\n");
    ks::Log::open (folder);
    EXPECT_EQ (ks::Log::lastRun().crashedInId, "only-an-id");
    EXPECT_TRUE (ks::Log::lastRun().crashedInName.isEmpty());
    EXPECT_TRUE (logText (folder).contains ("\nLast run ended unexpectedly\n"));
}

// Only a file counts as the sign of an unfinished run.
TEST_F (LogFolder, ADirectoryNamedRunningDoesNotCount)
{
    folder.getChildFile ("running").createDirectory();
    ks::Log::open (folder);
    EXPECT_FALSE (ks::Log::lastRun().endedUnexpectedly);
}

// A pipe named as the log blocked the start for good; so would one named as a marker or the previous log.
TEST_F (LogFolder, PipesInTheLogFolderAreNeitherReadNorWaitedOn)
{
    for (const auto* name : { "Kestrolin.log", "loading", "crashed-in", "Kestrolin-previous.log" })
    {
        SCOPED_TRACE (name);
        folder.deleteRecursively();
        folder.createDirectory();
        // Without this marker open would see an orderly end; with it, the files of the last run
        // matter and each pipe lies in the path of the search.
        folder.getChildFile ("running").create();
        // Opening a pipe for reading normally waits for a writer, and none exists here, so a
        // regression shows as a hang rather than a failed check.
        ASSERT_EQ (::mkfifo (folder.getChildFile (name).getFullPathName().toRawUTF8(), 0600), 0);
        ks::Log::open (folder);
        ks::Log::write ("after the pipe");
        EXPECT_TRUE (ks::Log::lastRun().endedUnexpectedly);
        EXPECT_TRUE (folder.getChildFile ("Kestrolin.log").existsAsFile());
        EXPECT_TRUE (logText (folder).contains ("after the pipe"));
        ks::Log::close();
    }
}

// A previous log far beyond what a run writes is searched only at its end, a piece at a time: it was read
// whole at start (a 1 GB log took 1.08 GB).
TEST_F (LogFolder, AHugePreviousLogIsSearchedOnlyAtItsEnd)
{
    for (const bool atEnd : { true, false })
    {
        folder.deleteRecursively();
        folder.createDirectory();
        folder.getChildFile ("running").create();
        {
            // The inner scope destroys the stream, which flushes it, before open looks at the
            // file.
            juce::FileOutputStream out (folder.getChildFile ("Kestrolin.log"));
            if (! atEnd)
                out << "old\n=== CRASH ===\nlong ago\n";
            const std::string block (1 << 20, 'x');
            // Writes 48 blocks of 1 MiB. With atEnd false the crash heading lies more than 48 MiB
            // before the end and must go unnoticed; with atEnd true it follows the filler and must
            // be found.
            for (int i = 0; i < 48; ++i)
                out.write (block.data(), block.size());
            if (atEnd)
                out << "\n=== CRASH ===\nstack\n";
        }
        ks::Log::open (folder);
        EXPECT_EQ (ks::Log::lastRun().crashDetailsLogged, atEnd);
        ks::Log::close();
    }
}

// The loading marker holds the plug-ins that loaded at once; more than a screen can show are left out.
TEST_F (LogFolder, TheLoadingMarkerIsReadWithinBounds)
{
    folder.createDirectory();
    folder.getChildFile ("running").create();
    juce::MemoryOutputStream text;
    for (int i = 0; i < 10000; ++i)
        text << "id-" << i << "\t" << juce::String::repeatedString ("n", 1000) << "\r\n";
    // A lone 0xac byte is not valid UTF-8. The text is saved as raw data so that the byte reaches
    // the file unchanged.
    text << "id-bad\tbad \xac byte\r\n";
    folder.getChildFile ("loading").replaceWithData (text.getData(), text.getDataSize());
    ks::Log::open (folder);
    const auto& last = ks::Log::lastRun();
    // The first 64 of the 10001 entries are kept, id-0 to id-63, and each name of 1000 characters
    // is cut to 256.
    EXPECT_EQ (last.loadingIds.size(), 64);
    EXPECT_EQ (last.loadingIds[63], "id-63");
    for (const auto& name : last.loadingNames)
        EXPECT_EQ (name.length(), 256);
}

TEST_F (LogFolder, SizeCapWritesUpToTheLimitThenOneNoticeThenNothing)
{
    ks::Log::open (folder);
    const auto file = folder.getChildFile ("Kestrolin.log");
    // Measured after open, because the header counts towards the cap and its length varies with
    // the system.
    const auto header = file.getSize();

    {
        // The test holds the lock around append, while write below is called without it.
        const juce::ScopedLock sl (ks::Log::lock());
        // Fills the file to one byte below the cap, so "y" lands exactly on it and "z" is the
        // first text that no longer fits.
        ks::Log::append (juce::String::repeatedString ("x", (int) (ks::Log::maxBytes - header - 1)));
        ks::Log::append ("y");  // exactly at the cap: written
        EXPECT_EQ (file.getSize(), ks::Log::maxBytes);
        // This call writes the notice in place of "z", which takes the file slightly past the cap.
        // The next call adds nothing, not even a second notice.
        ks::Log::append ("z");
        ks::Log::append ("more");
    }
    ks::Log::write ("dropped");

    const auto text = logText (folder);
    EXPECT_TRUE (text.endsWith ("y(log is full, further lines are dropped)\n"));
    // Equal first and last positions mean the notice occurs once.
    EXPECT_EQ (text.indexOf ("(log is full"), text.lastIndexOf ("(log is full"));

    ks::Log::appendRawText ("crash text\n");  // crash-time text still reaches the log
    EXPECT_TRUE (logText (folder).endsWith ("dropped)\ncrash text\n"));
}

TEST_F (LogFolder, LoadingMarkerFollowsLoadsInOrderWithCrLf)
{
    ks::Log::open (folder);
    const auto amp = pluginNamed ("Amp"), delay = pluginNamed ("Delay");
    const auto loading = folder.getChildFile ("loading");

    ks::Log::pluginLoadStarted (amp);
    ks::Log::pluginLoadStarted (delay);
    ks::Log::pluginLoadStarted (amp);  // a second slot loading the same plug-in
    // CR LF stands only between entries, so the last one has no line break after it. The repeated
    // plug-in keeps an entry of its own.
    EXPECT_EQ (loading.loadFileAsString(), amp.createIdentifierString() + "\tMaker: Amp\r\n" + delay.createIdentifierString()
                                               + "\tMaker: Delay\r\n" + amp.createIdentifierString() + "\tMaker: Amp");
    EXPECT_STREQ (ks::Log::loadingNamesForCrash(), "Maker: Amp, Maker: Delay, Maker: Amp");
    EXPECT_TRUE (logText (folder).contains ("Loading plugin: Maker: Amp (VST3, /plugins/Fx.vst3, version 1.0)\n"));

    // Finishing removes one matching entry, the oldest: Amp, Delay, Amp becomes Delay, Amp.
    // Removing both would lose the load still under way in the second slot.
    ks::Log::pluginLoadFinished (amp);
    EXPECT_EQ (loading.loadFileAsString(), delay.createIdentifierString() + "\tMaker: Delay\r\n" + amp.createIdentifierString() + "\tMaker: Amp");
    // A plug-in that was never started must leave the list as it is.
    ks::Log::pluginLoadFinished (pluginNamed ("Unknown"));
    ks::Log::pluginLoadFinished (delay);
    ks::Log::pluginLoadFinished (amp);
    // The file goes away with the last entry, so its presence alone means that something is
    // loading.
    EXPECT_FALSE (loading.exists());
    EXPECT_STREQ (ks::Log::loadingNamesForCrash(), "");

    // A run killed now reports what was loading.
    ks::Log::pluginLoadStarted (delay);
    // No close comes first, so running and loading are both still there, just as after a kill.
    ks::Log::open (folder);
    EXPECT_EQ (ks::Log::lastRun().loadingNames, juce::StringArray ({ "Maker: Delay" }));
}

TEST_F (LogFolder, LoadMarksNeedAnOpenLog)
{
    ks::Log::pluginLoadStarted (pluginNamed ("Amp"));
    EXPECT_FALSE (folder.getChildFile ("loading").exists());
}

// Each stored range writes one "Plugin code" line, so the child can count table entries in the
// log; this relies on an empty table at the start of the test. Its 300 ranges are 0x800 long and
// 0x1000 apart, so none touch, and the last one must be missing. Failed checks in a child process
// do not reach the parent, so the result travels as the exit code.
TEST_F (LogFolder, ModuleTableKeepsNewestFirstIgnoresDuplicatesAndStopsAt256)
{
    ks::Log::open (folder);
    const auto a = pluginNamed ("TableA"), b = pluginNamed ("TableB");

    // Ranges far from anything the other tests register.
    const std::uint64_t base = 0x7e0000000000ull;
    // The end is exclusive: 0x20000 bytes make the 128 KB named in the log line.
    ks::Log::addPluginModule (base, base + 0x20000, a);
    ks::Log::addPluginModule (base, base + 0x20000, a);
    ks::Log::addPluginModule (base + 0x10000, base + 0x30000, b);  // reloaded elsewhere, overlapping
    ks::Log::addPluginModule (base + 0x50000, base + 0x50000, b);  // empty range

    const auto text = logText (folder);
    EXPECT_EQ (text.indexOf ("Plugin code: TableA at 0x7e0000000000 (128 KB)"), text.lastIndexOf ("Plugin code: TableA"));

    // This address lies in both ranges, and the newer TableB wins. Offset 0x100 is in TableA
    // alone, and 0x30000 is the end of TableB, so it belongs to neither.
    ASSERT_NE (ks::Log::findPluginModule (base + 0x18000), nullptr);
    EXPECT_STREQ (ks::Log::findPluginModule (base + 0x18000)->name, "Maker: TableB");
    EXPECT_STREQ (ks::Log::findPluginModule (base + 0x100)->name, "Maker: TableA");
    EXPECT_EQ (ks::Log::findPluginModule (base + 0x30000), nullptr);

    // The table only grows for the life of the process, so it is filled in a child of its own.
    EXPECT_EXIT (
        {
            for (int i = 0; i < 300; ++i)
                ks::Log::addPluginModule (base + 0x100000 + (std::uint64_t) i * 0x1000, base + 0x100000 + (std::uint64_t) i * 0x1000 + 0x800, a);
            int count = 0;
            for (const auto& line : logLines (folder))
                count += line.contains ("Plugin code: ") ? 1 : 0;
            const bool lastIgnored = ks::Log::findPluginModule (base + 0x100000 + 299 * 0x1000) == nullptr;
            std::exit (count == ks::Log::maxPluginModules && lastIgnored ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST_F (LogFolder, RegistersTheCodeOfALoadedBundleOnlyForVst3)
{
    // A copy of one of our test plug-ins, loaded from its own bundle as the host loads a VST3 module.
    const auto source = juce::File (KS_TEST_PLUGIN_DIR "/KsGain.vst3/Contents/x86_64-linux/KsGain.so");
    ASSERT_TRUE (source.existsAsFile());
    const auto bundle = temp.getChildFile ("Fake.vst3");
    const auto so = bundle.getChildFile ("Contents/x86_64-linux/Fake.so");
    so.getParentDirectory().createDirectory();
    // A copy at a path of its own keeps this module distinct from any KsGain loaded elsewhere in
    // the process.
    ASSERT_TRUE (source.copyFileTo (so));
    void* handle = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    // An exported function gives an address inside the loaded module, which the lookups below use
    // as their probe.
    void* symbol = dlsym (handle, "GetPluginFactory");
    ASSERT_NE (symbol, nullptr);

    ks::Log::open (folder);
    auto builtIn = pluginNamed ("BuiltIn", bundle.getFullPathName());
    builtIn.pluginFormatName = "Built-in";
    // The path is right and the module is loaded, so only the format can keep it out of the table.
    ks::Log::registerPluginModules (builtIn);
    // Paths compare case-sensitively.
    ks::Log::registerPluginModules (pluginNamed ("Upper", bundle.getFullPathName().toUpperCase()));
    // One check covers both attempts, the wrong format and the upper-case path.
    EXPECT_EQ (ks::Log::findPluginModule ((std::uint64_t) symbol), nullptr);

    // A bundle reached through a symbolic link (as one linked into ~/.vst3) is found too.
    const auto linked = temp.getChildFile ("Linked.vst3");
    ASSERT_TRUE (bundle.createSymbolicLink (linked, true));
    // The module was loaded by its real path, so the link must be resolved, and the closing slash
    // ignored, before the two can match.
    ks::Log::notePluginModules (pluginNamed ("Fake", linked.getFullPathName() + "/"));
    const auto* found = ks::Log::findPluginModule ((std::uint64_t) symbol);
    ASSERT_NE (found, nullptr);
    EXPECT_STREQ (found->name, "Maker: Fake");
    EXPECT_TRUE (logText (folder).contains ("Plugin code: Fake at 0x"));
    EXPECT_FALSE (logText (folder).contains ("Plugin code: Upper"));
    // Closed last, so the address stays part of loaded code through each lookup.
    dlclose (handle);
}

TEST_F (LogFolder, CrashTimeWritersFormatWithoutTheLock)
{
    ks::Log::open (folder);
    // Hex is padded to 16 digits whatever the value, as for a 64-bit address.
    ks::Log::appendRawHex (0xc0000005u);
    ks::Log::appendRawText (" ");
    ks::Log::appendRawInt (-42);
    ks::Log::appendRawText (" ");
    // The smallest int has no positive counterpart, so a writer that simply negates it would
    // overflow. Zero, further down, must still give one digit.
    ks::Log::appendRawInt (std::numeric_limits<int>::min());
    ks::Log::appendRawText (" ");
    ks::Log::appendRawInt (0);
    ks::Log::appendRawText ("\n");
    EXPECT_TRUE (logText (folder).endsWith ("0x00000000c0000005 -42 -2147483648 0\n"));

    ks::PluginModule module;
    std::strcpy (module.identifier, "VST3-Chorus-1");
    std::strcpy (module.name, "Maker: Chorus");
    // Writes twice: a readable line in the log, and the crashed-in marker with id, tab and name
    // for the next start.
    ks::Log::writeCrashedIn (module);
    EXPECT_TRUE (logText (folder).endsWith ("Crashed in plugin: Maker: Chorus\n"));
    EXPECT_EQ (folder.getChildFile ("crashed-in").loadFileAsString(), "VST3-Chorus-1\tMaker: Chorus\n");

    // The next start reads it.
    ks::Log::open (folder);
    // Running was never removed, as no close came before, so this start reports the crash. Nothing
    // was loading, so the sentence goes straight to the plug-in's name.
    EXPECT_EQ (ks::Log::lastRun().crashedInName, "Maker: Chorus");
    EXPECT_TRUE (logText (folder).contains ("Last run ended unexpectedly, crash in plugin Maker: Chorus\n"));
}

TEST_F (LogFolder, AnUnwritableLogStillKeepsTheRunningMarker)
{
    folder.getChildFile ("Kestrolin.log").createDirectory();  // cannot be opened as a file
    ks::Log::open (folder);
    EXPECT_FALSE (ks::Log::isOpen());
    EXPECT_TRUE (folder.getChildFile ("running").existsAsFile());
    ks::Log::pluginLoadStarted (pluginNamed ("Amp"));
    EXPECT_FALSE (folder.getChildFile ("loading").exists());
    // Close removes the running marker even though isOpen is false. The fixture would skip it for
    // that reason, so the test calls it directly.
    ks::Log::close();
    EXPECT_FALSE (folder.getChildFile ("running").exists());
}
