// A long MP3 is decoded in pieces on several threads, each starting a few frames early. Clean files must
// give exactly the samples of one reader read from start to end; damaged ones either the same samples or
// the pieces decline, so that they load as they always did.
#include "audio/Loudness.h"
#include "audio/Resampler.h"
#include "audio/Song.h"
#include "audio/PieceFixtures.h"
#include "platform/FfmpegAudioFormat.h"
#include "platform/SongFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace ks::test;

namespace
{
juce::AudioBuffer<float> makeMaterial (int channels, int n, double rate) { return noisyProgramme (channels, n, rate, 11); }

bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& b, double rate, const juce::StringArray& options)
{
    const auto wav = file.withFileExtension ("wav");
    if (! writeWav (wav, b, rate, 16))
        return false;
    juce::StringArray args { "lame", "--quiet" };
    args.addArray (options);
    args.add (wav.getFullPathName());
    args.add (file.getFullPathName());
    const auto ok = runTool (args);
    wav.deleteFile();
    return ok;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// One reader from start to end, in the loader's blocks of 65536 samples.
juce::AudioBuffer<float> readAsOneReader (const juce::File& file, int channels, juce::int64 length)
{
    auto reader = openReader (file);
    return reader == nullptr ? juce::AudioBuffer<float>() : readInLoaderBlocks (reader.get(), channels, length);
}

// The song the loader makes of what one reader gives: measured, normalised and, off the file's rate,
// resampled. A file whose decoding ends early may end anywhere from there to the counted length, in
// silence (the block the end was found in).
::testing::AssertionResult loadsAsOneReaderReadsIt (const juce::File& file, juce::AudioBuffer<float> reference,
                                                    double fileRate, juce::int64 decodable = -1)
{
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    for (const auto rate : { fileRate, 48000.0 == fileRate ? 44100.0 : 48000.0 })
    {
        juce::String error;
        const auto song = ks::loadSong (file, formats, rate, error);
        if (song == nullptr)
            return ::testing::AssertionFailure() << "no song at " << rate << ": " << error;
        if (decodable >= 0 && rate == fileRate)
        {
            const auto n = song->audio.getNumSamples();
            if (n < decodable || n > reference.getNumSamples())
                return ::testing::AssertionFailure() << n << " samples, decodable " << decodable << " of " << reference.getNumSamples();
            reference.setSize (reference.getNumChannels(), n, true);
        }
        double peak = 0;
        const auto loudness = ks::measureLoudness (reference, fileRate, &peak);
        if (song->loudness != loudness)
            return ::testing::AssertionFailure() << "loudness " << song->loudness << " against " << loudness;
        auto expected = reference;
        expected.applyGain ((float) std::pow (10.0, ks::computeNormalisationGain (loudness, peak, -23.0) / 20.0));
        if (rate != fileRate)
        {
            juce::AudioBuffer<float> resampled;
            if (! ks::resample (expected, resampled, fileRate, rate))
                return ::testing::AssertionFailure() << "no resampling";
            expected = std::move (resampled);
        }
        if (auto same = sameSamples (song->audio, expected); ! same)
            return same << " at " << rate;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (Mp3Pieces, CleanFilesGiveTheSamplesOfOneReader)
{
    SongFolder tmp;
    const struct { const char* name; int channels; double rate; double seconds; juce::StringArray options; } files[] = {
        { "cbr-192", 2, 44100, 61.3, { "-b", "192" } },
        { "vbr", 2, 44100, 47.0, { "-V", "2" } },
        { "low-rate-32", 2, 44100, 40.0, { "-b", "32" } }, // frames that reach back into several before them
        { "mono-48k", 1, 48000, 33.0, { "-b", "96" } },
        { "no-tag", 2, 44100, 30.0, { "-t", "-b", "128" } }, // no gapless information: nothing is trimmed
        { "simple-stereo", 2, 44100, 30.0, { "-m", "s", "-b", "256" } },
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.name);
        const auto file = tmp / (juce::String (f.name) + ".mp3");
        ASSERT_TRUE (writeMp3 (file, makeMaterial (f.channels, (int) (f.seconds * f.rate), f.rate), f.rate, f.options));
        const auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        const auto length = reader->lengthInSamples;
        ASSERT_EQ (reader->metadataValues[ks::ffmpegCodecKey], "mp3");
        const auto reference = readAsOneReader (file, f.channels, length);
        for (const auto pieces : { 2, 3, 7, 8 })
        {
            SCOPED_TRACE (pieces);
            juce::AudioBuffer<float> decoded (f.channels, (int) length);
            decoded.clear();
            ASSERT_EQ (ks::decodeMp3InPieces (file, f.channels, length, decoded.getArrayOfWritePointers(), pieces),
                       ks::Mp3Pieces::decoded);
            EXPECT_TRUE (sameSamples (decoded, reference));
        }
        // Fewer samples than the file holds (the 30-minute cut): the rest is never written.
        const auto part = length * 3 / 4 + 1;
        juce::AudioBuffer<float> decoded (f.channels, (int) part + 1);
        decoded.clear();
        ASSERT_EQ (ks::decodeMp3InPieces (file, f.channels, part, decoded.getArrayOfWritePointers(), 4), ks::Mp3Pieces::decoded);
        EXPECT_EQ (decoded.getSample (0, (int) part), 0.0f);
        decoded.setSize (f.channels, (int) part, true);
        EXPECT_TRUE (sameSamples (decoded, readAsOneReader (file, f.channels, part)));

        // The encoder may have chosen a lower rate for a low bit rate.
        EXPECT_TRUE (loadsAsOneReaderReadsIt (file, reference, reader->sampleRate));
    }
}

// Short files and other codecs are left to one reader.
TEST (Mp3Pieces, WhatIsNotALongMp3IsDeclined)
{
    SongFolder tmp;
    const auto wav = tmp / "source.wav";
    ASSERT_TRUE (writeWav (wav, makeMaterial (2, 44100 * 5, 44100), 44100, 16));
    const auto shortMp3 = tmp / "short.mp3", m4a = tmp / "song.m4a";
    ASSERT_TRUE (lameEncode (wav, shortMp3));
    ASSERT_TRUE (ffmpegEncode (wav, m4a, { "-c:a", "aac" }));
    for (const auto& file : { shortMp3, m4a, wav })
    {
        SCOPED_TRACE (file.getFileName());
        juce::AudioBuffer<float> decoded (2, 44100 * 6);
        EXPECT_EQ (ks::decodeMp3InPieces (file, 2, 44100 * 5, decoded.getArrayOfWritePointers(), 4), ks::Mp3Pieces::declined);
    }
}

// Seeded damage anywhere among the frames, and cuts: the pieces give what one reader gives or decline,
// and the song is always what one reader makes of the file.
TEST (Mp3Pieces, MutatedFilesLoadAsOneReaderReadsThem)
{
    SongFolder tmp;
    const auto good = tmp / "good.mp3";
    ASSERT_TRUE (writeMp3 (good, makeMaterial (2, 44100 * 40, 44100), 44100, { "-b", "160" }));
    juce::MemoryBlock clean;
    ASSERT_TRUE (good.loadFileAsData (clean));
    // Past the tag frame that leads the file.
    const size_t frames = 4096;
    ASSERT_GT (clean.getSize(), frames * 10);

    std::mt19937 random (2031);
    const auto file = tmp / "mutant.mp3";
    int decodedInPieces = 0;
    for (int i = 0; i < 24; ++i)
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
        const auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        const auto length = reader->lengthInSamples;
        const auto reference = readAsOneReader (file, 2, length);
        // One read ends where the decoding does: what it read is what counts.
        auto shortened = openReader (file);
        juce::AudioBuffer<float> whole (2, (int) length);
        shortened->read (&whole, 0, (int) length, 0, true, true);
        const auto decodable = shortened->lengthInSamples;

        juce::AudioBuffer<float> decoded (2, (int) length);
        const auto result = ks::decodeMp3InPieces (file, 2, length, decoded.getArrayOfWritePointers(), 4);
        EXPECT_NE (result, ks::Mp3Pieces::cancelled);
        if (result == ks::Mp3Pieces::decoded)
        {
            ++decodedInPieces;
            EXPECT_EQ (decodable, length);
            EXPECT_TRUE (sameSamples (decoded, reference));
        }
        EXPECT_TRUE (loadsAsOneReaderReadsIt (file, reference, 44100, decodable));
    }
    // Damage inside a frame's audio data mostly goes unnoticed by the decoder, in pieces as in one read.
    EXPECT_GT (decodedInPieces, 0);
}

TEST (Mp3Pieces, ARaisedCancelFlagEndsTheLoad)
{
    SongFolder tmp;
    const auto file = tmp / "song.mp3";
    ASSERT_TRUE (writeMp3 (file, makeMaterial (2, 44100 * 30, 44100), 44100, { "-b", "128" }));
    std::atomic<bool> cancel { true };
    juce::AudioBuffer<float> decoded (2, 44100 * 30);
    EXPECT_EQ (ks::decodeMp3InPieces (file, 2, 44100 * 29, decoded.getArrayOfWritePointers(), 4, &cancel), ks::Mp3Pieces::cancelled);
}
