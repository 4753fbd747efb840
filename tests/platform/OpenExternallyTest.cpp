/*
 * Checks how files and URLs are handed to the desktop's opener, without starting a real
 * application. The fixture puts its own xdg-open first in PATH, and that script writes the
 * arguments it received to a file, which the tests wait for and compare. SetUp has to run before
 * anything is opened, and TearDown restores PATH for the tests that follow.
 */
#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/OpenExternally.h"

namespace
{
// A stand-in xdg-open at the front of PATH that records its arguments, one per line.
struct FakeOpener : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("ks-open");
    juce::File record = folder.getChildFile ("args");
    juce::String oldPath = juce::String::fromUTF8 (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");

    void SetUp() override
    {
        folder.createDirectory();
        const auto opener = folder.getChildFile ("xdg-open");
        // The script writes to a temporary name and then renames it, so `record` appears only when
        // complete and a waiting test cannot read half of it.
        opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.getFullPathName()
                                + ".tmp\"\nmv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        opener.setExecutePermission (true);
        // The old PATH stays behind the new folder because the script itself still needs mv.
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::StringArray waitForArguments()
    {
        // The opener runs on its own, so this polls for up to 500 x 10 ms = 5 seconds. If nothing
        // arrives, the result is empty and the caller's comparison fails.
        for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        return juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
    }
};
} // namespace

TEST_F (FakeOpener, HandsTheTargetOverAsOneArgumentWithoutAShell)
{
    // Everything a shell would act on: quotes, substitution, separators, globs.
    const auto target = folder.getChildFile ("it's a \"song\" $(touch pwned); `touch pwned2` & *.wav");
    target.create();
    ASSERT_TRUE (ks::Platform::openFile (target));
    EXPECT_EQ (waitForArguments(), juce::StringArray (target.getFullPathName()));
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned2").exists());
}

TEST_F (FakeOpener, UrlsAndRevealGoThroughTheSameOpener)
{
    ASSERT_TRUE (ks::Platform::openUrl (juce::URL ("mailto:help@example.com?subject=Kestrolin report&body=a;b")));
    EXPECT_EQ (waitForArguments().size(), 1);
    EXPECT_TRUE (waitForArguments()[0].startsWith ("mailto:help@example.com?subject="));
    // Without this, the next wait would return at once with the arguments of the URL.
    record.deleteFile();

    const auto file = folder.getChildFile ("report.txt");
    file.create();
    ASSERT_TRUE (ks::Platform::revealInFileManager (file));
    // Revealing a file opens the folder that holds it, so the file's own name is not passed on.
    EXPECT_EQ (waitForArguments(), juce::StringArray (folder.getFullPathName()));
}

TEST_F (FakeOpener, RefusesTargetsThatAreNeitherAbsolutePathsNorUrls)
{
    for (const char* target : { "", "--help", "-", "relative/file.pdf", "~/file.pdf", "no scheme", "1http://x", ":x" })
        EXPECT_FALSE (ks::Platform::openExternally (target)) << target;
    // Gives an opener started by mistake a moment to leave its record before the check that there
    // is none.
    juce::Thread::sleep (50);
    EXPECT_FALSE (record.exists());
}

TEST_F (FakeOpener, FailsWhenNoOpenerIsInstalled)
{
    setenv ("PATH", "/nonexistent", 1);
    EXPECT_FALSE (ks::Platform::openExternally ("https://example.com/"));
}
