// A long FLAC is decoded in pieces on several threads. Clean files must give exactly the samples of one
// reader read from start to end; damaged ones must be left to that one reader, so that they load as
// they always did.
#include "audio/FlacPieces.h"
#include "audio/Loudness.h"
#include "audio/Resampler.h"
#include "audio/Song.h"
#include "audio/PieceFixtures.h"
#include "platform/SongFormats.h"
#include "support/AddressSpace.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

using namespace ks::test;

namespace
{
juce::AudioBuffer<float> makeMaterial (int channels, int n, double rate) { return noisyProgramme (channels, n, rate, 7); }

// One reader from start to end, in the loader's blocks of 65536 samples: what a FLAC song was made of
// before the pieces (the framework's reader behaves differently after damage with other block sizes).
juce::AudioBuffer<float> readAsOneReader (const juce::File& file, int channels, juce::int64 length)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
    return readInLoaderBlocks (reader.get(), channels, length);
}

juce::int64 headerLength (const juce::File& file)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
    return reader == nullptr ? -1 : reader->lengthInSamples;
}

bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& b, double rate, int bits, const char* encoder)
{
    if (juce::String (encoder) == "framework")
    {
        juce::FlacAudioFormat flac;
        return writeWithFormat (flac, file, b, rate, bits);
    }
    const auto wav = file.withFileExtension ("wav");
    if (! writeWav (wav, b, rate, bits))
        return false;
    file.deleteFile();
    // The encoder's own tool writes a seek table and, here, frames of 1152 samples.
    const auto ok = juce::String (encoder) == "flac"
                        ? runTool ({ "flac", "--silent", "-b", "1152", "-o", file.getFullPathName(), wav.getFullPathName() })
                        : ffmpegEncode (wav, file, { "-c:a", "flac" });
    wav.deleteFile();
    return ok;
}

// CRC-8 of a frame header (polynomial 0x07), as the format defines it.
uint8_t crc8 (const uint8_t* p, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (uint8_t) ((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The offset of the header of frame `number` (fixed block size streams): a sync code, the frame number in
// its UTF-8 form, and a CRC-8 that holds.
size_t frameNumbered (const juce::MemoryBlock& data, uint32_t number)
{
    const auto* p = static_cast<const uint8_t*> (data.getData());
    for (size_t i = 0; i + 16 < data.getSize(); ++i)
    {
        if (p[i] != 0xff || p[i + 1] != 0xf8)
            continue;
        const auto blockCode = p[i + 2] >> 4, rateCode = p[i + 2] & 15;
        size_t at = i + 4;
        const auto lead = p[at];
        const int extra = lead < 0x80 ? 0 : lead >= 0xfe ? -1 : lead >= 0xfc ? 5 : lead >= 0xf8 ? 4 : lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;
        if (extra < 0 || blockCode == 0 || rateCode == 15)
            continue;
        uint32_t value = extra == 0 ? lead : (uint32_t) (lead & (0x3f >> extra));
        for (int k = 1; k <= extra; ++k)
            value = (value << 6) | (p[at + (size_t) k] & 0x3fu);
        at += 1 + (size_t) extra;
        at += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
        at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
        if (value == number && crc8 (p + i, at - i) == p[at])
            return i;
    }
    return 0;
}

void setHeaderLength (juce::MemoryBlock& data, uint64_t samples)
{
    auto* bytes = static_cast<uint8_t*> (data.getData());
    bytes[21] = (uint8_t) ((bytes[21] & 0xf0) | ((samples >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = (uint8_t) (samples >> (24 - 8 * i));
}
} // namespace

TEST (FlacPieces, CleanFilesGiveTheSamplesOfOneReader)
{
    SongFolder tmp;
    const struct { int channels, bits, length; const char* encoder; } files[] = {
        { 2, 16, (1 << 20) + 12345, "framework" }, // not a whole number of frames
        { 1, 24, 777777, "framework" },
        { 2, 24, 4096 * 150, "framework" },          // whole frames, and pieces that end on their edges
        { 2, 16, 600001, "flac" },                   // a seek table, frames of 1152
        { 3, 16, 500003, "flac" },                   // the first two of three channels
        { 1, 16, 300007, "ffmpeg" },
    };
    for (const auto& f : files)
    {
        const auto name = juce::String (f.encoder) + "-" + juce::String (f.channels) + "-" + juce::String (f.bits) + ".flac";
        SCOPED_TRACE (name);
        const auto file = tmp / name;
        ASSERT_TRUE (writeFlac (file, makeMaterial (f.channels, f.length, 44100), 44100, f.bits, f.encoder));
        ASSERT_EQ (headerLength (file), f.length);
        const auto channels = std::min (f.channels, 2);
        const auto reference = readAsOneReader (file, channels, f.length);
        for (const auto pieces : { 1, 2, 3, 7, 8 })
        {
            SCOPED_TRACE (pieces);
            juce::AudioBuffer<float> decoded (channels, f.length);
            decoded.clear();
            ASSERT_EQ (ks::decodeFlacInPieces (file, channels, f.length, decoded.getArrayOfWritePointers(), pieces),
                       ks::FlacPieces::decoded);
            EXPECT_TRUE (sameSamples (decoded, reference));
        }
        // Fewer samples than the file holds (the 30-minute cut): the rest is never written.
        const auto part = f.length / 3 + 1;
        juce::AudioBuffer<float> decoded (channels, part + 1);
        decoded.clear();
        ASSERT_EQ (ks::decodeFlacInPieces (file, channels, part, decoded.getArrayOfWritePointers(), 4), ks::FlacPieces::decoded);
        EXPECT_EQ (decoded.getSample (0, part), 0.0f);
        decoded.setSize (channels, part, true);
        EXPECT_TRUE (sameSamples (decoded, readAsOneReader (file, channels, part)));
    }
}

// Damaged and lying files: the pieces decline, and the song is what one reader makes of the file, at the
// file's own rate and resampled.
TEST (FlacPieces, DamagedFilesLoadAsOneReaderReadsThem)
{
    SongFolder tmp;
    // 300 frames of 4096 in four pieces: frame 150 starts the third piece, frame 100 lies inside the second.
    const int length = 4096 * 300;
    const auto good = tmp / "good.flac";
    ASSERT_TRUE (writeFlac (good, makeMaterial (2, length, 44100), 44100, 16, "framework"));
    ASSERT_EQ (ks::flacPiecesFor (length), 4);
    juce::MemoryBlock clean;
    good.loadFileAsData (clean);
    const auto edge = frameNumbered (clean, 150), inside = frameNumbered (clean, 100);
    ASSERT_GT (edge, 0u);
    ASSERT_GT (inside, 0u);
    const auto flip = [] (size_t at, uint8_t bits) {
        return [at, bits] (juce::MemoryBlock& d) { static_cast<uint8_t*> (d.getData())[at] ^= bits; };
    };

    using Damage = std::function<void (juce::MemoryBlock&)>;
    const struct { const char* name; Damage damage; bool piecesDecline; } cases[] = {
        { "clean", [] (juce::MemoryBlock&) {}, false },
        { "sync", flip (edge + 1, 0xff), true },
        { "header", flip (edge + 2, 0x10), true },
        { "data-at-a-piece-start", flip (edge + 40, 0x5a), true },
        { "sync-inside", flip (inside + 1, 0xff), true },
        { "data-inside", flip (inside + 300, 0x5a), true },
        { "cut-in-half", [] (juce::MemoryBlock& d) { d.setSize (d.getSize() / 2); }, true },
        { "cut-in-last-frame", [] (juce::MemoryBlock& d) { d.setSize (d.getSize() - 10); }, true },
        { "claims-more", [] (juce::MemoryBlock& d) { setHeaderLength (d, length + 100000); }, true },
        { "claims-fewer", [] (juce::MemoryBlock& d) { setHeaderLength (d, length - 54321); }, false },
        { "length-unknown", [] (juce::MemoryBlock& d) { setHeaderLength (d, 0); }, true },
    };
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto data = clean;
        c.damage (data);
        const auto file = tmp / (juce::String (c.name) + ".flac");
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        const auto claimed = headerLength (file);
        ASSERT_GT (claimed, 1 << 19);
        ASSERT_GT (ks::flacPiecesFor (claimed), 1);
        const auto reference = readAsOneReader (file, 2, claimed);

        juce::AudioBuffer<float> decoded (2, (int) claimed);
        const auto result = ks::decodeFlacInPieces (file, 2, claimed, decoded.getArrayOfWritePointers(), ks::flacPiecesFor (claimed));
        EXPECT_EQ (result, c.piecesDecline ? ks::FlacPieces::declined : ks::FlacPieces::decoded);
        if (result == ks::FlacPieces::decoded)
        {
            EXPECT_TRUE (sameSamples (decoded, reference));
        }

        for (const auto rate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE (rate);
            juce::String error;
            const auto song = ks::loadSong (file, formats, rate, error);
            ASSERT_NE (song, nullptr) << error;
            double peak = 0;
            EXPECT_EQ (song->loudness, ks::measureLoudness (reference, 44100, &peak));
            EXPECT_EQ (song->gainDb, ks::computeNormalisationGain (song->loudness, peak, -23.0));
            auto expected = reference;
            expected.applyGain ((float) std::pow (10.0, song->gainDb / 20.0));
            if (rate != 44100.0)
            {
                juce::AudioBuffer<float> resampled;
                ASSERT_TRUE (ks::resample (expected, resampled, 44100, rate));
                expected = std::move (resampled);
            }
            EXPECT_TRUE (sameSamples (song->audio, expected));
        }
    }
}

// Seeded damage anywhere among the frames of a long file, and cuts: the song is always what one reader
// makes of the file.
TEST (FlacPieces, MutatedLongFilesLoadAsOneReaderReadsThem)
{
    SongFolder tmp;
    const int length = 700001;
    const auto good = tmp / "good.flac";
    ASSERT_TRUE (writeFlac (good, makeMaterial (2, length, 44100), 44100, 16, "framework"));
    ASSERT_GT (ks::flacPiecesFor (length), 1);
    juce::MemoryBlock clean;
    good.loadFileAsData (clean);
    const auto frames = frameNumbered (clean, 0);
    ASSERT_GT (frames, 0u);

    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    std::mt19937 random (2027);
    const auto file = tmp / "mutant.flac";
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE (i);
        auto data = clean;
        auto* bytes = static_cast<uint8_t*> (data.getData());
        const auto span = data.getSize() - frames;
        for (int e = 1 + (int) (random() % 4); --e >= 0;)
            bytes[frames + random() % span] ^= (uint8_t) (1 + random() % 255);
        if (i % 4 == 3)
            data.setSize (frames + span / 4 + random() % (span - span / 4));
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        const auto reference = readAsOneReader (file, 2, length);

        juce::String error;
        const auto song = ks::loadSong (file, formats, 44100, error);
        ASSERT_NE (song, nullptr) << error;
        double peak = 0;
        EXPECT_EQ (song->loudness, ks::measureLoudness (reference, 44100, &peak));
        auto expected = reference;
        expected.applyGain ((float) std::pow (10.0, ks::computeNormalisationGain (song->loudness, peak, -23.0) / 20.0));
        EXPECT_TRUE (sameSamples (song->audio, expected));
    }
}

// In a child process whose address space has no room for a thread (1 GiB stacks, 512 MiB to spare): the
// pieces decline without ending the process, and a long song is still measured whole on the calling thread.
[[noreturn]] void decodeWithoutRoomForThreads (const juce::File& file, int length)
{
    juce::AudioBuffer<float> decoded (2, length);
    auto song = makeMaterial (2, length, 44100);
    auto copy = song;
    const auto expected = ks::makeSong (std::move (copy), 44100, {}, 0);

    ks::test::leaveRoomForFewThreads ((rlim_t) 1 << 29);

    const auto result = ks::decodeFlacInPieces (file, 2, length, decoded.getArrayOfWritePointers(), 4);
    const auto measured = ks::makeSong (std::move (song), 44100, {}, 0);
    const auto whole = measured->overview == expected->overview && measured->songStart == expected->songStart;
    std::exit (result != ks::FlacPieces::declined ? 1 : whole ? 0 : 2);
}

TEST (FlacPiecesDeathTest, ThreadsThatCannotStartLeaveTheFileToOneReader)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    SongFolder tmp;
    const int length = 1 << 20;
    const auto file = tmp / "song.flac";
    ASSERT_TRUE (writeFlac (file, makeMaterial (2, length, 44100), 44100, 16, "framework"));
    EXPECT_EXIT (decodeWithoutRoomForThreads (file, length), testing::ExitedWithCode (0), "");
}

TEST (FlacPieces, ARaisedCancelFlagEndsTheLoad)
{
    SongFolder tmp;
    const auto file = tmp / "song.flac";
    ASSERT_TRUE (writeFlac (file, makeMaterial (2, 1 << 20, 44100), 44100, 16, "framework"));
    std::atomic<bool> cancel { true };
    juce::AudioBuffer<float> decoded (2, 1 << 20);
    EXPECT_EQ (ks::decodeFlacInPieces (file, 2, 1 << 20, decoded.getArrayOfWritePointers(), 4, &cancel), ks::FlacPieces::cancelled);
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    juce::String error;
    EXPECT_EQ (ks::loadSong (file, formats, 48000, error, &cancel), nullptr);
    EXPECT_TRUE (error.isEmpty());
}
