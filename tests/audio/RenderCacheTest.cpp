/*
 * Checks that a render stored on disk is found again with identical samples and levels, and is
 * missed once the speed, the key or the source file differs. Before each fixture test a real WAV
 * is written and loaded, and a synthetic render is derived from its length. The tests then go
 * through store and find, and also handle the entry files directly to damage them or change their
 * age. The last test needs no song, but changes an environment variable of the whole process.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/RenderCache.h"
#include "audio/SongFixtures.h"
#include "support/MessageLoop.h"

#include <cmath>
#include <limits>

namespace
{
// A source song read from a real file, and a "render" of it (any audio of the rendered length will do).
struct RenderCacheTest : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::AudioFormatManager formats;
    std::shared_ptr<const ks::Song> source;

    void SetUp() override
    {
        // Has to come first: the format manager can open nothing until formats are registered, and
        // sourceFrom loads through it.
        formats.registerBasicFormats();
        source = sourceFrom ("Song.wav", 0.3f);
    }

    // Calling this again with the same name rewrites that file, which is how a test gets a changed
    // source. The checks are EXPECT rather than ASSERT because ASSERT needs a function returning
    // void.
    std::shared_ptr<const ks::Song> sourceFrom (const juce::String& name, float level)
    {
        const auto file = folder / name;
        EXPECT_TRUE (ks::test::writeWav (file, ks::test::makeProgramme (2, 48000 * 3, 48000.0, level), 48000.0));
        juce::String error;
        auto song = ks::loadSong (file, formats, 48000.0, error);
        EXPECT_NE (song, nullptr) << error;
        return song;
    }

    // The length follows the speed: 144000 source samples at speed 0.8 give 180000. Each channel
    // has its own frequency, so swapped channels would show up in a comparison.
    static std::shared_ptr<ks::Song> renderOf (const ks::Song& s, double speed)
    {
        const auto n = (int) std::llrint (s.audio.getNumSamples() / speed);
        juce::AudioBuffer<float> audio (s.audio.getNumChannels(), n);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                audio.setSample (c, i, 0.25f * (float) std::sin (i * 0.01 * (c + 1)));
        auto r = ks::makeSong (std::move (audio), s.sampleRate, s.file, s.fileSampleRate);
        // These three values are exact in binary, so a test can compare them with EXPECT_EQ after
        // a trip through the disk.
        r->songStart = 0.75;
        r->loudness = -17.25;
        r->gainDb = -5.75;
        return r;
    }

    // The pattern matches every name, so leftover temporary files are counted along with the
    // entries.
    juce::Array<juce::File> files() const { return (folder / "Cache").findChildFiles (juce::File::findFiles, false, "*"); }
};
} // namespace

TEST_F (RenderCacheTest, AStoredRenderIsFoundForTheSameSourceSpeedAndKeyOnly)
{
    const ks::RenderCache cache (folder / "Cache");
    EXPECT_EQ (cache.find (*source, 0.8, -2.0), nullptr);
    const auto rendered = renderOf (*source, 0.8);
    ASSERT_TRUE (cache.store (*source, *rendered, 0.8, -2.0));
    ASSERT_EQ (files().size(), 1);  // no temporary file left beside it

    const auto found = cache.find (*source, 0.8, -2.0);
    ASSERT_NE (found, nullptr);
    ASSERT_EQ (found->audio.getNumSamples(), rendered->audio.getNumSamples());
    // Samples are compared for exact equality, so a lossy sample format would fail here.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < rendered->audio.getNumSamples(); ++i)
            ASSERT_EQ (found->audio.getSample (c, i), rendered->audio.getSample (c, i));
    EXPECT_EQ (found->file, source->file);
    EXPECT_EQ (found->songStart, 0.75);
    EXPECT_EQ (found->loudness, -17.25);
    EXPECT_EQ (found->gainDb, -5.75);
    EXPECT_EQ (found->rendered, nullptr);
    EXPECT_EQ (found->overview, rendered->overview);

    // Another speed, another key, or the file changed since: not this entry.
    EXPECT_EQ (cache.find (*source, 0.81, -2.0), nullptr);
    EXPECT_EQ (cache.find (*source, 0.8, -1.0), nullptr);
    // Same path, length and format, so the file size stays the same and only the content and the
    // modification time can tell the two apart.
    const auto changed = sourceFrom ("Song.wav", 0.2f);
    // Both versions are written moments apart; a time five seconds ahead makes sure that the stamp
    // differs however coarse the file system's clock is.
    ASSERT_TRUE (source->file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));
    EXPECT_EQ (cache.find (*changed, 0.8, -2.0), nullptr);
}

TEST_F (RenderCacheTest, ADamagedEntryIsAMissAndIsRemoved)
{
    const ks::RenderCache cache (folder / "Cache");
    const auto rendered = renderOf (*source, 0.5);
    // The path depends on source, speed and key alone, so it can be worked out before anything is
    // stored and used for every case.
    const auto entry = cache.entryFor (*source, 0.5, 3.0);
    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The edits at bytes 1, 8 and 20 are tied to the layout of the entry's header, and must move
    // with it if that layout changes.
    const Case cases[] = {
        { "cut short", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 100); } },
        { "header only", [] (juce::MemoryBlock& b) { b.setSize (60); } },
        { "empty", [] (juce::MemoryBlock& b) { b.setSize (0); } },
        { "another magic", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[1] = 'X'; } },
        { "another version", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[8] = 9; } },
        { "another identity", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[20] ^= 0x20; } },
        { "a longer file", [] (juce::MemoryBlock& b) { b.append ("tail", 4); } },
        { "a sample that is no number", [nan] (juce::MemoryBlock& b) {
             // Overwrites four of the last eight bytes. The size and the header stay intact, so
             // only a look at the values themselves can reveal this damage.
             std::memcpy (static_cast<char*> (b.getData()) + b.getSize() - 8, &nan, sizeof nan); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each round needs a new entry, because the lookup at the end of the previous round
        // removed the file.
        ASSERT_TRUE (cache.store (*source, *rendered, 0.5, 3.0));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (entry.loadFileAsData (bytes));
        c.damage (bytes);
        ASSERT_TRUE (entry.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (cache.find (*source, 0.5, 3.0), nullptr);
        EXPECT_FALSE (entry.exists());
    }
    // Written again, it is found again.
    ASSERT_TRUE (cache.store (*source, *rendered, 0.5, 3.0));
    EXPECT_NE (cache.find (*source, 0.5, 3.0), nullptr);
}

TEST_F (RenderCacheTest, TheFolderStaysWithinItsLimitTheEntriesUsedLongestAgoGoFirst)
{
    const auto rendered = renderOf (*source, 1.25);
    // A separate folder, used only to measure the size of one entry, so that the limit below does
    // not depend on the file layout.
    const ks::RenderCache probe (folder / "Probe");
    ASSERT_TRUE (probe.store (*source, *rendered, 1.25, 0.0));
    const auto entryBytes = probe.entryFor (*source, 1.25, 0.0).getSize();

    // Room for three entries.
    const ks::RenderCache cache (folder / "Cache", 3 * entryBytes + entryBytes / 2);
    const double keys[] = { 1.0, 2.0, 3.0, 4.0 };
    // Stamps are set by hand, one minute apart and hours in the past, so the order of use doesn't
    // depend on how fast the entries are written.
    auto age = juce::Time::getCurrentTime() - juce::RelativeTime::hours (4);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (cache.store (*source, *rendered, 1.25, keys[i]));
        ASSERT_TRUE (cache.entryFor (*source, 1.25, keys[i]).setLastModificationTime (age + juce::RelativeTime::minutes (i)));
    }
    // The oldest is used again, so the second oldest is the one to go.
    ASSERT_NE (cache.find (*source, 1.25, keys[0]), nullptr);
    // A write that never ended, long ago.
    const auto stale = (folder / "Cache").getChildFile ("0123.tmp-abc");
    ASSERT_TRUE (stale.replaceWithText ("half"));
    // Dated back like the entries, so that it counts as abandoned and not as a write still under
    // way.
    ASSERT_TRUE (stale.setLastModificationTime (age));

    // A fourth entry would bring the folder to 4 entry sizes against a limit of 3.5, so one has to
    // go. The lookup above renewed keys[0], which leaves keys[1] as the oldest.
    ASSERT_TRUE (cache.store (*source, *rendered, 1.25, keys[3]));
    EXPECT_NE (cache.find (*source, 1.25, keys[0]), nullptr);
    EXPECT_EQ (cache.find (*source, 1.25, keys[1]), nullptr);
    EXPECT_NE (cache.find (*source, 1.25, keys[2]), nullptr);
    EXPECT_NE (cache.find (*source, 1.25, keys[3]), nullptr);
    // The count covers temporary files too, so three means that both keys[1] and the stale file
    // are gone.
    EXPECT_EQ (files().size(), 3);
    EXPECT_FALSE (stale.exists());
}

TEST (RenderCacheFolder, TheUsersCacheFolderOrDotCache)
{
    // Kept for the end of the test, since the variable is shared by the whole process.
    const auto before = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    ::setenv ("XDG_CACHE_HOME", "/somewhere/cache", 1);
    EXPECT_EQ (ks::RenderCache::defaultFolder(), juce::File ("/somewhere/cache/Kestrolin"));
    ::setenv ("XDG_CACHE_HOME", "relative/cache", 1);
    // The XDG rules require an absolute path; a relative one is ignored and the folder in the home
    // directory is used.
    EXPECT_EQ (ks::RenderCache::defaultFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Kestrolin"));
    ::unsetenv ("XDG_CACHE_HOME");
    EXPECT_EQ (ks::RenderCache::defaultFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Kestrolin"));
    // An empty string here means the variable was unset or empty, and it is then left unset.
    if (before.isNotEmpty())
        ::setenv ("XDG_CACHE_HOME", before.toRawUTF8(), 1);
}
