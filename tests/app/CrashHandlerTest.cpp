/*
 * Crashes child processes on purpose and checks from the parent what is left behind. Each crash
 * goes through `inChild`, which forks, opens the log or only installs the handler, runs the crash,
 * waits for the end and gathers signal, log text and files into an `Outcome`. Two tests then open
 * the log again in the parent, as the next start would, and two give the dump to lldb. The last
 * test forks nothing and calls the naming functions directly.
 */
#include "app/CrashHandler.h"
#include "app/Log.h"
#include "platform/ThreadSetup.h"
#include "support/MessageLoop.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Crashes that the tests make, each in a child process of its own.
[[gnu::noinline]] void writeToAddress0x10()
{
    *reinterpret_cast<volatile int*> (0x10) = 1;
}

[[gnu::noinline]] int recurseForever (volatile int depth)
{
    // The volatile array gives each level at least 512 bytes of stack, and the addition after the
    // call keeps it from becoming a tail call, which would loop without using up the stack.
    volatile char frame[512];
    frame[0] = (char) depth;
    return recurseForever (depth + 1) + frame[0];
}

// Volatile operands keep the division from being folded away, and the attribute keeps a sanitizer
// build from reporting it before the processor raises SIGFPE.
[[gnu::noinline, gnu::no_sanitize ("undefined")]] int divide (volatile int a, volatile int b)
{
    return a / b;
}

struct Outcome
{
    int signal = 0; // the signal that ended the child, 0 when it exited
    juce::String log;
    juce::String crashedIn;
    bool dump = false;
};

// The crash runs on the child's copy of memory, so nothing it assigns to captured variables comes
// back; only the exit status and the files in the folder do.
Outcome inChild (const juce::File& folder, const std::function<void()>& crash, bool openLog = true)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Opening the log is all the setup the crash sections need; the other branch has a handler
        // but no log folder.
        if (openLog)
            ks::Log::open (folder);
        else
            ks::CrashHandler::install();
        // A crash that returns ends in `_exit`, so the child never carries on with the parent's
        // tests; the outcome then has signal 0 and the signal check fails.
        crash();
        ::_exit (0);
    }
    // The files are written by the dying child, so they are read only after it has ended.
    int status = 0;
    ::waitpid (child, &status, 0);

    Outcome outcome;
    outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    // A missing file reads as an empty string, so a log that was never written fails the text
    // checks instead of stopping the test.
    outcome.log = folder.getChildFile ("Kestrolin.log").loadFileAsString();
    outcome.crashedIn = folder.getChildFile ("crashed-in").loadFileAsString();
    outcome.dump = folder.getChildFile ("Kestrolin-crash.dmp").existsAsFile();
    return outcome;
}

// Gives an empty string when lldb cannot be started, which fails the caller's search for a
// function name.
juce::String lldbBacktrace (const juce::File& dump, const juce::String& executable)
{
    juce::ChildProcess lldb;
    if (! lldb.start (juce::StringArray { "lldb", "--batch", "-c", dump.getFullPathName(), executable, "-o", "bt" }))
        return {};
    // Output is read to its end before the wait: lldb would block on a full pipe if nobody emptied
    // it.
    const auto out = lldb.readAllProcessOutput();
    lldb.waitForProcessToFinish (60000);
    return out;
}

// A forked child runs the same program as the test, so this is the executable that the dump's
// addresses belong to.
juce::String ownExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}
} // namespace

TEST (CrashHandler, EachKindOfCrashLeavesItsSectionAndEndsByItsSignal)
{
    struct Case
    {
        const char* what;
        std::function<void()> crash;
        int signal;
        std::vector<const char*> lines;
        // Covers both the CRASH section and the dump file: they are expected together or not at
        // all.
        bool crashSection;
    };
    const Case cases[] = {
        { "write to 0x10", writeToAddress0x10, SIGSEGV,
          { "Exception: EXCEPTION_ACCESS_VIOLATION (bad memory access) (0x00000000c0000005) at 0x",
            ", writing 0x0000000000000010\nThread: main (user interface)\n", "Call stack:\n  0  ",
            "Crash dump: Kestrolin-crash.dmp\n=== END ===\n" }, true },
        { "stack overflow", [] {
              // The overflow happens on a second thread, prepared first, hence "Thread: other"
              // where the write to 0x10 reports the main thread.
              std::thread t ([] { ks::Platform::prepareThread(); recurseForever (0); });
              t.join();
          }, SIGSEGV, { "Exception: EXCEPTION_STACK_OVERFLOW (0x00000000c00000fd)", "\nThread: other\n" }, true },
        { "integer division by zero", [] { [[maybe_unused]] volatile int r = divide (1, 0); }, SIGFPE,
          { "Exception: EXCEPTION_INT_DIVIDE_BY_ZERO (arithmetic error) (0x00000000c0000094)" }, true },
        { "abort", [] { std::abort(); }, SIGABRT, { "Exception: exception (0x0000000000000006)" }, true },
        // Thrown where no test frame catches it.
        { "uncaught standard exception", [] { std::thread ([] { throw std::runtime_error ("the amp blew up"); }).join(); }, SIGABRT,
          { "\n=== UNCAUGHT C++ EXCEPTION ===\nthe amp blew up\n" }, false },
        { "uncaught int", [] { std::thread ([] { throw 42; }).join(); }, SIGABRT, { "\n=== UNCAUGHT C++ EXCEPTION ===\n(unknown type)\n" }, false },
    };

    for (const auto& c : cases)
    {
        // A fresh folder for each case, so that no log or dump of the case before can satisfy the
        // checks.
        ks::test::TempFolder temp;
        const auto outcome = inChild (temp.get(), c.crash);
        EXPECT_EQ (outcome.signal, c.signal) << c.what;
        for (const auto* line : c.lines)
            EXPECT_TRUE (outcome.log.contains (line)) << c.what << ": " << line << "\n" << outcome.log;
        // Checked in both directions: `std::abort` and an uncaught exception both end by SIGABRT,
        // but only the first may leave a CRASH section and a dump.
        EXPECT_EQ (outcome.log.contains ("\n=== CRASH ===\n"), c.crashSection) << c.what;
        EXPECT_EQ (outcome.dump, c.crashSection) << c.what;
        EXPECT_FALSE (outcome.log.contains ("Crashed in plugin")) << c.what;
    }
}

TEST (CrashHandler, WithoutALogFolderNoDumpIsWritten)
{
    ks::test::TempFolder temp;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The child inherits the working directory, so a dump written under a relative name would land
    // where the search below finds it.
    temp.get().setAsCurrentWorkingDirectory();
    const auto outcome = inChild (temp.get(), writeToAddress0x10, false);
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (outcome.signal, SIGSEGV);
    EXPECT_TRUE (temp.get().findChildFiles (juce::File::findFiles, true, "*.dmp").isEmpty());
}

TEST (CrashHandler, ACrashInAPluginsCodeNamesThePluginAndTheNextStartHoldsIt)
{
    ks::test::TempFolder temp;
    const auto description = ks::test::describeTestPlugin ("KsCrashProcess");
    ASSERT_FALSE (description.name.isEmpty());

    const auto outcome = inChild (temp.get(), [&] {
        ks::Log::pluginLoadStarted (description);
        auto plugin = ks::test::loadTestPlugin ("KsCrashProcess");
        // Exit code 3 gives signal 0 in the outcome; going on with a null plugin would instead end
        // in a SIGSEGV that looks like the wanted one.
        if (plugin == nullptr)
            ::_exit (3);
        ks::Log::notePluginModules (description);
        // The load is marked finished before any processing, so that the crash counts against the
        // plugin's code and not against its loading.
        ks::Log::pluginLoadFinished (description);
        plugin->prepareToPlay (48000.0, 256);
        // On a thread of its own, as on the audio thread.
        std::thread audio ([&] {
            ks::Platform::prepareThread();
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
        });
        audio.join();
    });

    const auto label = ks::Log::labelOf (description);
    EXPECT_EQ (outcome.signal, SIGSEGV);
    EXPECT_TRUE (outcome.log.contains ("Plugin code: KsCrashProcess at 0x")) << outcome.log;
    EXPECT_TRUE (outcome.log.contains ("\nThread: other\n")) << outcome.log;
    EXPECT_TRUE (outcome.log.contains ("Crashed in plugin: " + label + "\n")) << outcome.log;
    EXPECT_FALSE (outcome.log.contains ("Loading plugin: " + label + "\nCrashed")); // it had finished loading
    // One line: identifier, tab, label. The next start takes the plugin's name from this run's
    // files, as checked below.
    EXPECT_EQ (outcome.crashedIn, description.createIdentifierString() + "\t" + label + "\n");

    const auto dump = temp / "Kestrolin-crash.dmp";
    ASSERT_TRUE (dump.existsAsFile());
    std::printf ("FIGURE crash_dump_kb %lld KB\n", (long long) (dump.getSize() / 1024));
    EXPECT_LE (dump.getSize(), 2048 * 1024);
    const auto bt = lldbBacktrace (dump, ownExecutable());
    EXPECT_TRUE (bt.contains ("processBlock")) << bt;

    // Stands for the next start: opening the same folder evaluates what the dead child left. The
    // log is closed again because it is shared by the whole process.
    ks::Log::open (temp.get());
    EXPECT_EQ (ks::Log::lastRun().crashedInName, label);
    EXPECT_TRUE (ks::Log::lastRun().crashDetailsLogged);
    EXPECT_TRUE ((temp / "Kestrolin.log").loadFileAsString().contains ("Last run ended unexpectedly, crash in plugin " + label + "\n"));
    ks::Log::close();
}

TEST (CrashHandler, APluginThatCrashesAsItLoadsIsNamedAsLoadingNotBlamed)
{
    ks::test::TempFolder temp;
    const auto outcome = inChild (temp.get(), [&] {
        // A description borrowed from a plugin that can be scanned, with name and file replaced.
        // The manufacturer stays, so the label reads "Kestrolin Tests: KsCrash".
        auto description = ks::test::describeTestPlugin ("KsGain"); // KsCrash cannot even be scanned
        description.name = "KsCrash";
        description.fileOrIdentifier = ks::test::testBundle ("KsCrash").getFullPathName();
        ks::Log::pluginLoadStarted (description);
        juce::VST3PluginFormat format;
        juce::String error;
        // The crash comes inside this call, so the load is never marked finished and the log can
        // only say what was loading.
        format.createInstanceFromDescription (description, 48000.0, 256, error);
    });
    EXPECT_EQ (outcome.signal, SIGSEGV);
    EXPECT_TRUE (outcome.log.contains ("Loading plugin: Kestrolin Tests: KsCrash\n")) << outcome.log;
    EXPECT_FALSE (outcome.log.contains ("Crashed in plugin"));

    ks::Log::open (temp.get());
    EXPECT_TRUE ((temp / "Kestrolin.log").loadFileAsString().contains ("Last run ended unexpectedly while loading Kestrolin Tests: KsCrash\n"));
    ks::Log::close();
}

TEST (CrashHandler, TheDumpOpensInADebugger)
{
    ks::test::TempFolder temp;
    const auto outcome = inChild (temp.get(), writeToAddress0x10);
    ASSERT_TRUE (outcome.dump);
    const auto bt = lldbBacktrace (temp / "Kestrolin-crash.dmp", ownExecutable());
    // The crashing function is never inlined, so it has a frame of its own to be found here.
    EXPECT_TRUE (bt.contains ("writeToAddress0x10")) << bt;
}

TEST (CrashHandler, NamesAndBlameRules)
{
    EXPECT_EQ (ks::CrashHandler::exceptionCode (SIGSEGV, SEGV_MAPERR, 0x10, 0x7fff0000), 0xC0000005u);
    // The last argument is a stack address: 0x7ffefff8 lies 8 bytes below 0x7fff0000 and counts as
    // overflow, while 0x10 above is far away and stays an access violation.
    EXPECT_EQ (ks::CrashHandler::exceptionCode (SIGSEGV, SEGV_MAPERR, 0x7ffefff8, 0x7fff0000), 0xC00000FDu);
    EXPECT_EQ (ks::CrashHandler::exceptionCode (SIGBUS, BUS_ADRERR, 0, 0), 0xC0000006u);
    EXPECT_EQ (ks::CrashHandler::exceptionCode (SIGILL, ILL_PRVOPC, 0, 0), 0xC0000096u);
    EXPECT_EQ (ks::CrashHandler::exceptionCode (SIGILL, ILL_ILLOPC, 0, 0), 0xC000001Du);
    EXPECT_EQ (ks::CrashHandler::exceptionCode (SIGFPE, FPE_FLTDIV, 0, 0), 0xC000008Eu);
    EXPECT_EQ (ks::CrashHandler::exceptionCode (SIGTRAP, 0, 0, 0), 0x80000003u);
    EXPECT_STREQ (ks::CrashHandler::exceptionName (0xC000008E), "EXCEPTION_FLT_DIVIDE_BY_ZERO (arithmetic error)");
    // A code without a name of its own falls back to plain "exception"; 6 is SIGABRT, as in the
    // abort case's log line.
    EXPECT_STREQ (ks::CrashHandler::exceptionName (6), "exception");
    EXPECT_STREQ (ks::CrashHandler::fileNamePart ("/a/b/KsGain.so"), "KsGain.so");
}
