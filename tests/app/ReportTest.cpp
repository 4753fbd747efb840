/*
 * Runs the log and the report writer on a temporary folder and checks the files and the mail link
 * they produce. A test first plants what an earlier run would have left, then opens the log,
 * writes a report and reads it back as text or zip. The log has to be open before a report is
 * written, and planted markers have to be in place before the log is opened. Further tests cover
 * awkward surroundings: a folder name with shell syntax, pipes in place of files, and a file size
 * limit that makes writing fail.
 */
#include "app/Log.h"
#include "app/Report.h"
#include "platform/OpenExternally.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct ReportFolder : ::testing::Test
{
    ks::test::TempFolder temp;
    // Must stay declared after temp, whose path its initialiser uses. It is not created here:
    // Log::open also has to cope with a folder that does not exist yet.
    juce::File folder = temp / "Logs";

    void TearDown() override
    {
        // A test may have closed the log itself. TearDown runs before the members are destroyed,
        // so the log is closed while temp still exists.
        if (ks::Log::isOpen())
            ks::Log::close();
    }

    // The marker files a run killed while it loaded a plug-in, after a crash blamed on one, leaves behind.
    void leaveCrashedRun (bool crashDetails)
    {
        folder.createDirectory();
        folder.getChildFile ("running").create();
        // The id and the name are separated by a tab, and the report shows the name. The two
        // marker files name different plug-ins, so a test can tell which file a sentence came
        // from.
        folder.getChildFile ("loading").replaceWithText ("id-1\tMaker: Fuzz");
        folder.getChildFile ("crashed-in").replaceWithText ("id-2\tAcme: Wobble\n");
        // The CRASH line decides whether the report says that the log has no crash details.
        folder.getChildFile ("Kestrolin.log").replaceWithText (crashDetails ? "old run\n=== CRASH ===\nstack\n" : "old run\n");
    }

    juce::String textOf (const juce::File& report) const
    {
        return report.loadFileAsString();
    }
};

// Keeps the order of the entries, so a comparison also checks that the report comes before the
// dump.
juce::StringArray zipNames (const juce::File& zip)
{
    juce::ZipFile z (zip);
    juce::StringArray names;
    for (int i = 0; i < z.getNumEntries(); ++i)
        names.add (z.getEntry (i)->filename);
    return names;
}
} // namespace

TEST_F (ReportFolder, ProblemReportAfterACleanStartHasOnlyThisRunsLog)
{
    ks::Log::open (folder);
    ks::Log::write ("a line of this run");
    const auto report = ks::Report::write (false);
    ASSERT_TRUE (report.existsAsFile());
    EXPECT_TRUE (report.getFileName().matchesWildcard ("Kestrolin-Report-????" "-??" "-??" "-??????.txt", false));

    const auto text = textOf (report);
    EXPECT_TRUE (text.startsWith ("KESTROLIN PROBLEM REPORT\r\nCreated "));
    EXPECT_TRUE (text.contains ("==================== Log of this run ====================\r\n"));
    EXPECT_TRUE (text.contains ("a line of this run\r\n"));
    EXPECT_FALSE (text.contains ("Log of the run before"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')); // every line end is CR LF
    EXPECT_TRUE (folder.getChildFile ("Kestrolin.log").loadFileAsString().contains ("  Report written: " + report.getFileName()));
}

TEST_F (ReportFolder, CrashReportQuotesTheLastRunAndZipsAFreshDump)
{
    // dumpAgeSeconds is how long before the crashed run's start marker the dump was last modified;
    // -1 plants no dump. A dump 59 seconds older than the marker is still zipped, one 61 seconds
    // older is not.
    struct Case { const char* what; bool details; int dumpAgeSeconds; bool zipped; };
    const Case cases[] = {
        { "fresh dump", true, 59, true },
        { "dump of an older crash", true, 61, false },
        { "hung and killed", false, -1, false },
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty folder, so no dump or log of the case before can end up
        // in its report.
        folder.deleteRecursively();
        leaveCrashedRun (c.details);
        // Dump ages are counted from the marker's own time, not from now, so a slow test run does
        // not shift them.
        const auto start = folder.getChildFile ("running").getCreationTime();
        if (c.dumpAgeSeconds >= 0)
        {
            const auto dump = folder.getChildFile ("Kestrolin-crash.dmp");
            dump.replaceWithText ("MDMP");
            dump.setLastModificationTime (start - juce::RelativeTime::seconds (c.dumpAgeSeconds));
        }
        ks::Log::open (folder);
        const auto toSend = ks::Report::write (true);
        ks::Log::close();

        ASSERT_TRUE (toSend.existsAsFile()) << c.what;
        EXPECT_EQ (toSend.hasFileExtension ("zip"), c.zipped) << c.what;
        // When a zip is returned, the text report is still expected beside it under the same base
        // name.
        const auto report = toSend.withFileExtension ("txt");
        const auto text = textOf (report);
        EXPECT_TRUE (text.contains ("The last run ended unexpectedly (started ")) << c.what;
        EXPECT_TRUE (text.contains (" while loading Maker: Fuzz.\r\n")) << c.what;
        EXPECT_TRUE (text.contains ("The crash happened in the plugin Acme: Wobble.\r\n")) << c.what;
        EXPECT_EQ (text.contains ("No crash details in the log (maybe it hung and was force quit)."), ! c.details) << c.what;
        EXPECT_TRUE (text.contains ("=== Log of the run that ended unexpectedly ===")) << c.what;
        EXPECT_TRUE (text.contains ("old run")) << c.what;
        if (c.zipped)
        {
            EXPECT_EQ (zipNames (toSend), juce::StringArray (report.getFileName(), juce::String ("Kestrolin-crash.dmp")));
        }
    }
}

TEST_F (ReportFolder, TailsOldReportsAndMail)
{
    const auto log = temp / "big.log";
    juce::MemoryOutputStream big;
    for (int i = 0; big.getDataSize() < 500000; ++i)
        big << "line " << i << "\n";
    // The loop may overshoot, so the data is cut to exactly 500000 bytes. With a limit of 409600
    // the notice must then report 500000 - 409600 = 90400 bytes left out.
    log.replaceWithData (big.getData(), 500000);
    const auto tail = ks::Report::readTail (log, 409600);
    EXPECT_TRUE (tail.startsWith ("(90400 bytes before this are left out)\n"));
    const auto afterNotice = tail.fromFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (afterNotice.startsWith ("line ")) << afterNotice.substring (0, 20); // starts on a whole line
    // A missing file and a folder both give an empty text, without a notice.
    EXPECT_EQ (ks::Report::readTail (temp / "missing.log", 10), "");
    EXPECT_EQ (ks::Report::readTail (temp.get(), 10), "");

    ks::Log::open (folder);
    for (int i = 0; i < 7; ++i)
    {
        const auto f = folder.getChildFile ("Kestrolin-Report-2020-01-0" + juce::String (i + 1) + "-000000.txt");
        f.replaceWithText ("old");
        // juce::Time counts months from 0, so the files date from 1 to 7 January 2020, in step
        // with their names. Five are kept, so those of the 1st and 2nd go.
        f.setLastModificationTime (juce::Time (2020, 0, i + 1, 0, 0));
    }
    ks::Report::removeOldReports();
    const auto kept = folder.findChildFiles (juce::File::findFiles, false, "Kestrolin-Report-*");
    EXPECT_EQ (kept.size(), 5);
    EXPECT_FALSE (folder.getChildFile ("Kestrolin-Report-2020-01-01-000000.txt").exists());
    EXPECT_FALSE (folder.getChildFile ("Kestrolin-Report-2020-01-02-000000.txt").exists());

    // Escaping works on UTF-8 bytes: the two bytes of the accented letter become %C3%A9.
    // Parentheses are escaped although the other punctuation in this text stays.
    EXPECT_EQ (ks::Report::escape (juce::String (juce::CharPointer_UTF8 ("a b\n,$_-.*!'(\xc3\xa9)"))), "a%20b%0A,$_-.*!'%28%C3%A9%29");
    const auto url = ks::Report::mailtoUrl (false, folder.getChildFile ("Kestrolin-Report-x.txt")).toString (true);
    EXPECT_TRUE (url.startsWith ("mailto:" + ks::Report::supportAddress() + "?subject=Kestrolin%20"));
    EXPECT_TRUE (url.contains ("&body=Hello%20"));
    EXPECT_TRUE (url.contains ("Please%20attach%20the%20report%3A%20Kestrolin-Report-x.txt%0A"));
}

TEST_F (ReportFolder, TheMailLinkReachesTheMailProgramAsOneArgument)
{
    // A folder name that a shell would run; the launcher must pass it on as text.
    const auto odd = temp / "$(touch pwned)";
    const auto bin = temp / "bin";
    bin.createDirectory();
    const auto recorded = temp / "args";
    const auto script = bin.getChildFile ("xdg-open");
    // Stands in for the real launcher and records how many arguments it got and the first of them.
    // The line ending is given explicitly because JUCE's default, CR LF, would make the CR part of
    // the interpreter's name in the first line.
    script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + recorded.getFullPathName() + "'\n", false, false, "\n");
    script.setExecutePermission (true);
    const auto* oldPath = std::getenv ("PATH");
    // Copied into a String, since setenv may invalidate the pointer that getenv returned.
    const juce::String previous (oldPath != nullptr ? oldPath : "");
    ::setenv ("PATH", (bin.getFullPathName() + ":" + previous).toRawUTF8(), 1);

    // The report's folder is quoted in the mail text, which is how the odd name gets into the
    // link.
    folder = odd.getChildFile ("Logs");
    ks::Log::open (folder);
    const auto report = ks::Report::write (false);
    ASSERT_TRUE (report.existsAsFile());
    const auto url = ks::Report::mailtoUrl (false, report);
    EXPECT_TRUE (ks::Platform::openUrl (url));
    ::setenv ("PATH", previous.toRawUTF8(), 1);

    // The script runs in a process of its own, so its record may appear only after openUrl has
    // returned.
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return recorded.loadFileAsString().isNotEmpty(); }));
    const auto lines = juce::StringArray::fromLines (recorded.loadFileAsString().trimEnd());
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], url.toString (true));
    EXPECT_TRUE (lines[1].contains ("$%28touch%20pwned%29"));
    // A shell that expanded the name would have created this file in its working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE ((temp / "pwned").exists());
}

// At 10,000 loading names the mail link passed the 131,071 bytes Linux allows an argument, and escaping
// it was quadratic; a pipe as the previous log or the dump blocked the report.
TEST_F (ReportFolder, TheMailLinkStaysWithinOneArgumentAndPipesAreNotRead)
{
    leaveCrashedRun (true);
    juce::MemoryOutputStream loading;
    // Each name is 300 two-byte letters, which escape to 1800 characters, so 73 whole names would
    // already exceed the limit of 131071 bytes.
    for (int i = 0; i < 10000; ++i)
        loading << "id-" << i << "\t" << juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 300) << "\r\n";
    folder.getChildFile ("loading").replaceWithData (loading.getData(), loading.getDataSize());
    ks::Log::open (folder);
    // Opening a pipe for reading blocks until something writes to it, and nothing here does, so a
    // report that opened one would hang the test.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Kestrolin-crash.dmp").getFullPathName().toRawUTF8(), 0600), 0);
    // mkfifo fails on a path that exists, so a previous log has to go first.
    folder.getChildFile ("Kestrolin-previous.log").deleteFile();
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Kestrolin-previous.log").getFullPathName().toRawUTF8(), 0600), 0);

    const auto report = ks::Report::write (true);
    ASSERT_TRUE (report.existsAsFile());
    // A pipe under the dump's name must not be zipped, so the text report itself is returned.
    EXPECT_EQ (report.getFileExtension(), ".txt");
    const auto url = ks::Report::mailtoUrl (true, report).toString (true);
    EXPECT_LT (url.getNumBytesAsUTF8(), (size_t) 131071);
    EXPECT_TRUE (url.contains ("While%20loading%20"));

    EXPECT_EQ (ks::Report::escape (juce::String (juce::CharPointer_UTF8 ("a b\xc3\xa9,$_-.*!'~"))), "a%20b%C3%A9,$_-.*!'%7E");
}

TEST_F (ReportFolder, AReportThatCannotBeWrittenIsNotPassedOn)
{
    ks::Log::open (folder);
    const auto earlier = ks::Report::write (false);
    ASSERT_TRUE (earlier.existsAsFile());
    const auto before = earlier.loadFileAsString();
    for (int i = 0; i < 20000; ++i)
        ks::Log::write ("filler line that makes the report larger than the file size limit allows");

    // A full disk, as a file size limit in a child: it binds root too.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::signal (SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond 4096 bytes fails with an error instead of killing
        // the child. The limit applies to the child alone, so the parent can go on writing.
        const rlimit limit { 4096, 4096 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        // An empty File means that no report was written. _exit then skips the destructors and
        // exit handlers the child inherited, which would act on the parent's files.
        const auto file = ks::Report::write (false);
        ::_exit (file == juce::File() ? 0 : 1);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    // Ensures the child ended by itself; after death by a signal the exit status would mean
    // nothing.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);

    EXPECT_EQ (earlier.loadFileAsString(), before);
    // The earlier report left its own "Report written" line before the filler, so only the text
    // after the last filler line counts.
    EXPECT_FALSE (folder.getChildFile ("Kestrolin.log").loadFileAsString().fromLastOccurrenceOf ("filler", false, false).contains ("Report written"));
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.part"))
        ADD_FAILURE() << "left behind: " << f.getFileName();
}
