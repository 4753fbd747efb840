// Seeded mutations of real documents through every reader: nothing may crash, whatever is read must be in
// range, and what is read must write back to a document that reads back the same.
#include "documents/DocumentXml.h"
#include "documents/Project.h"
#include "documents/Set.h"

#include "audio/BuiltinPlugins.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ks
{
namespace
{
// Sets the optional parts too, the grid and the take, so that mutations of the written text can
// reach their readers. The take's ranges are in order, do not overlap and end well inside its song
// length.
PlaybackSettings richSettings()
{
    PlaybackSettings s;
    s.file = juce::File ("/music/A song.flac");
    s.loop = true;
    s.loopStart = 4.5;
    s.loopEnd = 12.0;
    s.songStart = 0.25;
    s.grid = std::make_shared<const BeatGrid> (BeatGrid::makeConstant (96.0, 0.25, 8.0, 3));
    s.countInBars = 2;
    s.midSong = 1;
    s.loopRestart = 2;
    s.speed = 0.8;
    s.pitch = 2.0;
    TakeRef take;
    take.file = "A song.take.flac";
    take.rate = 48000.0;
    take.songLength = 960000;
    take.ranges = { { 1000, 50000 }, { 60000, 90000 } };
    take.mode = 2;
    s.take = take;
    return s;
}

// Slot 0 holds a built-in plugin with state, slot 3 one described only by name and format, so both
// shapes of slot appear in the text to be damaged.
juce::String projectSeed()
{
    Project p;
    p.slots[0].hasPlugin = true;
    p.slots[0].description = getBuiltinPluginDescriptions()[1];
    // 16 is the length of the text without its terminating zero.
    p.slots[0].state.append ("some state bytes", 16);
    p.slots[3].hasPlugin = true;
    p.slots[3].description.name = "Elsewhere";
    p.slots[3].description.pluginFormatName = "VST3";
    p.slots[3].bypass = true;
    p.hasInputFirst = true;
    p.inputFirst = 1;
    p.hasPlayback = true;
    p.playback = richSettings();
    return p.toXml()->toString();
}

// Song a appears twice around a nearly default b, so the seed holds both full and sparse entries
// as well as a repeated one.
juce::String setSeed()
{
    Set set;
    set.name = "Gig";
    SetSong a;
    a.settings = richSettings();
    a.length = 200.0;
    a.pauseAfter = 5;
    a.sound = "Crunch";
    SetSong b;
    b.stopAfter = true;
    set.songs = { a, b, a };
    return set.toXml()->toString();
}

// Tokens that damaged or hostile files tend to hold.
const char* const tokens[] = {
    "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "99999999999999999999", "-99999999999999999999", "0", "-1",
    "\"", "'", "<", ">", "/>", "</", "<SLOT index=\"0\">", "<BEATS>", "</BEATS>", "<TAKE file=\"x.flac\">",
    "&amp;", "&#0;", "&bogus;", "<![CDATA[", "<!--", "]]>", "-->", "=", " ", "\xc3\x28", "2147483648", ".", "0.",
};

// Applies one to four random edits to the UTF-8 bytes, not to whole characters, so a result may be
// broken in its encoding as well as its XML. Taking remainders of the mt19937 output, rather than
// using a standard distribution, keeps the sequence the same for a given seed on every standard
// library.
juce::String mutate (const juce::String& seed, std::mt19937& random)
{
    std::string text = seed.toStdString();
    const int edits = 1 + (int) (random() % 4);
    for (int e = 0; e < edits && ! text.empty(); ++e)
    {
        // The loop condition guarantees a non-empty text here; without it, an earlier edit that
        // removed everything would lead to a remainder by zero.
        const auto at = (size_t) (random() % text.size());
        switch (random() % 6)
        {
            case 0: text[at] = (char) (random() % 256); break;
            case 1: text.erase (at, 1 + random() % 16); break;
            case 2: text.insert (at, tokens[random() % std::size (tokens)]); break;
            case 3: text.resize (at); break;
            // Repeats up to 199 of the following bytes in front of themselves, which can double
            // attributes or whole elements.
            case 4: text.insert (at, text.substr (at, random() % 200)); break;
            default:
            {
                // Replace a number in place, where the documents keep them.
                const auto quote = text.find ('"', at);
                // The first ten tokens are the numeric ones, so the range of the remainder depends
                // on their order in the array. The token goes in front of the old digits: after an
                // opening quote, "0.8" with "-1" becomes "-10.8".
                if (quote != std::string::npos)
                    text.insert (quote + 1, tokens[random() % 10]);
                break;
            }
        }
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// A failed ASSERT leaves only this function, not its caller, so fuzz has to ask HasFailure
// afterwards to stop.
void expectInRange (const PlaybackSettings& s)
{
    for (const double v : { s.loopStart, s.loopEnd, s.songStart, s.bpm, s.downbeat, s.position })
        ASSERT_TRUE (std::isfinite (v));
    // Written as two comparisons that must both hold, each range check also fails for NaN.
    ASSERT_TRUE (s.speed >= 0.5 && s.speed <= 1.5);
    ASSERT_TRUE (s.pitch >= -12.5 && s.pitch <= 12.5);
    ASSERT_TRUE (s.click >= 0.0f && s.click <= 1.0f);
    ASSERT_TRUE (s.preRoll >= 0.0f && s.preRoll <= 4.0f);
    ASSERT_TRUE (s.loopPause >= 0.0f && s.loopPause <= 60.0f);
    ASSERT_TRUE (s.countInBars >= 1 && s.countInBars <= 2);
    ASSERT_TRUE (s.midSong >= 0 && s.midSong <= 2);
    ASSERT_TRUE (s.loopRestart >= 0 && s.loopRestart <= 2);
    if (s.grid != nullptr)
    {
        ASSERT_TRUE (s.grid->isUsable());
        ASSERT_TRUE (s.grid->beatsPerBar >= 2 && s.grid->beatsPerBar <= 12);
    }
    if (s.take.has_value())
    {
        ASSERT_TRUE (s.take->file.endsWithIgnoreCase (".flac"));
        // A name equal to its own legal form holds no path separators, so something like
        // "../x.flac" would fail here.
        ASSERT_EQ (juce::File::createLegalFileName (s.take->file), s.take->file);
        ASSERT_FALSE (s.take->ranges.empty());
        ASSERT_TRUE (s.take->mode >= 0 && s.take->mode <= 2);
    }
}

// Parses, reads, checks and writes one document. The flag tells a refused text from an accepted
// one, and is cleared first because fuzz passes the same variable again. The checks here are
// EXPECT, since ASSERT cannot be used in a function that returns a value.
template <typename Document>
juce::String rewrite (const juce::String& text, bool& read)
{
    const auto xml = DocumentXml::parseText (text);
    read = false;
    if (xml == nullptr)
        return {};
    const auto document = Document::fromXml (*xml);
    if (! document.has_value())
        return {};
    read = true;
    // The branch must be chosen at compile time, because the two document types do not share the
    // members used below.
    if constexpr (std::is_same_v<Document, Project>)
    {
        EXPECT_TRUE (! document->hasInputFirst || document->inputFirst >= 0);
        for (const auto v : { document->blend, document->out })
            EXPECT_TRUE (std::isfinite (v));
        // Checked even when the project has no playback section, so the default settings must be
        // in range as well.
        expectInRange (document->playback);
    }
    else
    {
        EXPECT_TRUE (document->pause >= 0 && document->pause <= 60);
        for (const auto& song : document->songs)
        {
            EXPECT_TRUE (song.pauseAfter >= -1 && song.pauseAfter <= 60);
            EXPECT_TRUE (std::isfinite (song.length) && song.length >= 0.0);
            // The seed's full songs have loop switched on, yet a song read from a set must come
            // back with it off.
            EXPECT_FALSE (song.settings.loop);
            EXPECT_TRUE (std::isfinite (song.duration()));
            expectInRange (song.settings);
        }
        EXPECT_TRUE (std::isfinite (document->totalDuration()));
    }
    return document->toXml()->toString();
}

// Each accepted mutation goes through three passes: damaged text to first, first to second, second
// to third. Only second and third must match, so the first rewrite may still settle values.
// Refused texts are skipped.
template <typename Document>
void fuzz (const juce::String& seed, unsigned int seedNumber)
{
    std::mt19937 random (seedNumber);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const auto text = mutate (seed, random);
        bool read = false;
        const auto first = rewrite<Document> (text, read);
        if (! read)
            continue;
        ++accepted;
        // Our own output is always read again, and after one pass it stays what it is.
        const auto second = rewrite<Document> (first, read);
        ASSERT_TRUE (read) << text;
        const auto third = rewrite<Document> (second, read);
        ASSERT_EQ (second, third) << text;
        // Catches range failures recorded inside rewrite, and stops at the first such input so
        // that its text is printed once instead of being buried under later ones.
        if (testing::Test::HasFailure())
        {
            ADD_FAILURE() << "input was:\n" << text;
            return;
        }
    }
    // The mutations must leave enough documents readable to exercise the field readers.
    EXPECT_GT (accepted, 300);
}
} // namespace

// The fixed seed number makes every run try the same inputs, so a failure can be repeated.
TEST (HostileDocuments, ProjectReaderSurvivesMutatedFiles)
{
    fuzz<Project> (projectSeed(), 12);
}

TEST (HostileDocuments, SetReaderSurvivesMutatedFiles)
{
    fuzz<Set> (setSeed(), 34);
}

// Both readers get both kinds of damaged document, and their results are ignored: the check is
// that reading never alters what is on disk.
TEST (HostileDocuments, FileReadersRefuseWhatIsNotTheirKindAndLeaveTheFile)
{
    test::TempFolder temp;
    std::mt19937 random (56);
    const auto file = temp / "damaged.kestrolin";
    for (int i = 0; i < 200; ++i)
    {
        const auto text = mutate (i % 2 == 0 ? projectSeed() : setSeed(), random);
        file.replaceWithText (text);
        // Read back from disk rather than taken from the mutated text, so that anything changed by
        // writing, such as line endings, does not count as a difference.
        const auto before = file.loadFileAsString();
        (void) readProjectFile (file);
        (void) readSetFile (file);
        ASSERT_EQ (file.loadFileAsString(), before);
    }
}
} // namespace ks

namespace ks
{
// A set's name is cut to what the screen shows, in one pass; a sound name or a path longer than any
// project's or any the system takes names nothing. A million characters each.
TEST (HostileDocuments, LongNamesAndPathsInASetAreCutOrRefused)
{
    // One character of two bytes, so a limit counted in bytes would give a different result: the
    // expected 256 characters take 512 bytes.
    const auto letter = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    juce::MemoryOutputStream text;
    for (int i = 0; i < 1000000; ++i)
        text << "\xc3\xa9";
    const auto name = text.toUTF8();
    juce::XmlElement root ("KESTROLINSET");
    root.setAttribute ("name", name);
    auto* song = root.createNewChildElement ("SONG");
    song->setAttribute ("file", "/" + name);
    song->setAttribute ("sound", name);
    // An ordinary song after the oversized one shows that refusing a field clears just that field:
    // both songs remain, and this one keeps its path and sound.
    auto* plain = root.createNewChildElement ("SONG");
    plain->setAttribute ("file", "/music/Song.wav");
    plain->setAttribute ("sound", "Lead");

    test::TempFolder temp;
    const auto file = temp / "long.kestrolinset";
    ASSERT_TRUE (root.writeTo (file));
    const auto set = readSetFile (file);
    ASSERT_TRUE (set.has_value());
    EXPECT_EQ (set->name, juce::String::repeatedString (letter, 256));
    ASSERT_EQ (set->songs.size(), 2u);
    EXPECT_EQ (set->songs[0].settings.file, juce::File());
    EXPECT_TRUE (set->songs[0].sound.isEmpty());
    EXPECT_EQ (set->songs[1].settings.file, juce::File ("/music/Song.wav"));
    EXPECT_EQ (set->songs[1].sound, "Lead");
}
} // namespace ks
