/*
 * Exercises the storage of a take in two halves: the audio in a FLAC file, and its position,
 * ranges, song length and mode in a record that travels as an XML element. The TakeFile tests
 * build a snapshot from a generated sine, write it with ks::writeTakeFile, derive the matching
 * record with refFor and read both back with ks::readTakeFile, then bend the file, the record or
 * the session values and expect no take. The TakeElement tests cover the record alone, to and from
 * XML. Writes that are interrupted or run out of room happen in a forked child, so the parent can
 * inspect what is left on disk.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/Take.h"
#include "audio/TakeFile.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Channel c plays hz * (c + 1), so a stereo buffer at 440 Hz holds 440 Hz on the left and 880 Hz
// on the right. Swapped or duplicated channels therefore show up in a sample comparison.
juce::AudioBuffer<float> sine (int channels, int length, double rate, double hz, float level = 0.5f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, level * (float) std::sin (2.0 * pi * hz * (c + 1) * i / rate));
    return b;
}

// Marks the whole audio as one range in song positions, so 30000 samples at offset 5000 give {
// 5000, 35000 }. Tests that need gaps overwrite the ranges afterwards. The range length is taken
// from s.audio, because the parameter has already been moved from by then.
ks::Take::Snapshot snapshotOf (juce::AudioBuffer<float> audio, int64_t offset, int64_t songLength)
{
    ks::Take::Snapshot s;
    s.audio = std::move (audio);
    s.offset = offset;
    s.songLength = songLength;
    s.ranges = { { offset, offset + s.audio.getNumSamples() } };
    s.mode = 2;
    return s;
}

// ks::makeTakeInfo leaves the path empty, and ks::readTakeFile refuses a record without one, so
// the path is filled in here.
ks::TakeRef refFor (const ks::Take::Snapshot& s, double rate, const juce::File& file)
{
    auto ref = ks::makeTakeInfo (s, rate, file.getFileName());
    ref.path = file.getFullPathName();
    return ref;
}

// Ownership of the stream passes to the format, and the true flag makes it delete the stream if
// the data is not FLAC. The result is null in that case, which callers must check before using it.
std::unique_ptr<juce::AudioFormatReader> openFlac (const juce::File& f)
{
    juce::FlacAudioFormat flac;
    return std::unique_ptr<juce::AudioFormatReader> (flac.createReaderFor (f.createInputStream().release(), true));
}

// Runs fn in a child process whose files may not grow beyond limit bytes; returns the child's exit code,
// or 128 + the signal that ended it. With killAtLimit the limit ends the child as a power cut would.
int inChildWithFileLimit (rlim_t limit, bool killAtLimit, const std::function<bool()>& fn)
{
    const auto pid = fork();
    if (pid == 0)
    {
        // Growing a file past the limit raises SIGXFSZ. The default action kills the process in
        // the middle of the write; when the signal is ignored, the write call fails instead and fn
        // carries on to handle the error, as it would on a full disk.
        std::signal (SIGXFSZ, killAtLimit ? SIG_DFL : SIG_IGN);
        // A forked child inherits the signal mask. Were SIGXFSZ blocked there, it would stay
        // pending and the child would not die at the limit, so it is unblocked explicitly.
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGXFSZ);
        sigprocmask (SIG_UNBLOCK, &set, nullptr);
        rlimit r { limit, limit };
        setrlimit (RLIMIT_FSIZE, &r);
        // _exit ends the child without running destructors or exit handlers copied from the test
        // process, and keeps it from returning into the rest of the test.
        _exit (fn() ? 0 : 1);
    }
    int status = 0;
    waitpid (pid, &status, 0);
    return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
}

// A file that cannot be loaded gives an empty block, so comparing the result with saved bytes also
// fails when the file has gone.
juce::MemoryBlock contentsOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}
} // namespace

//==============================================================================
TEST (TakeFile, RoundTripsAt24BitsWithPositionsAndMode)
{
    ks::test::TempFolder temp;
    const auto file = temp / "song.take.flac";
    auto snap = snapshotOf (sine (2, 30000, 48000.0, 440.0), 5000, 200000);
    // Two ranges with a gap, both inside the 5000 to 35000 the audio covers. Only the audio is
    // handed to the writer, so the ranges that come back can only have come through the record.
    snap.ranges = { { 5000, 12000 }, { 20000, 35000 } };

    ASSERT_TRUE (ks::writeTakeFile (file, snap.audio, 48000.0));
    // The audio is written under a .part name first; once the write has succeeded that name must
    // be gone.
    EXPECT_FALSE ((temp / "song.take.flac.part").exists());

    auto reader = openFlac (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 30000);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // Closes the file before ks::readTakeFile opens it.
    reader.reset();

    const auto back = ks::readTakeFile (refFor (snap, 48000.0, file), 48000.0, 200000);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->offset, 5000);
    EXPECT_EQ (back->songLength, 200000);
    EXPECT_EQ (back->mode, 2);
    EXPECT_EQ (back->ranges, snap.ranges);
    ASSERT_EQ (back->audio.getNumChannels(), 2);
    ASSERT_EQ (back->audio.getNumSamples(), 30000);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 30000; ++i)
            worst = std::max (worst, std::abs (back->audio.getSample (c, i) - snap.audio.getSample (c, i)));
    // One 24-bit step is 1 / 2^23, so the bound is one and a half steps. A 16-bit step is 256
    // times larger and rounding to it could be off by 128 of these steps, which would fail here.
    EXPECT_LT (worst, 1.5f / 8388608.0f);  // 24-bit quantisation, not 16

    // Mode 0 stays off; a mono take stays mono.
    auto mono = snapshotOf (sine (1, 4096, 48000.0, 100.0), 0, 10000);
    mono.mode = 0;
    ASSERT_TRUE (ks::writeTakeFile (file, mono, 48000.0));
    const auto monoBack = ks::readTakeFile (refFor (mono, 48000.0, file), 48000.0, 10000);
    ASSERT_TRUE (monoBack.has_value());
    EXPECT_EQ (monoBack->mode, 0);
    EXPECT_EQ (monoBack->audio.getNumChannels(), 1);
    EXPECT_EQ (monoBack->audio.getNumSamples(), 4096);
}

// The callback handed to ks::readTakeFile is asked repeatedly during the read, and its first yes
// makes the result empty. Counting the asks shows both that the read is divided up and that
// nothing is asked after the yes.
TEST (TakeFile, AStopAskedBetweenBlocksEndsTheReadWithNothing)
{
    ks::test::TempFolder temp;
    const auto file = temp / "song.take.flac";
    const auto snap = snapshotOf (sine (2, 300000, 48000.0, 440.0), 0, 300000);
    ASSERT_TRUE (ks::writeTakeFile (file, snap.audio, 48000.0));

    // The ask that answers yes; 0 never does, and the whole take is read.
    for (const int stopAt : { 0, 1, 3 })
    {
        // The count is raised before the comparison, so the first ask is number 1. With stopAt 3
        // the answers are no, no, yes; with 0 no ask can match.
        int asks = 0;
        const auto back = ks::readTakeFile (refFor (snap, 48000.0, file), 48000.0, 300000, [&] { return ++asks == stopAt; });
        EXPECT_EQ (back.has_value(), stopAt == 0) << stopAt;
        if (stopAt == 0)
        {
            // The full read must ask more than three times, otherwise the stop at 3 would not fall
            // inside the read.
            EXPECT_GT (asks, 3);
            ASSERT_TRUE (back.has_value());
            EXPECT_EQ (back->audio.getNumSamples(), 300000);
            // The last sample of the second channel proves that the final block arrived too, not
            // just that the buffer has the right size.
            EXPECT_NEAR (back->audio.getSample (1, 299999), snap.audio.getSample (1, 299999), 1e-6f);
        }
        else
            EXPECT_EQ (asks, stopAt);
    }
    // Giving up a read must leave the take on disk.
    EXPECT_TRUE (file.existsAsFile());
}

TEST (TakeFile, TakeRecordedAt44100IsReadBackFor48000)
{
    ks::test::TempFolder temp;
    const auto file = temp / "t.take.flac";
    const double from = 44100.0, to = 48000.0;
    const int64_t song = 441000;  // 10 s
    auto snap = snapshotOf (sine (1, 44100, from, 500.0), 88200, song);
    // Each position is scaled by 48000 / 44100: 88200 becomes 96000, 110250 becomes 120000 and
    // 132300 becomes 144000. 120000 is chosen because it does not divide evenly, giving 130612.24,
    // which must round to 130612.
    snap.ranges = { { 88200, 110250 }, { 120000, 132300 } };
    ASSERT_TRUE (ks::writeTakeFile (file, snap.audio, from));

    const auto back = ks::readTakeFile (refFor (snap, from, file), to, 480000);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->songLength, 480000);
    EXPECT_EQ (back->offset, 96000);
    const std::vector<std::pair<int64_t, int64_t>> ranges { { 96000, 120000 }, { std::llrint (120000 * to / from), 144000 } };
    EXPECT_EQ (back->ranges, ranges);
    ASSERT_EQ (back->audio.getNumSamples(), 48000);

    // Still a 500 Hz sine, now at the new rate, and at the same times: the interpolator adds no delay.
    float worst = 0.0f;
    for (int i = 10; i < 47900; ++i)  // past the first few, which the interpolator sees after silence
    {
        // The sine started at the take's first sample, so time counts from there and the offset
        // plays no part.
        const auto expected = 0.5f * (float) std::sin (2.0 * pi * 500.0 * ((double) i / to));
        worst = std::max (worst, std::abs (back->audio.getSample (0, i) - expected));
    }
    // Tight enough to catch a shift: at 500 Hz and level 0.5 the signal moves by up to about 0.033
    // from one sample to the next, so a delay of a single sample would miss the bound by a factor
    // of thirty.
    EXPECT_LT (worst, 1.0e-3f);
}

TEST (TakeFile, SongLengthMustMatchWithinTolerance)
{
    ks::test::TempFolder temp;
    const auto file = temp / "t.take.flac";
    const auto snap = snapshotOf (sine (1, 8192, 48000.0, 300.0), 1000, 300000);
    ASSERT_TRUE (ks::writeTakeFile (file, snap.audio, 48000.0));
    const auto ref = refFor (snap, 48000.0, file);

    struct Case { int64_t songLength; bool accepted; };
    // The song may differ from the recorded 300000 by up to 64 samples either way. The cases sit
    // on both edges, 300064 and 299936 accepted, 300065 and 299935 refused.
    for (const auto& c : { Case { 300000, true }, Case { 300064, true }, Case { 299936, true },
                           Case { 300065, false }, Case { 299935, false }, Case { 600000, false } })
        EXPECT_EQ (ks::readTakeFile (ref, 48000.0, c.songLength).has_value(), c.accepted) << c.songLength;
}

TEST (TakeFile, MissingForeignAndMisshapenFilesGiveNoTake)
{
    ks::test::TempFolder temp;
    const auto snap = snapshotOf (sine (2, 4000, 48000.0, 300.0), 0, 48000);

    // A WAV under the take's name.
    const auto wavFile = temp / "wav.take.flac";
    {
        // Rate, channel count and length all agree with the record, so only the format can cause
        // the refusal. The inner scope destroys the writer, which completes the file before it is
        // read.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (wavFile.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (snap.audio, 0, 4000);
    }
    // Three channels.
    const auto wide = temp / "wide.take.flac";
    {
        // A valid FLAC with the right rate and length, leaving the channel count as the one thing
        // that does not fit.
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> w (
            flac.createWriterFor (wide.createOutputStream().release(), 48000.0, 3, 24, {}, 1));
        ASSERT_NE (w, nullptr);
        juce::AudioBuffer<float> three (3, 4000);
        three.clear();
        w->writeFromAudioSampleBuffer (three, 0, 4000);
    }
    // Text.
    const auto text = temp / "text.take.flac";
    text.replaceWithText ("not a take");
    const auto good = temp / "good.take.flac";
    ASSERT_TRUE (ks::writeTakeFile (good, snap.audio, 48000.0));

    // The last two entries are a path where nothing exists and the folder itself.
    for (const auto& f : { wavFile, wide, text, temp / "missing.take.flac", temp.get() })
        EXPECT_FALSE (ks::readTakeFile (refFor (snap, 48000.0, f), 48000.0, 48000).has_value()) << f.getFileName();

    // The record itself must be whole.
    auto ref = refFor (snap, 48000.0, good);
    // The intact record is accepted first, so each refusal below can be put down to the single
    // value that was changed.
    ASSERT_TRUE (ks::readTakeFile (ref, 48000.0, 48000).has_value());
    EXPECT_FALSE (ks::readTakeFile (ref, 0.0, 48000).has_value());
    auto noPath = ref; noPath.path = {};
    auto noRanges = ref; noRanges.ranges.clear();
    auto noRate = ref; noRate.rate = 0.0;
    // The song ends at 48000, so a range from 60000 to 70000 leaves nothing inside it.
    auto rangesOutside = ref; rangesOutside.ranges = { { 60000, 70000 } };
    for (const auto& r : { noPath, noRanges, noRate, rangesOutside })
        EXPECT_FALSE (ks::readTakeFile (r, 48000.0, 48000).has_value());
}

// A damaged or foreign file may claim any length in its header; it is refused before its audio is read.
TEST (TakeFile, FileLongerThanItsTakeIsRefusedBeforeReading)
{
    ks::test::TempFolder temp;
    const int64_t song = 100000;
    auto snap = snapshotOf (sine (1, 20000, 48000.0, 200.0), 30000, song);
    const auto ref = refFor (snap, 48000.0, temp / "t.take.flac");

    // Room in the song from the offset, plus the tolerance: 70000 + 64.
    for (const auto& [length, accepted] : { std::pair { 70064, true }, std::pair { 70065, false } })
    {
        // The record stays the same while the file behind it changes length. It is the room left
        // in the song that sets the limit, not the 20000 samples the snapshot had.
        ASSERT_TRUE (ks::writeTakeFile (temp / "t.take.flac", sine (1, length, 48000.0, 200.0), 48000.0));
        const auto back = ks::readTakeFile (ref, 48000.0, song);
        EXPECT_EQ (back.has_value(), accepted) << length;
        if (back)
        {
            EXPECT_EQ (back->audio.getNumSamples(), 70000);  // cut at the song's end
        }
    }

    // Headers claiming more than the take can hold, up to what the framework's reader can report (it keeps
    // 32 bits): each is refused without its audio being allocated or decoded.
    ASSERT_TRUE (ks::writeTakeFile (temp / "t.take.flac", snap.audio, 48000.0));
    // Each round patches a fresh copy of these bytes, so one claim never builds on another.
    juce::MemoryBlock original;
    ASSERT_TRUE ((temp / "t.take.flac").loadFileAsData (original));
    // The byte positions patched below count from the start of the file, so they hold only if the
    // stream marker comes first.
    ASSERT_EQ (juce::String (static_cast<const char*> (original.getData()), 4), "fLaC");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ks::test::TempFolder logs;
    ks::Log::open (logs.get());
    for (const uint64_t claimed : { (uint64_t) 70065, (uint64_t) 2147483647 + 1, (uint64_t) 0xfffffff0 })
    {
        // STREAMINFO's 36-bit sample count: the low nibble of byte 21 and bytes 22 to 25.
        auto data = original;
        auto* bytes = static_cast<uint8_t*> (data.getData());
        // The high nibble belongs to another header field and must survive. All three claims are
        // below 2^32, so the low nibble becomes zero.
        bytes[21] = (uint8_t) ((bytes[21] & 0xf0) | ((claimed >> 32) & 0x0f));
        // Big-endian, highest byte first: 70065 is 0x000111b1 and is stored as 00 01 11 b1.
        for (int i = 0; i < 4; ++i)
            bytes[22 + i] = (uint8_t) (claimed >> (24 - 8 * i));
        ASSERT_TRUE ((temp / "t.take.flac").replaceWithData (data.getData(), data.getSize()));
        // The framework's reader must open the patched file and report the claim; otherwise the
        // refusal below could come from an unreadable header rather than from the length.
        ASSERT_EQ (openFlac (temp / "t.take.flac")->lengthInSamples, (juce::int64) claimed);

        EXPECT_FALSE (ks::readTakeFile (ref, 48000.0, song).has_value()) << claimed;
        // 70065 is too long only for this take. With the enlarged record it would no longer exceed
        // the limit, so that part runs just for claims beyond the int range.
        if (claimed <= INT_MAX)
            continue;
        auto huge = ref;
        huge.songLength = (int64_t) 1 << 40;  // a record that would allow it still stops at the int range
        // The same huge length is passed as the song's, so the two agree and the song length
        // tolerance cannot be the reason for refusing.
        EXPECT_FALSE (ks::readTakeFile (huge, 48000.0, huge.songLength).has_value()) << claimed;
    }
    ks::Log::close();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 60000.0);  // sanity only: it did not hang
    const auto logText = (logs / "Kestrolin.log").loadFileAsString();
    // 70064 is the limit of the plain record, 100000 - 30000 + 64. The second message comes from
    // the enlarged record, where only the int range is left to exceed.
    EXPECT_TRUE (logText.contains ("Take file " + ref.path + " not read: it holds 2147483648 samples, more than its take's 70064"));
    EXPECT_TRUE (logText.contains ("not read: it holds 4294967280 samples, more than a take can have"));
}

//==============================================================================
TEST (TakeFile, WritingReplacesAnOldTakeOnlyWithACompleteFile)
{
    ks::test::TempFolder temp;
    const auto file = temp / "song.take.flac";
    const auto part = temp / "song.take.flac.part";
    const auto oldTake = sine (2, 48000, 48000.0, 220.0, 0.3f);
    ASSERT_TRUE (ks::writeTakeFile (file, oldTake, 48000.0));
    // The checks below compare whole files byte for byte, which relies on the same audio being
    // encoded to the same bytes each time.
    const auto oldBytes = contentsOf (file);

    // Over an existing file, and into a folder that does not exist yet.
    ASSERT_TRUE (ks::writeTakeFile (file, sine (2, 24000, 48000.0, 330.0), 48000.0));
    // Shows that different audio really changes the file, without which the later equalities would
    // prove little.
    EXPECT_NE (contentsOf (file), oldBytes);
    ASSERT_TRUE (ks::writeTakeFile (temp.get().getChildFile ("new/x.take.flac"), oldTake, 48000.0));
    // Puts the old take back, so that oldBytes describes the file again for the failing writes
    // that follow.
    ASSERT_TRUE (ks::writeTakeFile (file, oldTake, 48000.0));
    EXPECT_EQ (contentsOf (file), oldBytes);

    // Nothing to write.
    EXPECT_FALSE (ks::writeTakeFile (file, juce::AudioBuffer<float>(), 48000.0));
    EXPECT_FALSE (ks::writeTakeFile (file, oldTake, 0.0));
    EXPECT_EQ (contentsOf (file), oldBytes);

    // The exact size of the encoded old take. Writing the same audio again needs just this many
    // bytes, which lets the limits further down fall one byte short or fit exactly.
    const auto size = (rlim_t) file.getSize();
    const auto bigger = sine (2, 96000, 48000.0, 440.0, 0.6f);

    // A write cut off (the process dies at its first write) leaves only the part file.
    EXPECT_EQ (inChildWithFileLimit (0, true, [&] { return ks::writeTakeFile (file, bigger, 48000.0); }),
               128 + SIGXFSZ);
    EXPECT_EQ (contentsOf (file), oldBytes);
    // The limit of 0 stops the first byte, not the creation of the file, so the part file is
    // there. The child was killed and could not remove it.
    EXPECT_TRUE (part.existsAsFile());
    // A stale part file does not get in the way of the next write.
    ASSERT_TRUE (ks::writeTakeFile (file, oldTake, 48000.0));
    EXPECT_FALSE (part.exists());

    // The disk fills up with the very last bytes: the write fails and the old take stays.
    EXPECT_EQ (inChildWithFileLimit (size - 1, false, [&] { return ks::writeTakeFile (file, oldTake, 48000.0); }), 1);
    EXPECT_EQ (contentsOf (file), oldBytes);
    // Unlike the killed child, a writer that sees its write fail lives on and cleans up its part
    // file.
    EXPECT_FALSE (part.exists());
    // With one byte more the same write succeeds, so the failure above was due to the missing last
    // byte alone.
    EXPECT_EQ (inChildWithFileLimit (size, false, [&] { return ks::writeTakeFile (file, oldTake, 48000.0); }), 0);
}

//==============================================================================
TEST (TakeElement, WritesAttributesInOrderAndReadsBack)
{
    ks::TakeRef ref;
    ref.file = "My song.take.flac";
    ref.path = "/somewhere/My song.take.flac";
    ref.rate = 44100.0;
    ref.offset = 2048;
    // Larger than 32 bits can hold, so a conversion through int anywhere on the way would show.
    ref.songLength = 10000000000;
    ref.ranges = { { 2048, 8192 }, { 20480, 22528 } };
    ref.mode = 2;

    juce::XmlElement playback ("PLAYBACK");
    ks::writeTakeElement (playback, ref);
    auto* take = playback.getChildByName ("TAKE");
    ASSERT_NE (take, nullptr);
    const juce::StringArray order { "file", "rate", "songLength", "offset", "mode" };
    // Exactly five attributes: the path is not stored, and the ranges are the element's text, as
    // start and end pairs in one flat list.
    ASSERT_EQ (take->getNumAttributes(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (take->getAttributeName (i), order[i]);
    EXPECT_EQ (take->getStringAttribute ("songLength"), "10000000000");
    EXPECT_EQ (take->getAllSubText(), "2048 8192 20480 22528");

    // Goes through printed and parsed text rather than the element in memory, so the formatting of
    // the numbers is covered as well.
    const auto back = ks::readTakeElement (*juce::parseXML (playback.toString()));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->file, ref.file);
    // The element holds only a file name. Whoever reads the record has to set the path before
    // ks::readTakeFile will accept it.
    EXPECT_TRUE (back->path.isEmpty());
    EXPECT_EQ (back->rate, 44100.0);
    EXPECT_EQ (back->offset, 2048);
    EXPECT_EQ (back->songLength, 10000000000);
    EXPECT_EQ (back->ranges, ref.ranges);
    EXPECT_EQ (back->mode, 2);

    // Records that are not whole write nothing.
    const std::vector<std::function<void (ks::TakeRef&)>> breaks {
        [] (ks::TakeRef& r) { r.file = {}; }, [] (ks::TakeRef& r) { r.rate = 0.0; },
        [] (ks::TakeRef& r) { r.songLength = 0; }, [] (ks::TakeRef& r) { r.ranges.clear(); }
    };
    for (const auto& breakIt : breaks)
    {
        auto broken = ref;
        breakIt (broken);
        juce::XmlElement e ("PLAYBACK");
        ks::writeTakeElement (e, broken);
        EXPECT_EQ (e.getNumChildElements(), 0);
    }
}

TEST (TakeElement, ReadingAcceptsOnlyAWholeRecordNamingAFlacBeside)
{
    struct Case
    {
        const char* xml;
        bool accepted;
        // Compared only for accepted rows; refused rows leave it empty and the mode at 0.
        std::vector<std::pair<int64_t, int64_t>> ranges;
        int mode;
    };
    // In the first row 0 96000 is kept, the reversed pair 96000 48000 is dropped and the unpaired
    // 120000 is ignored; a record whose pairs all drop out, such as 10 0 7, is refused. Mode is
    // clamped to 0 to 2, so 7 becomes 2 and -3 becomes 0, and it is 0 when absent, as in the last
    // row. Offset may be absent too, or equal the song length but not exceed it. With two TAKE
    // elements the first one counts.
    const std::vector<Case> cases {
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="480000" offset="0" mode="2">0 96000 96000 48000 120000</TAKE></P>)",
          true, { { 0, 96000 } }, 2 },
        { R"(<P><TAKE file="a.TAKE.FLAC" rate="48000" songLength="480000" offset="0" mode="7">0 10 20 30</TAKE></P>)",
          true, { { 0, 10 }, { 20, 30 } }, 2 },
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="480000" mode="-3">5 6</TAKE></P>)", true, { { 5, 6 } }, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="480000" mode="1">5 6</TAKE><TAKE file="b.wav"/></P>)",
          true, { { 5, 6 } }, 1 },
        { R"(<P><TAKE file="sub/a.take.flac" rate="48000" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="../a.take.flac" rate="48000" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="/tmp/a.take.flac" rate="48000" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a:b.take.flac" rate="48000" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.wav" rate="48000" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="48000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="480000">10 0 7</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE rate="48000" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><OTHER/></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="inf" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="nan" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        // Integers and rates no take can have: refused, never clamped or overflowed.
        { R"(<P><TAKE file="a.take.flac" rate="1e-300" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="999" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="768001" songLength="480000">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="9223372036854775807">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="480000" offset="-9223372036854775808">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="480000" offset="480001">0 10</TAKE></P>)", false, {}, 0 },
        { R"(<P><TAKE file="a.take.flac" rate="48000" songLength="480000" offset="480000">0 10</TAKE></P>)", true, { { 0, 10 } }, 0 },
    };
    for (const auto& c : cases)
    {
        const auto xml = juce::parseXML (c.xml);
        // Catches a row that is not well-formed XML, which would otherwise pass for a refusal.
        ASSERT_NE (xml, nullptr) << c.xml;
        const auto take = ks::readTakeElement (*xml);
        ASSERT_EQ (take.has_value(), c.accepted) << c.xml;
        if (take)
        {
            EXPECT_EQ (take->ranges, c.ranges) << c.xml;
            EXPECT_EQ (take->mode, c.mode) << c.xml;
        }
    }

    // A name of more than 128 characters is one the legal-name rule would shorten.
    const auto longName = juce::String::repeatedString ("x", 130) + ".take.flac";
    juce::XmlElement p ("P");
    auto* t = p.createNewChildElement ("TAKE");
    t->setAttribute ("file", longName);
    t->setAttribute ("rate", 48000.0);
    t->setAttribute ("songLength", "1000");
    t->addTextElement ("0 10");
    EXPECT_FALSE (ks::readTakeElement (p).has_value());
}

TEST (TakeElement, LongRangeListsAreReadInOnePassAndTooLongOnesRefused)
{
    // Range i runs from 10i to 10i + 5, so neighbours never touch or overlap and the count that
    // comes back must equal the count put in.
    const auto element = [] (int ranges)
    {
        std::string text;
        for (int i = 0; i < ranges; ++i)
            text += std::to_string (i * 10) + " " + std::to_string (i * 10 + 5) + " ";
        juce::XmlElement p ("P");
        auto* t = p.createNewChildElement ("TAKE");
        t->setAttribute ("file", "a.take.flac");
        t->setAttribute ("rate", 48000.0);
        // Far above the last range end, 655365 with 65537 ranges, so the positions cannot be why
        // the longer list is refused.
        t->setAttribute ("songLength", "100000000");
        t->addTextElement (juce::String (text).trimEnd());
        return p;
    };
    // 80,000 ranges took seconds when each token was searched for from the start of the text.
    const auto most = ks::readTakeElement (element (1 << 16));
    ASSERT_TRUE (most.has_value());
    EXPECT_EQ (most->ranges.size(), (size_t) 1 << 16);
    // One range over the limit of 65536 refuses the whole record; the list is not cut to fit.
    EXPECT_FALSE (ks::readTakeElement (element ((1 << 16) + 1)).has_value());
}

TEST (TakeElement, MakeTakeInfoCopiesTheSnapshot)
{
    auto snap = snapshotOf (sine (1, 100, 48000.0, 100.0), 4096, 99999);
    snap.ranges = { { 4096, 6144 }, { 8192, 8196 } };
    snap.mode = 0;
    // The snapshot has no say in the rate: it is the argument that ends up in the record, here
    // 44100 although the sine was generated for 48000.
    const auto ref = ks::makeTakeInfo (snap, 44100.0, "session.take.flac");
    EXPECT_EQ (ref.file, "session.take.flac");
    EXPECT_TRUE (ref.path.isEmpty());
    EXPECT_EQ (ref.rate, 44100.0);
    EXPECT_EQ (ref.offset, 4096);
    EXPECT_EQ (ref.songLength, 99999);
    EXPECT_EQ (ref.ranges, snap.ranges);
    EXPECT_EQ (ref.mode, 0);
}

// The rate in the file's header has to equal the one in the record, whatever rate the session asks
// for. The same file is tried with both records, so the refusal can only come from the rate.
TEST (TakeFile, AFileOfAnotherRateThanItsRecordIsRefused)
{
    // A 96 kHz file behind a 48 kHz record would play twice as long.
    ks::test::TempFolder temp;
    const auto file = temp / "song.take.flac";
    const auto snap = snapshotOf (sine (1, 20000, 96000.0, 440.0), 0, 200000);
    ASSERT_TRUE (ks::writeTakeFile (file, snap.audio, 96000.0));
    EXPECT_FALSE (ks::readTakeFile (refFor (snap, 48000.0, file), 48000.0, 200000).has_value());
    EXPECT_TRUE (ks::readTakeFile (refFor (snap, 96000.0, file), 96000.0, 200000).has_value());
}
