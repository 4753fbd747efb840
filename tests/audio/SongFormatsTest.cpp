#include "audio/Song.h"
#include "audio/Resampler.h"
#include "audio/SongFixtures.h"
#include "platform/FfmpegAudioFormat.h"
#include "platform/SongFormats.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>

using namespace ks::test;

namespace
{
// An AIFF file of 1000 mono 16-bit frames at 44100.3 Hz put together chunk by chunk in the order given:
// "COMM", "SSND" or "ANNO" (a 3-byte chunk, padded to 4).
juce::MemoryBlock aiffOfChunks (const juce::StringArray& order)
{
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    const auto chunkHeader = [&body] (const char* id, int size) {
        body.write (id, 4);
        body.writeIntBigEndian (size);
    };
    const int frames = 1000;
    for (const auto& chunk : order)
    {
        if (chunk == "COMM")
        {
            chunkHeader ("COMM", 18);
            body.writeShortBigEndian (1);
            body.writeIntBigEndian (frames);
            body.writeShortBigEndian (16);
            // 80-bit extended: sign and exponent, then a 64-bit mantissa with its leading one.
            const double rate = 44100.3;
            const int exponent = (int) std::floor (std::log2 (rate));
            body.writeShortBigEndian ((short) (16383 + exponent));
            const auto mantissa = (juce::uint64) std::ldexp (rate, 63 - exponent);
            for (int shift = 56; shift >= 0; shift -= 8)
                body.writeByte ((char) ((mantissa >> shift) & 0xff));
        }
        else if (chunk == "ANNO")
        {
            chunkHeader ("ANNO", 3);
            body.write ("abc\0", 4);
        }
        else if (chunk == "SSND")
        {
            chunkHeader ("SSND", 8 + 2 * frames);
            body.writeIntBigEndian (0);
            body.writeIntBigEndian (0);
            for (int i = 0; i < frames; ++i)
                body.writeShortBigEndian ((short) (i * 16));
        }
    }
    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) body.getDataSize());
    file.write (body.getData(), body.getDataSize());
    return file.getMemoryBlock();
}

// A test signal with a sharp start, so that any leading delay shows: a chirp from sample 0.
juce::AudioBuffer<float> makeOnsetSignal (int channels, int n, double rate)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const auto t = (double) i / rate;
            b.setSample (c, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * (300.0 + 900.0 * t + 100.0 * c) * t)));
        }
    return b;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// The lag (within +-maxLag) at which b best matches a, by normalised cross-correlation.
int bestLag (const float* a, const float* b, int n, int maxLag)
{
    int best = 0;
    double bestScore = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double s = 0;
        for (int i = maxLag; i < n - maxLag; ++i)
            s += (double) a[i] * b[i + lag];
        if (s > bestScore)
        {
            bestScore = s;
            best = lag;
        }
    }
    return best;
}
} // namespace

// MP3 with its LAME/Xing header and AAC in M4A come back with exactly the samples that were encoded: no
// encoder delay in front and no padding at the end.
TEST (SongFormats, LossyFilesAreGapless)
{
    SongFolder tmp;
    // FFmpeg 5.1's own AAC encoder states some lengths a few samples off in the M4A it writes (45026
    // for 45056); the lengths here are ones it states exactly, so that the file tells the truth.
    for (const auto& [name, n] : { std::pair { "song.mp3", 44100 + 1234 }, std::pair { "short.mp3", 3000 },
                                   std::pair { "song.m4a", 44100 }, std::pair { "short.m4a", 22050 } })
    {
        SCOPED_TRACE (name);
        const auto signal = makeOnsetSignal (2, n, 44100);
        const auto wav = tmp / "source.wav";
        ASSERT_TRUE (writeWav (wav, signal, 44100, 16));
        const auto file = tmp / name;
        if (file.hasFileExtension ("mp3"))
            ASSERT_TRUE (lameEncode (wav, file));
        else
            ASSERT_TRUE (ffmpegEncode (wav, file, { "-c:a", "aac", "-b:a", "192k" }));

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FFmpeg audio file");
        EXPECT_EQ (reader->lengthInSamples, n);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);

        juce::AudioBuffer<float> decoded (2, n);
        ASSERT_TRUE (reader->read (&decoded, 0, n, 0, true, true));
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (bestLag (signal.getReadPointer (c), decoded.getReadPointer (c), std::min (n, 4000), 1200), 0);
            // The first samples themselves, not only their alignment.
            double err = 0, ref = 0;
            for (int i = 0; i < 256; ++i)
            {
                err += std::pow (decoded.getSample (c, i) - signal.getSample (c, i), 2);
                ref += std::pow (signal.getSample (c, i), 2);
            }
            EXPECT_LT (err / ref, 0.01);
            // And the end is the signal's end, in place, not padding.
            const auto tail = std::min (n, 4000);
            EXPECT_EQ (bestLag (signal.getReadPointer (c) + n - tail, decoded.getReadPointer (c) + n - tail, tail, 600), 0);
        }

        // A read from the middle gives what a whole read gave there.
        juce::AudioBuffer<float> part (2, 1000);
        const auto from = n / 2;
        ASSERT_TRUE (reader->read (&part, 0, 1000, from, true, true));
        for (int i = 0; i < 1000; i += 37)
            EXPECT_FLOAT_EQ (part.getSample (1, i), decoded.getSample (1, from + i));
    }
}

TEST (SongFormats, EveryContainerLoads)
{
    SongFolder tmp;
    const int n = 22050;
    struct Case
    {
        const char* name;
        int channels;
        juce::StringArray ffmpegArgs; // empty: written by the framework
    };
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;

    for (const auto& c : { Case { "song.wav", 2, {} }, Case { "song.aiff", 1, {} }, Case { "song.flac", 2, {} },
                           Case { "song.ogg", 2, {} }, Case { "mono.mp3", 1, { "-c:a", "libmp3lame" } },
                           Case { "song.m4a", 2, { "-c:a", "aac" } }, Case { "song.caf", 2, { "-c:a", "alac" } },
                           Case { "song.opus", 2, { "-c:a", "libopus" } }, Case { "song.aac", 1, { "-c:a", "aac" } } })
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp / c.name;
        const auto signal = makeProgramme (c.channels, n, 44100);
        if (c.ffmpegArgs.isEmpty())
        {
            juce::AudioFormat* format = file.hasFileExtension ("wav")    ? (juce::AudioFormat*) &wavFormat
                                        : file.hasFileExtension ("aiff") ? (juce::AudioFormat*) &aiffFormat
                                        : file.hasFileExtension ("flac") ? (juce::AudioFormat*) &flacFormat
                                                                         : (juce::AudioFormat*) &oggFormat;
            ASSERT_TRUE (writeWithFormat (*format, file, signal, 44100, format == &oggFormat ? 16 : 24));
        }
        else
        {
            const auto wav = tmp / "source.wav";
            ASSERT_TRUE (writeWav (wav, signal, 44100, 16));
            ASSERT_TRUE (ffmpegEncode (wav, file, c.ffmpegArgs));
        }

        juce::AudioFormatManager formats;
        ks::registerSongFormats (formats);
        juce::String error;
        const auto song = ks::loadSong (file, formats, 48000, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_EQ (song->audio.getNumChannels(), c.channels);
        EXPECT_EQ (song->sampleRate, 48000.0);
        const bool opus = file.hasFileExtension ("opus"), adts = file.hasFileExtension ("aac");
        EXPECT_EQ (song->fileSampleRate, opus ? 48000.0 : 44100.0);
        if (opus)
            EXPECT_NEAR (song->audio.getNumSamples(), 24000, 2); // Opus always decodes at 48 kHz
        else if (adts)
            EXPECT_GE (song->audio.getNumSamples(), 23996); // raw ADTS states no delay: not gapless
        else
            EXPECT_EQ (song->audio.getNumSamples(), 23996);
        EXPECT_NEAR (song->loudness, -17.0, 3.0);
        EXPECT_EQ (song->overview.size(), 8192u);
    }
}

TEST (SongFormats, FilesNothingCanDecodeFailWithTheirName)
{
    SongFolder tmp;
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);

    juce::Random random (7);
    juce::MemoryBlock noise (20000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<uint8_t*> (noise.getData())[i] = (uint8_t) random.nextInt (256);

    for (const auto* name : { "noise.mp3", "noise.m4a", "noise.wav", "noise.flac", "noise.xyz", "empty.mp3" })
    {
        const auto file = tmp / name;
        if (juce::String (name).startsWith ("empty"))
            file.create();
        else
            file.replaceWithData (noise.getData(), noise.getSize());
        juce::String error;
        EXPECT_EQ (ks::loadSong (file, formats, 48000, error), nullptr) << name;
        EXPECT_EQ (error, juce::String ("Can't read ") + name);
    }

    juce::String error;
    EXPECT_EQ (ks::loadSong (tmp / "missing.wav", formats, 48000, error), nullptr);
    EXPECT_EQ (error, "Can't read missing.wav");
}

// One walk over an AIFF file's chunks finds both its exact rate and its sound, in whatever order they come;
// a file without sound is refused, and its rate still reads.
TEST (SongFormats, AiffChunksAreFoundInAnyOrder)
{
    struct Case
    {
        juce::StringArray order;
        bool opens;
        double rate;
    };
    const Case cases[] {
        { { "COMM", "SSND" }, true, 44100.3 },
        { { "ANNO", "SSND", "ANNO", "COMM" }, true, 44100.3 },
        { { "ANNO", "COMM" }, false, 44100.3 },
        { { "SSND", "ANNO" }, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto what = c.order.joinIntoString (" ");
        const auto data = aiffOfChunks (c.order);
        juce::MemoryInputStream stream (data, false);
        EXPECT_NEAR (ks::readAiffSampleRate (stream), c.rate, 1e-6) << what;
        EXPECT_EQ (stream.getPosition(), 0) << what;  // left where it was

        // The AIFF reader itself: the formats after it may still read what it refuses.
        juce::AudioFormatManager formats;
        ks::registerSongFormats (formats);
        auto* aiff = formats.findFormatForFileExtension (".aiff");
        ASSERT_NE (aiff, nullptr);
        const std::unique_ptr<juce::AudioFormatReader> reader (
            aiff->createReaderFor (new juce::MemoryInputStream (data, true), true));
        ASSERT_EQ (reader != nullptr, c.opens) << what;
        if (reader != nullptr)
        {
            EXPECT_NEAR (reader->sampleRate, c.rate, 1e-6) << what;
            EXPECT_EQ (reader->lengthInSamples, 1000) << what;
            juce::AudioBuffer<float> samples (1, 1000);
            ASSERT_TRUE (reader->read (&samples, 0, 1000, 0, true, false)) << what;
            EXPECT_NEAR (samples.getSample (0, 999), 999 * 16 / 32768.0f, 1e-6) << what;
        }
    }
}

// Cut or overwritten files load what can be decoded, or fail with the message, and never crash.
TEST (SongFormats, DamagedFilesNeverCrash)
{
    SongFolder tmp;
    const auto wav = tmp / "source.wav";
    ASSERT_TRUE (writeWav (wav, makeProgramme (2, 44100 * 2, 44100), 44100, 16));
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);

    for (const auto* name : { "song.mp3", "song.m4a", "song.opus", "song.flac", "song.ogg", "song.aiff" })
    {
        const auto good = tmp / name;
        const juce::String ext = good.getFileExtension();
        ASSERT_TRUE (ext == ".mp3" ? lameEncode (wav, good)
                     : ext == ".m4a" ? ffmpegEncode (wav, good, { "-c:a", "aac" })
                     : ext == ".opus" ? ffmpegEncode (wav, good, { "-c:a", "libopus" })
                     : ext == ".ogg" ? ffmpegEncode (wav, good, { "-c:a", "libvorbis" })
                                     : ffmpegEncode (wav, good, {}));
        juce::MemoryBlock data;
        ASSERT_TRUE (good.loadFileAsData (data));
        juce::Random random (11);
        for (int variant = 0; variant < 4; ++variant)
        {
            auto damaged = data;
            if (variant == 0)
                damaged.setSize (data.getSize() / 2); // cut in the middle
            else if (variant == 1)
                damaged.setSize (200);
            else
                for (size_t i = (size_t) variant * 1000; i < damaged.getSize(); i += 97)
                    static_cast<uint8_t*> (damaged.getData())[i] = (uint8_t) random.nextInt (256);
            const auto file = tmp / (juce::String (variant) + name);
            file.replaceWithData (damaged.getData(), damaged.getSize());
            juce::String error;
            const auto song = ks::loadSong (file, formats, 48000, error);
            if (song == nullptr)
            {
                EXPECT_TRUE (error == "Can't read " + file.getFileName() || error == file.getFileName() + " is empty")
                    << error;
            }
            else
            {
                EXPECT_GE (song->audio.getNumSamples(), 16);
                for (int c = 0; c < song->audio.getNumChannels(); ++c)
                    EXPECT_LE (song->audio.getMagnitude (c, 0, song->audio.getNumSamples()), 100.0f);
            }
        }
    }
}

// A damaged sample table claims one packet of 3 MB in a file of a few kilobytes. The demuxer reserves a
// claimed packet whole before reading it: with memory as tight as strict accounting makes it (1 MB for any
// one block, more than any honest packet or decoder needs here), the song loads all the same, and the same
// as with memory to spare.
TEST (SongFormats, APacketLargerThanItsFileReservesNoMoreThanTheFile)
{
    SongFolder tmp;
    const auto wav = tmp / "source.wav";
    ASSERT_TRUE (writeWav (wav, makeProgramme (2, 44100, 44100), 44100, 16));
    const auto good = tmp / "good.m4a";
    ASSERT_TRUE (ffmpegEncode (wav, good, { "-c:a", "aac" }));
    juce::MemoryBlock data;
    ASSERT_TRUE (good.loadFileAsData (data));
    ASSERT_LT (data.getSize(), (size_t) 100000);

    // stsz: size, "stsz", version and flags, a common size (0: one per sample), the count, the sizes.
    auto* bytes = static_cast<uint8_t*> (data.getData());
    const uint8_t tag[] = { 's', 't', 's', 'z' };
    const auto at = (size_t) (std::search (bytes, bytes + data.getSize(), tag, tag + 4) - bytes) - 4;
    ASSERT_LT (at + 28, data.getSize());
    ASSERT_EQ (juce::ByteOrder::bigEndianInt (bytes + at + 12), 0u);
    ASSERT_GT (juce::ByteOrder::bigEndianInt (bytes + at + 16), 2u);
    // The second packet's size.
    const uint32_t claimed = 3000000;
    for (int i = 0; i < 4; ++i)
        bytes[at + 24 + (size_t) i] = (uint8_t) (claimed >> (24 - 8 * i));
    const auto damaged = tmp / "damaged.m4a";
    ASSERT_TRUE (damaged.replaceWithData (data.getData(), data.getSize()));

    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    juce::String error;
    const auto spare = ks::loadSong (damaged, formats, 44100, error);
    ASSERT_NE (spare, nullptr) << error;

    av_max_alloc (1 << 20);
    const auto tight = ks::loadSong (damaged, formats, 44100, error);
    av_max_alloc (INT_MAX);
    ASSERT_NE (tight, nullptr) << error;
    ASSERT_EQ (tight->audio.getNumChannels(), spare->audio.getNumChannels());
    ASSERT_EQ (tight->audio.getNumSamples(), spare->audio.getNumSamples());
    for (int c = 0; c < spare->audio.getNumChannels(); ++c)
        for (int i = 0; i < spare->audio.getNumSamples(); ++i)
            ASSERT_EQ (tight->audio.getSample (c, i), spare->audio.getSample (c, i)) << c << " " << i;
}

// A compressed stream is read in blocks that grow with what was decoded: the song holds exactly what one
// read of the whole stream gives, every sample in its place, at the file's rate and resampled; so does the
// outline shown as soon as it is decoded.
TEST (SongFormats, AGrowingBufferHoldsEverySampleInItsPlace)
{
    SongFolder tmp;
    // Long enough for the buffer to grow several times, and not a whole number of blocks.
    const int n = 44100 * 3 + 777;
    const auto wav = tmp / "source.wav";
    ASSERT_TRUE (writeWav (wav, makeOnsetSignal (2, n, 44100), 44100, 16));
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);

    // A FLAC whose header claims a billion samples more, more than its file could hold: read until the
    // file ends.
    const auto flac = tmp / "claims.flac";
    ASSERT_TRUE (ffmpegEncode (wav, tmp / "source.flac", {}));
    juce::MemoryBlock claiming;
    ASSERT_TRUE ((tmp / "source.flac").loadFileAsData (claiming));
    // STREAMINFO's 36-bit total from byte 21's low half on (the framework keeps its low 32 bits).
    auto* info = static_cast<uint8_t*> (claiming.getData());
    info[22] = (uint8_t) (info[22] | 0x40);
    ASSERT_TRUE (flac.replaceWithData (claiming.getData(), claiming.getSize()));
    ASSERT_GT (openReader (flac)->lengthInSamples, (juce::int64) 1 << 30);

    for (const auto& [name, args] : { std::pair<const char*, juce::StringArray> { "song.mp3", {} },
                                      { "song.m4a", { "-c:a", "aac" } }, { "song.ogg", { "-c:a", "libvorbis" } },
                                      { "song.opus", { "-c:a", "libopus" } }, { "song.caf", { "-c:a", "alac" } },
                                      { "claims.flac", {} } })
    {
        SCOPED_TRACE (name);
        const auto file = tmp / name;
        if (file != flac)
            ASSERT_TRUE (file.hasFileExtension ("mp3") ? lameEncode (wav, file) : ffmpegEncode (wav, file, args));

        // What one read of the whole stream gives (the FLAC's from its honest original).
        auto reader = openReader (file == flac ? tmp / "source.flac" : file);
        ASSERT_NE (reader, nullptr);
        const auto length = (int) reader->lengthInSamples;
        ASSERT_GT (length, 1 << 16);
        const auto rate = reader->sampleRate;
        juce::AudioBuffer<float> whole ((int) reader->numChannels, length);
        ASSERT_TRUE (reader->read (&whole, 0, length, 0, true, true));
        reader.reset();

        for (const auto target : { rate, 48000.0 == rate ? 44100.0 : 48000.0 })
        {
            SCOPED_TRACE (target);
            juce::String error;
            std::shared_ptr<const ks::Song> outline;
            const auto song = ks::loadSong (file, formats, target, error, nullptr,
                                            [&] (std::shared_ptr<const ks::Song> o) { outline = o; });
            ASSERT_NE (song, nullptr) << error;
            ASSERT_NE (outline, nullptr);
            {
                std::vector<const float*> channels;
                for (int c = 0; c < whole.getNumChannels(); ++c)
                    channels.push_back (whole.getReadPointer (c));
                const auto expected = ks::makeSongOutline (channels.data(), whole.getNumChannels(), whole.getNumSamples(), rate, file);
                ASSERT_EQ (outline->audio.getNumChannels(), expected->audio.getNumChannels());
                ASSERT_EQ (outline->audio.getNumSamples(), expected->audio.getNumSamples());
                EXPECT_EQ (outline->sampleRate, expected->sampleRate);
                for (int c = 0; c < expected->audio.getNumChannels(); ++c)
                    for (int i = 0; i < expected->audio.getNumSamples(); ++i)
                        ASSERT_EQ (outline->audio.getSample (c, i), expected->audio.getSample (c, i)) << c << " " << i;
            }
            juce::AudioBuffer<float> expected;
            expected.makeCopyOf (whole);
            expected.applyGain ((float) std::pow (10.0, song->gainDb / 20.0));
            if (target != rate)
            {
                juce::AudioBuffer<float> resampled;
                ASSERT_TRUE (ks::resample (expected, resampled, rate, target));
                expected = std::move (resampled);
            }
            ASSERT_EQ (song->audio.getNumChannels(), expected.getNumChannels());
            ASSERT_EQ (song->audio.getNumSamples(), expected.getNumSamples());
            for (int c = 0; c < expected.getNumChannels(); ++c)
            {
                int differing = 0, firstDiffering = -1;
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    if (song->audio.getSample (c, i) != expected.getSample (c, i))
                    {
                        firstDiffering = firstDiffering < 0 ? i : firstDiffering;
                        ++differing;
                    }
                EXPECT_EQ (differing, 0) << "channel " << c << ", first at sample " << firstDiffering;
            }
        }
    }
}
