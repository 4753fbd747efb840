/*
 * Tests the updater without its dialogs: parsing a version reply, comparing versions, sending the
 * request, choosing the download folder, verifying a package, and unpacking it to start its
 * installer. Replies are JSON text, given straight to the parser or served by a local server.
 * Archives come from the JUCE builder or, where names and sizes must be odd, from a writer that
 * sets the fields itself. ScopedEnv redirects the updater to another endpoint, version or folder
 * for one scope. The archive tests put each package in a folder of its own, then look at the
 * returned result, at the files around it and, where a script could run, at a marker which that
 * script writes.
 */
#include "app/Updater.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <sys/stat.h>

using ks::Updater::compareVersions;
using ks::Updater::parseVersionInfo;

namespace
{
const juce::String site = "http://127.0.0.1:" + juce::String (KS_TEST_UPDATE_PORT);

// The length of a SHA-256 digest in hex. With 'g' the length is right but the characters are not
// hex digits.
juce::String hexDigits (char c) { return juce::String::repeatedString (juce::String::charToString (c), 64); }

// The first three values go through JSON::toString, so quotes and line breaks are escaped and
// reach the parser as part of the value. The size is pasted in as it stands, which lets a case
// pass a quoted number, an array or a number out of range. The doubled backslashes in the notes
// leave JSON escapes for the parser to decode.
juce::String reply (const juce::String& version, const juce::String& url, const juce::String& sha, const juce::String& size)
{
    return "{\"version\": " + juce::JSON::toString (version) + ", \"url\": " + juce::JSON::toString (url)
         + ", \"sha256\": " + juce::JSON::toString (sha) + ", \"size\": " + size + ", \"notes_en\": \"\\u2022 Faster\\nMore\"}";
}

// Sets an environment variable for the scope of a test.
struct ScopedEnv
{
    // Only the pointer to the name is kept, so it has to outlive the object; the tests pass
    // literals.
    ScopedEnv (const char* n, const juce::String& value) : name (n)
    {
        // The old value is copied before setenv, which may replace the storage getenv returned.
        // The flag had tells a variable that was set but empty from one that was not set at all.
        if (const char* old = std::getenv (n))
            previous = juce::String (old), had = true;
        ::setenv (n, value.toRawUTF8(), 1);
    }
    // Runs also when a failed ASSERT leaves the test early, so no later test inherits the value.
    ~ScopedEnv()
    {
        if (had)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    juce::String previous;
    bool had = false;
};

// The callback only queues entries. Their streams are read in writeToStream, while the builder is
// still alive.
juce::MemoryBlock zipOf (const std::function<void (juce::ZipFile::Builder&)>& add)
{
    juce::ZipFile::Builder builder;
    add (builder);
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

void addText (juce::ZipFile::Builder& builder, const juce::String& path, const juce::String& text)
{
    // The stream keeps its own copy, because the text may be gone by the time the builder reads
    // it. The builder owns the stream from here on.
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, path,
                      juce::Time::getCurrentTime());
}

// An archive written byte by byte, so that names, modes and sizes can say what a damaged or hostile one
// says. Entries are stored, or deflated when asked.
struct RawEntry
{
    // A std::string carries its length, so a name can hold a NUL byte or broken UTF-8 unchanged.
    std::string name;
    std::string data;
    juce::int64 declared = -1; // the size the directory gives; -1: the data's
    // Goes into the directory record only; the record in front of the data has no field for it.
    juce::uint32 attributes = 0;
    bool deflate = false;
};

// Writes each entry's record and data to out and the matching directory record to a second stream.
// That stream is appended after the last entry, followed by a closing record with the entry count
// and the directory's size and position. JUCE's writeInt and writeShort are little-endian, as the
// ZIP format requires.
juce::MemoryBlock rawZip (const std::vector<RawEntry>& entries)
{
    juce::MemoryOutputStream out, directory;
    for (const auto& e : entries)
    {
        juce::MemoryBlock body;
        if (e.deflate)
        {
            juce::MemoryOutputStream packed;
            {
                // The compressor flushes its last bytes when it is destroyed, so this inner scope
                // must end before packed is read.
                juce::GZIPCompressorOutputStream z (packed, 1, juce::GZIPCompressorOutputStream::windowBitsRaw);
                z.write (e.data.data(), e.data.size());
            }
            body = packed.getMemoryBlock();
        }
        else
            body.append (e.data.data(), e.data.size());
        // May differ from the real size on purpose: 64 MiB of zeros can claim to be 1000 bytes.
        // Any negative value means the true size.
        const auto declared = (juce::uint32) (e.declared < 0 ? (juce::int64) e.data.size() : e.declared);
        // Taken before the record is written, as the directory has to point at the record's first
        // byte.
        const auto offset = (juce::uint32) out.getPosition();
        out.writeInt (0x04034b50);
        out.writeShort (20); out.writeShort (0); out.writeShort (e.deflate ? 8 : 0);
        out.writeShort (0); out.writeShort (0x21); out.writeInt (0);
        // The packed size is the real one, while the unpacked size is whatever the entry declares.
        // The directory record repeats both.
        out.writeInt ((int) body.getSize()); out.writeInt ((int) declared);
        out.writeShort ((short) e.name.size()); out.writeShort (0);
        out.write (e.name.data(), e.name.size());
        out.write (body.getData(), body.getSize());

        directory.writeInt (0x02014b50);
        directory.writeShort (0x031e); directory.writeShort (20); directory.writeShort (0); directory.writeShort (e.deflate ? 8 : 0);
        directory.writeShort (0); directory.writeShort (0x21); directory.writeInt (0);
        directory.writeInt ((int) body.getSize()); directory.writeInt ((int) declared);
        directory.writeShort ((short) e.name.size()); directory.writeShort (0); directory.writeShort (0);
        directory.writeShort (0); directory.writeShort (0); directory.writeInt ((int) e.attributes); directory.writeInt ((int) offset);
        directory.write (e.name.data(), e.name.size());
    }
    // The directory starts where the entries end, so the position is read before it is appended.
    const auto directoryOffset = (juce::uint32) out.getPosition();
    out.write (directory.getData(), directory.getDataSize());
    out.writeInt (0x06054b50);
    out.writeShort (0); out.writeShort (0);
    out.writeShort ((short) entries.size()); out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize()); out.writeInt ((int) directoryOffset); out.writeShort (0);
    return out.getMemoryBlock();
}

// Digest and size come from the package itself, so verification passes until a test changes one of
// them or the file.
ks::UpdateInfo infoFor (const juce::MemoryBlock& package, const juce::String& version = "2.0.0")
{
    ks::UpdateInfo info;
    info.version = version;
    info.url = site + "/files/package.zip";
    juce::TemporaryFile temp;
    temp.getFile().replaceWithData (package.getData(), package.getSize());
    info.sha256 = ks::Updater::sha256OfFile (temp.getFile());
    info.size = (juce::int64) package.getSize();
    return info;
}
} // namespace

TEST (Updater, RepliesAreValidatedAsAWhole)
{
    const auto good = hexDigits ('a');
    struct Case { juce::String body; bool valid; };
    // Limits come in pairs: size 1 passes and 0 fails, a digest of 64 digits passes while 63 and
    // 65 fail, a version of 32 characters passes and one of 33 fails. 9223372036854775808 is 2^63,
    // one more than a signed 64-bit size can hold. The last case shows that an unknown member with
    // moderate nesting does no harm to an otherwise good reply.
    const Case cases[] = {
        { reply ("1.2.0", site + "/d/k.zip", hexDigits ('A'), "1"), true },   // upper-case digest, size 1
        { reply ("1.2.0", site + "/d/k.zip", good, "\"4096\""), true },       // a numeric string as size
        { reply ("1.2/3:4", site + "/d/k.zip", good, "10"), true },
        { reply ("1.2.0", site + "/d/k.zip", good, "0"), false },
        { reply ("1.2.0", "https://elsewhere.example/k.zip", good, "10"), false },
        { reply ("1.2.0", site + "evil.example/k.zip", good, "10"), false },   // the prefix ends in "/"
        { reply ("1.2.0", site + "/d/k.zip", good.dropLastCharacters (1), "10"), false },
        { reply ("1.2.0", site + "/d/k.zip", good + "a", "10"), false },
        { reply ("1.2.0", site + "/d/k.zip", hexDigits ('g'), "10"), false },
        { reply ("beta", site + "/d/k.zip", good, "10"), false },
        { reply ("1.2\n3", site + "/d/k.zip", good, "10"), false },            // would forge a log line
        { reply ("1;rm", site + "/d/k.zip", good, "10"), false },
        { reply (juce::String::repeatedString ("1", 33), site + "/d/k.zip", good, "10"), false },
        { reply (juce::String::repeatedString ("1", 32), site + "/d/k.zip", good, "10"), true },
        { "[1, 2]", false },
        { "", false },
        { "not json", false },
        { juce::String::repeatedString ("[", 100000), false },               // no stack overflow
        // Strings in single quotes hide a double quote from a guard that counts only double-quoted ones.
        { "{\"version\": ['\"', " + juce::String::repeatedString ("[", 100000), false },
        { "{'version': '1.2.0', 'url': '" + site + "/d/k.zip', 'sha256': '" + good + "', 'size': 10}", false },
        { reply ("1.2.0", site + "/d/k.zip", good, "10") + " x", false },      // text after the object
        { reply ("1.2.0", site + "/d/k.zip", good, "[" + juce::String::repeatedString ("[1],", 20000) + "1]"), false },
        { reply ("1.2.0", site + "/d/k.zip", good, "9223372036854775808"), false },
        { reply ("1.2.0", site + "/d/k.zip", good, "99999999999999999999999"), false },
        { reply ("1.2.0", site + "/d/k.zip", good, "1e999"), false },
        { reply ("1.2.0", site + "/d/k.zip", good, "\"99999999999999999999\""), false },
        { "{\"extra\": [[[[{\"a\": [1, 2.5e3, true, null, \"\\ud83c\\udfb8\"]}]]]], \"version\": \"1.2.0\", \"url\": \""
              + site + "/d/k.zip\", \"sha256\": \"" + good + "\", \"size\": 3, \"notes_en\": \"\\u2022 Faster\\nMore\"}", true },
    };
    for (const auto& c : cases)
    {
        const auto info = parseVersionInfo (c.body);
        // Some bodies run to 100,000 characters and more, so a failure prints just the start.
        EXPECT_EQ (info.has_value(), c.valid) << c.body.substring (0, 120);
        if (info)
        {
            // The first case sends its digest in capitals, so the parser has to turn it into lower
            // case.
            EXPECT_TRUE (info->sha256.containsOnly ("0123456789abcdef"));
            EXPECT_EQ (info->notes, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 Faster\nMore")));
        }
    }
}

TEST (Updater, VersionsCompareByNumbers)
{
    // The result must be exactly -1, 0 or 1, not merely have the right sign.
    struct Case { const char* a; const char* b; int expected; };
    // Parts compare as numbers, so 1.10 beats 1.9, and a missing part counts as zero, so 1.2
    // equals 1.2.0. A leading v, spaces and a suffix such as -beta make no difference. 99999999999
    // does not fit in 32 bits and must still come out greater than 1.
    const Case cases[] = {
        { "1.2", "1.2.0", 0 }, { "1.10", "1.9", 1 }, { "v1.2.0", "1.2.0", 0 }, { "1.2.0-beta", "1.2.0", 0 },
        { "1.1.1", "1.2", -1 }, { "0.9", "1.0", -1 }, { " 2", "1.99.99", 1 }, { "99999999999", "1", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;

    // One or more leading v's go, in either case, but the empty part between two dots stays, so
    // the 2 keeps its third place.
    EXPECT_EQ (ks::Updater::versionNumbers ("Vv1..2"), juce::StringArray ({ "1", "", "2" }));
    EXPECT_TRUE (ks::Updater::versionNumbers ("  ").isEmpty());
    // A slash or colon from the version becomes a dash, so the name stays one file name and never
    // turns into a path.
    EXPECT_EQ (ks::Updater::packageName ("1.2/3:4"), "Kestrolin-v1.2-3-4-Linux.zip");
}

TEST (Updater, RequestCarriesAgentAndQuery)
{
    ks::test::LocalHttpServer server (KS_TEST_UPDATE_PORT);
    ASSERT_TRUE (server.isListening());
    server.setReply ("/shop/api/version.php", ks::test::LocalHttpServer::text (reply ("1.2.0", site + "/d/k.zip", hexDigits ('b'), "5")));
    server.setReply ("/other", ks::test::LocalHttpServer::text (reply ("1.3.0", site + "/d/k.zip", hexDigits ('b'), "5")));
    server.setReply ("/missing", ks::test::LocalHttpServer::text (reply ("1.3.0", site + "/d/k.zip", hexDigits ('b'), "5"), 404));
    server.setReply ("/empty", ks::test::LocalHttpServer::text (""));

    {
        ScopedEnv version ("KESTROLIN_VERSION_OVERRIDE", "0.9");
        // run() does its work on the calling thread and returns the result, so no message loop is
        // needed here.
        const auto info = ks::Updater::Request().run();
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->version, "1.2.0");
        const auto seen = server.requests().getLast();
        // The default endpoint has no query of its own, so the parameters begin with a question
        // mark.
        EXPECT_EQ (seen.target, "/shop/api/version.php?p=kestrolin&os=linux");
        EXPECT_EQ (seen.headers["user-agent"], "Kestrolin/0.9 (linux)");
    }
    {
        ScopedEnv endpoint ("KESTROLIN_UPDATE_URL", site + "/other?x=1");
        const auto info = ks::Updater::Request().run();
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->version, "1.3.0");
        // This endpoint already has a query, so the parameters are joined to it with an ampersand.
        EXPECT_EQ (server.requests().getLast().target, "/other?x=1&p=kestrolin&os=linux");
    }
    // The first path sends a perfectly valid body with status 404, so only the status can be the
    // reason for the refusal. The second has nothing to parse.
    for (const auto* path : { "/missing", "/empty" })
    {
        ScopedEnv endpoint ("KESTROLIN_UPDATE_URL", site + path);
        EXPECT_FALSE (ks::Updater::Request().run().has_value()) << path;
    }
}

TEST (Updater, AHostileReplyFromTheServerIsRefused)
{
    ks::test::LocalHttpServer server (KS_TEST_UPDATE_PORT);
    ASSERT_TRUE (server.isListening());
    // A std::string, because the cases below insert raw bytes that need not be valid text.
    const auto good = reply ("1.2.0", site + "/d/k.zip", hexDigits ('c'), "5").toStdString();
    // Appends the bytes by length, so a NUL or broken UTF-8 reaches the updater as written.
    const auto bytes = [] (const std::string& body) {
        ks::test::LocalHttpServer::Reply r;
        r.body.append (body.data(), body.size());
        return r;
    };
    // A deep single-quoted nesting crashed the check thread in the framework's JSON parser.
    const auto deep = std::string ("{\"version\": ['\"', ").append (200000, '[');
    // Index 14 lies between the 1 and the first dot of 1.2.0: the text up to and including the
    // version's opening quote takes indices 0 to 12, and the 1 is at 13.
    const std::pair<const char*, std::string> cases[] = {
        { "/deep", deep },
        { "/deep-objects", [] { std::string s = "{\"a\": "; for (int i = 0; i < 100000; ++i) s += "{'x':"; return s; }() },
        { "/lone-byte", std::string (good).insert (14, "\xac") },    // inside the version text
        { "/nul", std::string (good).insert (14, std::string (1, '\0')) },
        { "/overlong", std::string (good).insert (14, "\xc0\xae") },
        { "/surrogate", std::string (good).insert (14, "\xed\xa0\x80") },
    };
    for (const auto& [path, body] : cases)
    {
        server.setReply (path, bytes (body));
        ScopedEnv endpoint ("KESTROLIN_UPDATE_URL", site + path);
        EXPECT_FALSE (ks::Updater::Request().run().has_value()) << path;
    }
    // The same reply with nothing inserted is accepted, so the refusals above come from the added
    // bytes and not from the rest of the text.
    server.setReply ("/good", bytes (good));
    ScopedEnv endpoint ("KESTROLIN_UPDATE_URL", site + "/good");
    EXPECT_TRUE (ks::Updater::Request().run().has_value());
}

TEST (Updater, CheckThreadStopsWhenItsOwnerGoes)
{
    ks::test::LocalHttpServer server (KS_TEST_UPDATE_PORT);
    auto stalled = ks::test::LocalHttpServer::text ("{}");
    stalled.stallMs = 60000;
    server.setReply ("/shop/api/version.php", stalled);

    // Declared outside the block below, because the callback refers to it and must not outlive it.
    std::atomic<int> results { 0 };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        ks::UpdateCheck check;
        // The callback may run or not when the check is cancelled. If it does, it has to come
        // without a result.
        EXPECT_TRUE (check.start ([&] (std::optional<ks::UpdateInfo> r) { EXPECT_FALSE (r.has_value()); ++results; }));
        EXPECT_FALSE (check.start ({})); // one at a time
        // Waits for the request to arrive, so that the destructor at the end of this block meets a
        // check stuck on the server.
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return server.requests().size() == 1; }));
    }
    // Cancelled, not waited out: far below the server's stall and the 8 s connection time-out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 6000.0);
    // Zero or one: a cancelled check may stay silent but must not report twice.
    EXPECT_LE (results.load(), 1);
}

TEST (Updater, DownloadFolderAndVerification)
{
    ks::test::TempFolder home;
    (home / "Desktop").createDirectory();
    (home / "Fetched").createDirectory();
    (home / ".config").createDirectory();
    // Both variables point into the temporary folder, so the settings of the machine running the
    // test cannot decide the outcome.
    ScopedEnv h ("HOME", home.get().getFullPathName());
    ScopedEnv c ("XDG_CONFIG_HOME", (home / ".config").getFullPathName());
    ScopedEnv d ("KESTROLIN_DOWNLOAD_DIR", "");

    ks::UpdateInfo info;
    info.version = "1.2/3";
    EXPECT_EQ (ks::Updater::downloadTarget (info), home / "Desktop/Kestrolin-v1.2-3-Linux.zip"); // no ~/Downloads
    (home / ".config/user-dirs.dirs").replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    // The $HOME inside the file is replaced by the value of the environment variable.
    EXPECT_EQ (ks::Updater::downloadFolder(), home / "Fetched");
    {
        ScopedEnv missing ("KESTROLIN_DOWNLOAD_DIR", (home / "nowhere").getFullPathName());
        // An override naming a missing folder is neither created nor used. The answer is then
        // Desktop, even though the user-dirs file still names Fetched.
        EXPECT_EQ (ks::Updater::downloadFolder(), home / "Desktop");
        EXPECT_FALSE ((home / "nowhere").exists());
    }

    const auto package = zipOf ([] (auto& b) { addText (b, "Kestrolin-Setup.sh", "#!/bin/sh\n"); });
    info = infoFor (package);
    const auto file = home / "p.zip";
    file.replaceWithData (package.getData(), package.getSize());
    EXPECT_TRUE (ks::Updater::verifyDownload (file, info));
    // Each copy changes one field only, so the digest and the size must each be enough for a
    // refusal: first another digest with the right size, then the right digest with a size one too
    // large.
    auto other = info;
    other.sha256 = hexDigits ('0');
    EXPECT_FALSE (ks::Updater::verifyDownload (file, other));
    other = info;
    other.size += 1;
    EXPECT_FALSE (ks::Updater::verifyDownload (file, other));
    // A missing file, and below it a folder in place of a file, simply fail verification.
    EXPECT_FALSE (ks::Updater::verifyDownload (home / "none.zip", info));
    EXPECT_FALSE (ks::Updater::verifyDownload (home.get(), info));
}

TEST (Updater, OnlyAnInstallerThisExtractionWroteStarts)
{
    ks::test::TempFolder folder;
    const auto marker = folder / "started";
    // Writes its own path and its argument count, which the good case compares later on.
    const auto script = "#!/bin/sh\necho \"$0 $#\" > '" + marker.getFullPathName() + "'\n";

    struct Case
    {
        const char* what;
        std::function<void (juce::ZipFile::Builder&)> add;
        bool starts;
    };
    // The link has to exist on disk, since the builder's addFile takes its entry from a real file.
    // Its target lies outside the folders that the packages are unpacked into.
    const auto linkTarget = folder / "outside-target";
    linkTarget.replaceWithText ("x");
    const auto link = folder / "link";
    ASSERT_TRUE (linkTarget.createSymbolicLink (link, true));

    // The good case keeps its installer in a subfolder, so the search goes below the top level.
    // The last case has the right name in lower case, which does not count as an installer.
    const Case cases[] = {
        { "good", [&] (auto& b) { addText (b, "readme.txt", "hi"); addText (b, "bin/Kestrolin-Setup.sh", script); }, true },
        { "parent path", [&] (auto& b) { addText (b, "../x", "x"); addText (b, "Kestrolin-Setup.sh", script); }, false },
        { "absolute path", [&] (auto& b) { addText (b, (folder / "absolute").getFullPathName(), "x"); addText (b, "Kestrolin-Setup.sh", script); }, false },
        { "link entry", [&] (auto& b) { b.addFile (link, 0, "Kestrolin-Setup.sh"); }, false },
        { "no installer", [&] (auto& b) { addText (b, "kestrolin-setup.sh", script); }, false },
    };

    for (const auto& c : cases)
    {
        marker.deleteFile();
        // One folder per case, so that each extraction meets the same starting state and the -2
        // below holds for all.
        const auto downloads = folder / juce::String (c.what).replaceCharacter (' ', '-');
        downloads.createDirectory();
        // An installer left from an earlier try where the extraction would go is never started.
        (downloads.getChildFile ("Kestrolin-v2-Linux")).createDirectory();
        (downloads.getChildFile ("Kestrolin-v2-Linux/Kestrolin-Setup-old.sh")).replaceWithText (script);
        ::chmod ((downloads.getChildFile ("Kestrolin-v2-Linux/Kestrolin-Setup-old.sh")).getFullPathName().toRawUTF8(), 0755);

        const auto package = downloads.getChildFile ("Kestrolin-v2-Linux.zip");
        const auto data = zipOf (c.add);
        package.replaceWithData (data.getData(), data.getSize());

        const auto result = ks::Updater::unpackAndStartInstaller (package);
        // The plain name is taken by the leftover folder, so unpacking must choose a fresh one
        // instead of mixing its files with the old. The folder is reported for refused packages
        // too.
        EXPECT_EQ (result.folder, downloads.getChildFile ("Kestrolin-v2-Linux-2")) << c.what;
        EXPECT_EQ (result.started, c.starts) << c.what;
        EXPECT_FALSE ((folder / "x").exists()) << c.what;
        EXPECT_FALSE ((folder / "absolute").exists()) << c.what;

        if (c.starts)
        {
            ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return marker.loadFileAsString().isNotEmpty(); }));
            // The script ran from its full path inside the new folder and was given no arguments.
            EXPECT_EQ (marker.loadFileAsString().trim(), result.folder.getChildFile ("bin/Kestrolin-Setup.sh").getFullPathName() + " 0");
            struct stat info {};
            ASSERT_EQ (::stat (result.folder.getFullPathName().toRawUTF8(), &info), 0);
            // Only the owner may read, write or enter the folder. The mask leaves out the file
            // type bits.
            EXPECT_EQ (info.st_mode & 0777, 0700u);
        }
        else
        {
            // There is no event to wait for, so a script started by mistake gets 200 ms to write
            // its marker.
            ks::test::runMessageLoopFor (200);
            EXPECT_FALSE (marker.exists()) << c.what;
        }
    }
}

// A mutated or hostile archive writes nothing outside its fresh folder, follows and makes no link, stops at
// its bounds, and starts no installer. An entry name that was not UTF-8 was walked past its end.
TEST (Updater, AHostileArchiveIsRefusedAndNothingStarts)
{
    ks::test::TempFolder folder;
    const auto marker = folder / "started";
    const std::string script = "#!/bin/sh\necho started > '" + marker.getFullPathName().toStdString() + "'\n";
    const RawEntry installer { "Kestrolin-Setup.sh", script };
    // Unix file modes in the upper half of the attributes, one for a symbolic link and one for a
    // plain file.
    const juce::uint32 link = 0xa1ff0000u, regular = 0x81a40000u;
    const auto outside = folder / "outside";
    outside.createDirectory();

    std::vector<RawEntry> many;
    // The closing record counts entries in 16 bits, so 65,535 is the most that rawZip can state.
    for (int i = 0; i < 65535; ++i)
        many.push_back ({ ("f" + juce::String (i)).toStdString(), "" });

    struct Case
    {
        const char* what;
        std::vector<RawEntry> entries;
        bool starts = false;
        int cut = 0; // bytes taken off the end
    };
    // Many cases carry a sound installer beside the odd entry, so started == false means that the
    // whole package was turned down. The name with a NUL is given its length, 18 + 1 + 4 = 23,
    // because a plain literal would end at the NUL. The overlong slash is split into two literals,
    // as the b would otherwise be read as part of the hex escape.
    const std::vector<Case> cases {
        { "good", { { "doc/readme.txt", "hi" }, installer }, true },
        { "lone continuation byte", { { "a\xac/b", "x" }, installer } },
        { "cut sequence at the end", { { "a\xc3", "x" }, installer } },
        { "overlong slash", { { "a\xc0\xaf" "b", "x" }, installer } },
        { "NUL in a name", { { std::string ("Kestrolin-Setup.sh\0.txt", 23), script } } },
        { "parent path", { { "a/../../outside/x", "x" }, installer } },
        { "absolute path", { { (outside.getFullPathName() + "/x").toStdString(), "x" }, installer } },
        { "backslashes", { { "..\\outside\\x", "x" }, installer } },
        { "link entry", { { "Kestrolin-Setup.sh", "/bin/sh", -1, link } } },
        { "link to a folder", { { "bin", outside.getFullPathName().toStdString(), -1, link }, { "bin/Kestrolin-Setup.sh", script } } },
        { "duplicate names", { { "Kestrolin-Setup.sh", "#!/bin/sh\n" }, installer } },
        { "a file then a folder of its name", { { "bin", "x" }, { "bin/Kestrolin-Setup.sh", script } } },
        { "a folder then a file of its name", { { "bin/", "" }, { "bin", script } } },
        { "65,535 entries", many },
        { "a gigabyte announced", { { "big", "x", juce::int64 (1) << 30 }, installer } },
        { "a bomb that says it is small", { { "big", std::string (64 << 20, '\0'), 1000, regular, true }, installer } },
        { "an entry cut short", { { "short", "abc", 1000 }, installer } },
        { "truncated archive", { { "doc/readme.txt", std::string (4000, 'r') }, installer }, false, 60 },
        { "an empty name part", { { "a//b", "x" }, installer } },
        { "a dot part", { { "./Kestrolin-Setup.sh", script } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        marker.deleteFile();
        // Each space or comma becomes a dash, so "65,535 entries" gets the folder 65-535-entries.
        const auto downloads = folder / juce::String (c.what).replaceCharacters (" ,", "--");
        downloads.createDirectory();
        const auto package = downloads.getChildFile ("Kestrolin-v2-Linux.zip");
        const auto data = rawZip (c.entries);
        // For the truncated archive 60 bytes go: the closing record of 22 and the last 38 of the
        // installer's directory record.
        ASSERT_TRUE (package.replaceWithData (data.getData(), data.getSize() - (size_t) c.cut));

        const auto result = ks::Updater::unpackAndStartInstaller (package);
        EXPECT_EQ (result.started, c.starts);
        // The case folders lie beside this one, so it stays empty unless an entry found its way
        // out of its own.
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // No link is ever made in the unpacked folder.
        for (const auto& f : result.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            EXPECT_FALSE (f.isSymbolicLink()) << f.getFullPathName();
        if (c.starts)
            ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return marker.existsAsFile(); }));
        else
        {
            // Gives a script started by mistake time to show itself.
            ks::test::runMessageLoopFor (100);
            EXPECT_FALSE (marker.exists());
        }
    }
}

// Seeded mutations of a good archive's bytes: whatever the damage, nothing lands outside the fresh folder
// and no link is made.
TEST (Updater, MutatedArchivesStayInTheirFolder)
{
    ks::test::TempFolder folder;
    // Offers the mutations a stored file, a folder entry, a deflated file and a name close to an
    // installer's.
    const auto seed = rawZip ({ { "doc/readme.txt", "hello" }, { "bin/", "" }, { "bin/tool", std::string (300, 't'), -1, 0, true },
                                { "Kestrolin-Setup.txt", "not an installer" } });
    // The output of mt19937 is fixed by the standard and reduced here with plain remainders, so
    // the same 300 archives are made on each run and a failing index can be repeated.
    std::mt19937 random (5);
    const std::string names[] = { "../", "/", "\\", "\xac", "\xc3", std::string (1, '\0'), "..", "//" };
    for (int i = 0; i < 300; ++i)
    {
        std::string bytes (static_cast<const char*> (seed.getData()), seed.getSize());
        // The limit is drawn again on each pass. There is at least one edit; a second follows with
        // a chance of 3/4, a third then with 1/2, a fourth with 1/4, and a fifth is impossible.
        for (int e = 0; e < 1 + (int) (random() % 4); ++e)
        {
            const auto at = (size_t) (random() % bytes.size());
            // About one edit in three inserts a piece of a path or a broken character. That moves
            // the bytes behind it, so stored sizes and offsets no longer fit, while an overwrite
            // keeps the length.
            if (random() % 3 == 0)
                bytes.insert (at, names[random() % std::size (names)]);
            else
                bytes[at] = (char) (random() % 256);
        }
        const auto downloads = folder / juce::String (i);
        downloads.createDirectory();
        const auto package = downloads.getChildFile ("Kestrolin-v2-Linux.zip");
        ASSERT_TRUE (package.replaceWithData (bytes.data(), bytes.size()));
        const auto result = ks::Updater::unpackAndStartInstaller (package);
        // The nearest name in the seed ends in .txt, so nothing in it counts as an installer.
        EXPECT_FALSE (result.started);
        // Looks at one level only: beside the package there may be the new folder and nothing
        // else.
        for (const auto& f : downloads.findChildFiles (juce::File::findFilesAndDirectories, false))
            EXPECT_TRUE (f == package || f == result.folder) << f.getFullPathName();
        for (const auto& f : result.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            EXPECT_FALSE (f.isSymbolicLink()) << f.getFullPathName();
        // The folders of the single runs are directories, so a plain file at this level could only
        // come from an entry that climbed two levels up.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}
