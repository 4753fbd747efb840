// The checked write that replaces a file only once the whole new one is written, and the test of whether a
// file lies inside a folder, on real files and links in a temporary folder.

#include "platform/Folders.h"
#include "platform/SafeFile.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks
{
namespace
{
bool write (const juce::File& target, const juce::String& text)
{
    return Platform::writeFileSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

int leftovers (const juce::File& folder) { return folder.findChildFiles (juce::File::findFiles, true, "*.part").size(); }

TEST (SafeFile, ReplacesOnlyAWholeNewFile)
{
    test::TempFolder temp;
    const auto target = temp / "doc.xml";

    EXPECT_TRUE (write (target, "first"));
    EXPECT_TRUE (write (target, "second, longer"));
    EXPECT_EQ (target.loadFileAsString(), "second, longer");
    EXPECT_TRUE (write (target, ""));
    EXPECT_EQ (target.getSize(), 0);

    // Refused, changing nothing: a missing parent folder, a regular file where the folder should be, a
    // folder (empty or not) in place of the target, no name at all.
    (temp / "file").replaceWithText ("plain");
    (temp / "full.xml").createDirectory();
    (temp / "full.xml/inside").replaceWithText ("keep");
    (temp / "empty.xml").createDirectory();
    for (const auto& bad : { temp / "missing/doc.xml", temp / "file/doc.xml", temp / "full.xml", temp / "empty.xml", juce::File() })
        EXPECT_FALSE (write (bad, "new")) << bad.getFullPathName();
    EXPECT_EQ ((temp / "file").loadFileAsString(), "plain");
    EXPECT_EQ ((temp / "full.xml/inside").loadFileAsString(), "keep");
    EXPECT_TRUE ((temp / "empty.xml").isDirectory());
    EXPECT_EQ (leftovers (temp.get()), 0);

    // A link to the target is replaced by the new file, not written through.
    (temp / "real.xml").replaceWithText ("real");
    ASSERT_TRUE ((temp / "real.xml").createSymbolicLink (temp / "link.xml", true));
    EXPECT_TRUE (write (temp / "link.xml", "new"));
    EXPECT_EQ ((temp / "real.xml").loadFileAsString(), "real");
    EXPECT_EQ ((temp / "link.xml").loadFileAsString(), "new");
}

TEST (SafeFile, XmlInTheFrameworksTextForm)
{
    test::TempFolder temp;
    juce::XmlElement root ("ROOT");
    root.setAttribute ("a", 6.0);
    root.setAttribute ("b", "text");
    ASSERT_TRUE (Platform::writeXmlFileSafely (root, temp / "r.xml"));
    EXPECT_EQ ((temp / "r.xml").loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ROOT a=\"6.0\" b=\"text\"/>\r\n");
}

TEST (SafeFile, AWriteCutShortByTheFileSizeLimitKeepsTheOldFile)
{
    test::TempFolder temp;
    const auto target = temp / "doc.xml";
    const auto old = juce::String ("old contents");
    ASSERT_TRUE (write (target, old));
    const auto longer = juce::String::repeatedString ("new contents ", 40);

    struct Case { rlim_t maxBytes; bool ignoreSignal; };
    for (const auto& c : { Case { 100, true }, Case { 0, true }, Case { 0, false } })
    {
        const auto pid = ::fork();
        if (pid == 0)
        {
            if (c.ignoreSignal)
                std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { c.maxBytes, c.maxBytes };
            ::setrlimit (RLIMIT_FSIZE, &limit);
            ::_exit (write (target, longer) ? 1 : 0);
        }
        int status = 0;
        ::waitpid (pid, &status, 0);
        if (c.ignoreSignal)
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "limit " << c.maxBytes;
        else
            EXPECT_TRUE (WIFSIGNALED (status)) << status;
        EXPECT_EQ (target.loadFileAsString(), old);
    }
    // A write that reported failure cleans up after itself.
    EXPECT_LE (leftovers (temp.get()), 1);
}

TEST (SafeFile, OnlyRegularFilesCountAsFiles)
{
    test::TempFolder temp;
    const auto plain = temp / "song.wav";
    ASSERT_TRUE (plain.replaceWithText ("x"));
    const auto fifo = temp / "pipe.kestrolin";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = temp / "link.wav";
    ASSERT_TRUE (plain.createSymbolicLink (link, true));

    const struct { juce::File file; bool regular; } cases[] = {
        { plain, true }, { link, true }, { fifo, false }, { temp.get(), false },
        { temp / "missing.wav", false }, { juce::File(), false }, { juce::File ("/dev/null"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Platform::isRegularFile (c.file), c.regular) << c.file.getFullPathName();
    // The framework's own test holds for the FIFO, which is why documents' paths go through ours.
    EXPECT_TRUE (fifo.existsAsFile());
}

TEST (Folders, LiesInsideResolvesDotsAndLinks)
{
    test::TempFolder temp;
    const auto folder = temp / "presets";
    (folder.getChildFile ("a/b")).createDirectory();
    (temp / "outside").createDirectory();
    ASSERT_TRUE ((temp / "outside").createSymbolicLink (folder.getChildFile ("linked"), true));
    ASSERT_TRUE (folder.createSymbolicLink (temp / "alias", true));

    struct Case { juce::File file; bool inside; };
    const Case cases[] = {
        { folder.getChildFile ("x.tvpreset"), true },           // need not exist
        { folder.getChildFile ("a/b/x.tvpreset"), true },       // at any depth
        { folder.getChildFile ("a/../x.tvpreset"), true },
        { folder.getChildFile ("../x.tvpreset"), false },
        { folder.getChildFile ("a/../../x.tvpreset"), false },
        { folder.getChildFile ("linked/x.tvpreset"), false },   // a linked folder leads outside
        { (temp / "alias").getChildFile ("x.tvpreset"), true }, // the folder reached through a link
        { folder.getChildFile ("missing/x.tvpreset"), false },  // no folder to resolve
        { folder, false },
        { temp / "presets-other/x.tvpreset", false },           // a name that merely starts alike
        { juce::File ("/x.tvpreset"), false },
        { juce::File(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Platform::liesInside (c.file, folder), c.inside) << c.file.getFullPathName();
    EXPECT_FALSE (Platform::liesInside (folder.getChildFile ("x"), juce::File()));
    EXPECT_FALSE (Platform::liesInside (folder.getChildFile ("x"), temp / "missing"));
    (temp / "presets-other").createDirectory();
    EXPECT_FALSE (Platform::liesInside (temp / "presets-other/x.tvpreset", folder));
}
} // namespace
} // namespace ks

// A pipe, a device or a folder is never read or written as a file: opening a pipe waits for a peer for good.
TEST (SafeFile, OnlyRegularFilesAreReadOrWritten)
{
    ks::test::TempFolder folder;
    const auto plain = folder / "plain";
    plain.replaceWithText ("12345");
    const auto pipe = folder / "pipe";
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder / "zero";
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));

    ASSERT_TRUE (ks::Platform::readRegularFile (plain, 5).has_value());
    EXPECT_EQ (ks::Platform::readRegularFile (plain, 5)->toString(), "12345");
    EXPECT_FALSE (ks::Platform::readRegularFile (plain, 4).has_value());
    EXPECT_EQ (ks::Platform::readRegularFile (plain, 4, true)->toString(), "1234");
    juce::int64 size = 0;
    EXPECT_EQ (ks::Platform::readRegularFileTail (plain, 2, size)->toString(), "45");
    EXPECT_EQ (size, 5);
    // Files of many chunks, read whole, cut at the limit or refused past it.
    juce::MemoryBlock large (3 * 65536 + 7);
    juce::Random (3).fillBitsRandomly (large.getData(), large.getSize());
    const auto big = folder / "big";
    ASSERT_TRUE (big.replaceWithData (large.getData(), large.getSize()));
    EXPECT_EQ (ks::Platform::readRegularFile (big, 1 << 20), std::optional<juce::MemoryBlock> (large));
    EXPECT_EQ (ks::Platform::readRegularFile (big, large.getSize()), std::optional<juce::MemoryBlock> (large));
    EXPECT_FALSE (ks::Platform::readRegularFile (big, large.getSize() - 1).has_value());
    EXPECT_EQ (ks::Platform::readRegularFile (big, 70000, true), std::optional<juce::MemoryBlock> (juce::MemoryBlock (large.getData(), 70000)));
    EXPECT_EQ (ks::Platform::readRegularFileTail (big, 100000, size),
               std::optional<juce::MemoryBlock> (juce::MemoryBlock (static_cast<const char*> (large.getData()) + large.getSize() - 100000, 100000)));
    EXPECT_EQ (size, (juce::int64) large.getSize());

    for (const auto& other : { pipe, zero, folder.get(), folder / "missing" })
    {
        EXPECT_FALSE (ks::Platform::readRegularFile (other, 100, true).has_value()) << other.getFullPathName();
        EXPECT_FALSE (ks::Platform::readRegularFileTail (other, 100, size).has_value()) << other.getFullPathName();
    }

    // A pipe or a link where a file is written is replaced by a fresh regular file; a folder stays.
    const auto linkTarget = folder / "target";
    linkTarget.replaceWithText ("kept");
    const auto link = folder / "link";
    ASSERT_TRUE (linkTarget.createSymbolicLink (link, true));
    for (const auto& target : { pipe, link, zero, folder / "new" })
    {
        const int fd = ks::Platform::openRegularFileForWriting (target, true);
        ASSERT_GE (fd, 0) << target.getFullPathName();
        EXPECT_EQ (::write (fd, "x", 1), 1);
        ::close (fd);
        EXPECT_TRUE (ks::Platform::isRegularFile (target) && ! target.isSymbolicLink()) << target.getFullPathName();
    }
    EXPECT_EQ (linkTarget.loadFileAsString(), "kept");
    EXPECT_LT (ks::Platform::openRegularFileForWriting (folder.get(), true), 0);
}
