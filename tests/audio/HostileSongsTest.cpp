// Song files an attacker would make: absurd rates, header lengths that lie, NaN samples, playlists that
// reach for the network or other files, and seeded mutations of a real file of every format. Nothing may
// crash or hang, and whatever loads is in range.
#include "audio/Song.h"
#include "audio/SongFixtures.h"
#include "platform/FfmpegAudioFormat.h"
#include "platform/SongFormats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cmath>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace ks::test;

namespace
{
// The default rate differs from that of the 44.1 kHz fixtures, so a test that leaves it out also
// sends those through the resampler; tests that count samples closely pass the file's own rate or
// write the file at 48000.
std::shared_ptr<ks::Song> load (const juce::File& file, juce::String& error, double rate = 48000.0)
{
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    return ks::loadSong (file, formats, rate, error);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Lowest byte first, as WAV stores its numbers: 44100 (0xAC44) becomes 44 AC 00 00. There is no
// bounds check, so the caller must make sure that four bytes exist at the offset.
void putLe32 (juce::MemoryBlock& data, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        static_cast<uint8_t*> (data.getData())[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}

// Scans byte by byte from offset 12, just past the RIFF size and WAVE tag, rather than stepping
// from chunk to chunk. The result points at the id itself, so the chunk's size is at +4 and its
// body at +8. As no match can lie below 12, 0 is free to mean not found.
size_t findChunk (const juce::MemoryBlock& data, const char* id)
{
    const auto* p = static_cast<const char*> (data.getData());
    for (size_t i = 12; i + 4 <= data.getSize(); ++i)
        if (std::memcmp (p + i, id, 4) == 0)
            return i;
    return 0;
}

// mostSamples: at the file's own rate.
::testing::AssertionResult songInRange (const ks::Song& song, juce::int64 mostSamples)
{
    if (! (song.fileSampleRate >= 1000.0 && song.fileSampleRate <= 768000.0))
        return ::testing::AssertionFailure() << "file rate " << song.fileSampleRate;
    // Converts the loaded length back to the file's rate, so that one limit holds whether or not
    // the song was resampled: 144000 samples at 48000 from a 44100 file count as 132300. The 16
    // extra samples allow for rounding at the ends.
    const auto atFileRate = (double) song.audio.getNumSamples() * song.fileSampleRate / song.sampleRate;
    if (atFileRate > (double) mostSamples + 16)
        return ::testing::AssertionFailure() << atFileRate << " samples, more than " << mostSamples;
    if (! std::isfinite (song.loudness) || ! std::isfinite (song.gainDb) || ! std::isfinite (song.songStart))
        return ::testing::AssertionFailure() << "loudness " << song.loudness;
    for (int c = 0; c < song.audio.getNumChannels(); ++c)
    {
        const auto* x = song.audio.getReadPointer (c);
        for (int i = 0; i < song.audio.getNumSamples(); ++i)
            if (! std::isfinite (x[i]))
                return ::testing::AssertionFailure() << "sample " << i << " not finite";
    }
    return ::testing::AssertionSuccess();
}

// A local HTTP server that counts the connections made to it.
class CountingServer
{
public:
    CountingServer()
    {
        // Starts at a random port from 38000 to 39999 and moves up until one can be bound, so that
        // test runs side by side rarely collide and a taken port is simply passed over.
        for (port = 38000 + (int) (juce::Random().nextInt (2000)); ! socket.createListener (port, "127.0.0.1"); ++port)
            ;
        thread = std::thread ([this] {
            // Waits in slices of 50 ms so that a raised stop flag is noticed soon. An accepted
            // client is counted and closed at once without an answer; the tests only need to know
            // that somebody called.
            while (! stop)
                if (socket.waitUntilReady (true, 50) == 1)
                    if (std::unique_ptr<juce::StreamingSocket> client (socket.waitForNextConnection()); client != nullptr)
                        ++connections;
        });
    }
    ~CountingServer()
    {
        // The thread must have ended before the socket is closed, because its loop still uses the
        // socket until it sees the flag.
        stop = true;
        thread.join();
        socket.close();
    }

    int port = 0;
    // Written by the server thread and read by the test, hence atomic.
    std::atomic<int> connections { 0 };

private:
    juce::StreamingSocket socket;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

TEST (HostileSongs, RatesNoFileHasAreRefused)
{
    SongFolder tmp;
    const auto wav = tmp / "source.wav";
    ASSERT_TRUE (writeWav (wav, makeProgramme (1, 4000, 44100), 44100, 16));
    const auto clean = bytesOf (wav);

    // The accepted range is tested on both sides of each end: 999 and 768001 are refused, 1000 and
    // 768000 load. The two largest values are the top of the signed and of the unsigned 32-bit
    // range; the latter reads as -1 where it is taken as signed.
    const struct { uint32_t rate; bool loads; } cases[] = {
        { 2147483647u, false }, { 4294967295u, false }, { 1, false }, { 999, false }, { 768001, false },
        { 1000, true }, { 768000, true },
    };
    for (const auto& c : cases)
    {
        auto data = clean;
        const auto fmt = findChunk (data, "fmt ");
        ASSERT_GT (fmt, 0u);
        // The body starts 8 bytes after the id with two 16-bit fields, format and channel count,
        // so the rate is at +12 and the bytes per second at +16. One 16-bit channel makes 2 bytes
        // per frame; keeping the second field in step leaves the rate as the only odd thing about
        // the file.
        putLe32 (data, fmt + 12, c.rate);
        putLe32 (data, fmt + 16, c.rate * 2);
        const auto file = tmp / ("rate" + juce::String ((juce::int64) c.rate) + ".wav");
        file.replaceWithData (data.getData(), data.getSize());
        juce::String error;
        const auto song = load (file, error);
        if (c.loads)
        {
            ASSERT_NE (song, nullptr) << c.rate << ": " << error;
            EXPECT_EQ (song->fileSampleRate, (double) c.rate);
        }
        else
        {
            EXPECT_EQ (song, nullptr) << c.rate;
            EXPECT_EQ (error, "Can't read " + file.getFileName());
        }
    }
}

TEST (HostileSongs, LengthIsWhatWasDecodedNotWhatTheHeaderClaims)
{
    SongFolder tmp;
    const int frames = 1000;
    const auto wav = tmp / "source.wav";
    ASSERT_TRUE (writeWav (wav, makeProgramme (2, frames, 48000), 48000, 16));
    auto data = bytesOf (wav);
    const auto chunk = findChunk (data, "data");
    ASSERT_GT (chunk, 0u);
    // At 4 bytes per frame this claims 1,073,741,820 frames where 1000 exist. The RIFF size at
    // offset 4 is raised as well, so that the outer size does not contradict the chunk inside it.
    putLe32 (data, chunk + 4, 0xFFFFFFF0u);
    putLe32 (data, 4, 0xFFFFFFF8u);
    const auto lying = tmp / "lying.wav";
    lying.replaceWithData (data.getData(), data.getSize());
    juce::String error;
    auto song = load (lying, error);
    ASSERT_NE (song, nullptr) << error;
    EXPECT_EQ (song->audio.getNumSamples(), frames);

    // A FLAC header claiming 2^36 - 1 samples for one second of audio.
    const auto flac = tmp / "lying.flac";
    juce::FlacAudioFormat flacFormat;
    ASSERT_TRUE (writeWithFormat (flacFormat, flac, makeProgramme (2, 48000, 48000), 48000, 16));
    data = bytesOf (flac);
    auto* bytes = static_cast<uint8_t*> (data.getData());
    ASSERT_EQ (std::memcmp (bytes, "fLaC", 4), 0);
    // The sample count is 36 bits wide: the low half of byte 21, then bytes 22 to 25. The OR
    // leaves the high half alone, since it belongs to the bits per sample.
    bytes[21] |= 0x0f;
    for (int i = 22; i < 26; ++i)
        bytes[i] = 0xff;
    flac.replaceWithData (data.getData(), data.getSize());
    song = load (flac, error);
    ASSERT_NE (song, nullptr) << error;
    EXPECT_NEAR (song->audio.getNumSamples(), 48000, 4096);
}

TEST (HostileSongs, SamplesThatAreNotFiniteBecomeSilence)
{
    SongFolder tmp;
    auto signal = makeProgramme (2, 44100 * 3, 44100);
    const auto cleanFile = tmp / "clean.wav";
    ASSERT_TRUE (writeWav (cleanFile, signal, 44100, 32));
    // The bad values sit in both channels and well inside the signal. The load resamples from
    // 44100 to 48000, where a NaN left in place would spread to its neighbours, so they have to be
    // replaced before that step. Three samples of silence hardly weigh in three seconds, hence the
    // narrow loudness tolerance below.
    signal.setSample (0, 44100, std::numeric_limits<float>::quiet_NaN());
    signal.setSample (1, 44100 + 7, std::numeric_limits<float>::infinity());
    signal.setSample (0, 66150, -std::numeric_limits<float>::infinity());
    const auto file = tmp / "nan.wav";
    ASSERT_TRUE (writeWav (file, signal, 44100, 32));

    juce::String error;
    const auto clean = load (cleanFile, error);
    const auto song = load (file, error);
    ASSERT_NE (song, nullptr) << error;
    EXPECT_TRUE (songInRange (*song, 44100 * 3));
    EXPECT_NEAR (song->loudness, clean->loudness, 0.05);
}

TEST (HostileSongs, PlaylistsReachNeitherTheNetworkNorOtherFiles)
{
    SongFolder tmp;
    CountingServer server;
    const auto real = tmp / "real.wav";
    ASSERT_TRUE (writeWav (real, makeProgramme (2, 48000, 48000), 48000, 16));
    const auto url = "http://127.0.0.1:" + juce::String (server.port) + "/";

    // Each text carries the name of an audio file, so it is the content that could lead a demuxer
    // to treat it as a playlist or session. The local and concat cases name a WAV that would play:
    // following the reference would yield a song and fail the null check, with no need for the
    // server.
    const struct { const char* name; juce::String text; } cases[] = {
        { "hls.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + url + "a.ts\n#EXT-X-ENDLIST\n" },
        { "hls.m4a", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + url + "list.m3u8\n" },
        { "local.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\nfile://" + real.getFullPathName() + "\n#EXT-X-ENDLIST\n" },
        { "concat.ogg", "ffconcat version 1.0\nfile '" + real.getFullPathName() + "'\n" },
        { "sdp.opus", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio " + juce::String (server.port)
                          + " RTP/AVP 0\n" },
    };
    for (const auto& c : cases)
    {
        const auto file = tmp / c.name;
        file.replaceWithText (c.text);
        juce::String error;
        EXPECT_EQ (load (file, error), nullptr) << c.name;
        EXPECT_EQ (error, juce::String ("Can't read ") + c.name);
    }
    // Gives the server thread, which polls every 50 ms, time to count a connection still waiting
    // in its queue before the total is read.
    juce::Thread::sleep (100);
    EXPECT_EQ (server.connections.load(), 0);
}

TEST (HostileSongs, ACancelledLoadStopsInsideFfmpeg)
{
    SongFolder tmp;
    const auto wav = tmp / "source.wav";
    ASSERT_TRUE (writeWav (wav, makeProgramme (2, 48000, 48000), 48000, 16));
    const auto mp3 = tmp / "song.mp3";
    ASSERT_TRUE (lameEncode (wav, mp3));

    // Uses the format directly instead of going through load, so that no other registered format
    // can answer for it.
    ks::FfmpegAudioFormat format;
    std::atomic<bool> cancel { true };
    {
        // The flag is already raised when the reader is created, so opening itself must give up.
        const ks::ScopedReadCancel scope (&cancel);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (mp3.createInputStream().release(), true));
        EXPECT_EQ (reader, nullptr);
    }
    // The flag is still true here, but its scope has ended. The same file now opens, which shows
    // both that the cancel caused the null above and that it does not outlast its scope.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (mp3.createInputStream().release(), true));
    EXPECT_NE (reader, nullptr);
}

// A song keeps its first two channels of up to a 7.1 mix; a stream that names more is damage (the decoder
// would hold state for every channel it names, for AAC half a megabyte each) and is refused.
TEST (HostileSongs, AStreamNamingMoreChannelsThanASongHasIsRefused)
{
    SongFolder tmp;
    const int frames = 22050;
    const auto stereo = tmp / "stereo.wav";
    ASSERT_TRUE (writeWav (stereo, makeProgramme (2, frames, 44100), 44100, 16));
    // These two encodes are the raw material for the channel table cases: the helpers take their
    // bytes and put another table in, so no encoder has to support the odd layouts.
    const auto adts = tmp / "stereo.aac";
    ASSERT_TRUE (ffmpegEncode (stereo, adts, { "-c:a", "aac", "-f", "adts" }));
    const auto eight = tmp / "eight.wav";
    ASSERT_TRUE (writeWav (eight, makeProgramme (8, frames, 44100), 44100, 16));
    const auto octagon = tmp / "octagon.m4a";
    ASSERT_TRUE (ffmpegEncode (eight, octagon, { "-af", "aformat=channel_layouts=octagonal", "-c:a", "aac" }));

    // channels: what the stream names. An Opus stream of that many; or an AAC stream whose channel table
    // lays them out as pairs, singles, lfes and back pairs, in each ADTS frame or in an M4A's configuration.
    enum Kind { opus, adtsTable, m4aTable };
    // For the table cases channels must equal 2 * pairs + singles + lfes + 2 * backPairs, as the
    // expectations below go by it: table48 is 30 + 15 + 3, table78 is 30 + 15 + 3 + 30.
    // octagon.m4a leaves the counts at 0 and is loaded just as it was encoded above.
    const struct { const char* name; Kind kind; int channels; int pairs = 0, singles = 0, lfes = 0, backPairs = 0; } cases[] = {
        { "mono.opus", opus, 1 }, { "stereo.opus", opus, 2 }, { "surround.opus", opus, 6 },
        { "wide.opus", opus, 8 }, { "nine.opus", opus, 9 }, { "many.opus", opus, 64 },
        { "table6.aac", adtsTable, 6, 2, 1, 1 }, { "table8.aac", adtsTable, 8, 3, 1, 1 },
        { "table9.aac", adtsTable, 9, 4, 1, 0 }, { "table48.aac", adtsTable, 48, 15, 15, 3 },
        { "table78.aac", adtsTable, 78, 15, 15, 3, 15 },
        { "octagon.m4a", m4aTable, 8 }, { "table47.m4a", m4aTable, 47, 15, 14, 3 },
    };
    for (const auto& c : cases)
    {
        const auto file = tmp / c.name;
        if (c.kind == opus)
        {
            const auto wav = tmp / (juce::String (c.channels) + ".wav");
            ASSERT_TRUE (writeWav (wav, makeProgramme (c.channels, frames, 44100), 44100, 16));
            // Mapping family 255 gives the channels no speaker meaning, which is what allows
            // counts such as 9 and 64.
            ASSERT_TRUE (ffmpegEncode (wav, file, { "-c:a", "libopus", "-mapping_family", "255" })) << c.name;
        }
        else if (c.pairs > 0)
        {
            const auto data = c.kind == adtsTable ? adtsWithChannelTable (bytesOf (adts), c.pairs, c.singles, c.lfes, c.backPairs)
                                                  : m4aWithChannelTable (bytesOf (octagon), c.pairs, c.singles, c.lfes, c.backPairs);
            ASSERT_GT (data.getSize(), 0u) << c.name;
            ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        }
        juce::String error;
        const auto song = load (file, error, 44100.0);
        // The line is drawn at 64 channels, not at 8: many.opus with 64 must still load, with its
        // first two channels kept, and table78.aac is the one case here that must be refused.
        if (c.channels <= 64)
        {
            ASSERT_NE (song, nullptr) << c.name << ": " << error;
            EXPECT_EQ (song->audio.getNumChannels(), std::min (c.channels, 2)) << c.name;
            // Codecs pad and work in whole frames, so the length is only near the source's. The
            // magnitude check after it catches a decode that has the right length but is silent.
            EXPECT_NEAR (song->audio.getNumSamples(), frames, 2048) << c.name;
            EXPECT_GT (song->audio.getMagnitude (0, 0, song->audio.getNumSamples()), 0.01f) << c.name;
        }
        else
        {
            EXPECT_TRUE (song == nullptr) << c.name;
            EXPECT_EQ (error, "Can't read " + file.getFileName()) << c.name;
        }
    }
}

// Seeded byte mutations of a short real file of each format (Ogg Vorbis among them: libvorbis itself
// crashed on damaged setup headers). `visit` gets each mutant, with the most samples it may hold; false
// stops.
void forEachMutant (const juce::File& folder, const std::function<bool (const juce::File&, juce::int64)>& visit)
{
    const int frames = 6000;
    const auto wav = folder.getChildFile ("source.wav");
    ASSERT_TRUE (writeWav (wav, makeProgramme (2, frames, 44100), 44100, 16));

    // With no codec named, ffmpeg chooses one from the extension of the output file.
    const struct { const char* name; juce::StringArray args; } formats[] = {
        { "m.wav", {} }, { "m.aiff", {} }, { "m.flac", {} }, { "m.ogg", { "-c:a", "libvorbis" } },
        { "m.mp3", { "-c:a", "libmp3lame" } }, { "m.m4a", { "-c:a", "aac" } }, { "m.opus", { "-c:a", "libopus" } },
    };
    // The fixed seed makes a failure repeatable. One generator serves all formats in turn, so
    // adding, removing or reordering formats can change the mutants of those that follow.
    std::mt19937 random (2026);
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.name);
        const auto good = folder.getChildFile (juce::String ("good-") + f.name);
        ASSERT_TRUE (ffmpegEncode (wav, good, f.args));
        const auto clean = bytesOf (good);
        // Lossy decoders may add a frame or two; nothing may come out far longer than the source.
        const auto most = (juce::int64) frames * 2 + 4096;
        // Each mutant overwrites the one before it under the same name, so visit has to be done
        // with the file when it returns.
        const auto file = folder.getChildFile (f.name);
        for (int i = 0; i < 250; ++i)
        {
            const auto data = damagedCopy (clean, i, random);
            file.replaceWithData (data.getData(), data.getSize());
            SCOPED_TRACE ("mutant " + std::to_string (i));
            // Leaves the whole function, not just the current format, so later formats go untested
            // after a stop.
            if (! visit (file, most))
                return;
        }
    }
}

// Nothing crashes, and what loads is finite, in range and no longer than the file can hold.
TEST (HostileSongs, MutatedFilesOfEveryFormatNeverCrash)
{
    SongFolder tmp;
    forEachMutant (tmp / ".", [] (const juce::File& file, juce::int64 most) {
        juce::String error;
        // At the file's own rate: a mutated rate is then resampled, an intact one is not.
        if (const auto song = load (file, error, 44100.0))
            EXPECT_TRUE (songInRange (*song, most));
        else
            EXPECT_TRUE (error == "Can't read " + file.getFileName() || error == file.getFileName() + " is empty") << error;
        // Stops at the first failure, whose trace names the format and the mutant's number, rather
        // than repeating it for hundreds more.
        return ! ::testing::Test::HasFailure();
    });
}

// A compressed stream's length comes from what its packets say: a reader that claims 30 minutes at
// 768 kHz (as a 7.9 KB damaged Ogg did: an 11 GB buffer asked for before anything was decoded) and then
// ends after 20,000 samples, as the decoder finds.
class ClaimingFormat : public juce::AudioFormat
{
public:
    // The format and its reader carry the name that JUCE's own Ogg Vorbis classes use, so code
    // that looks at the name treats them as a compressed stream.
    ClaimingFormat() : juce::AudioFormat ("Ogg-Vorbis file", ".ogg") {}
    juce::Array<int> getPossibleSampleRates() override { return { 768000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    // The reader takes over the stream and deletes it with itself, but never reads from it.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override { return new Reader (in); }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override { return nullptr; }

private:
    struct Reader : juce::AudioFormatReader
    {
        explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "Ogg-Vorbis file")
        {
            sampleRate = 768000.0;
            numChannels = 2;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            // 1,382,400,000 samples; in two channels of 4-byte floats that is about 11 GB.
            lengthInSamples = (juce::int64) (768000.0 * 60.0 * 30.0);
        }
        bool readSamples (int* const* dest, int channels, int offset, juce::int64 start, int count) override
        {
            // JUCE passes int pointers even for float data, so the samples are written through a
            // cast; the offset counts samples and holds for both types, as they are equally wide.
            // A null entry is a channel the caller does not want.
            for (int c = 0; c < channels; ++c)
                if (dest[c] != nullptr)
                    for (int i = 0; i < count; ++i)
                        reinterpret_cast<float*> (dest[c] + offset)[i] = start + i < 20000 ? 0.3f * (float) std::sin (0.01 * (double) (start + i)) : 0.0f;
            // The true length shows only once a read reaches the end. A first read of 65536
            // samples from 0 gives 20000 of tone and 45536 zeros, still returns true, and corrects
            // the length. A caller that copied lengthInSamples beforehand goes on believing the
            // claim.
            if (start + count >= 20000)
                lengthInSamples = 20000;
            return true;
        }
    };
};

// Loaded with the address space held to 1 GiB beyond what the process has, where a claimed length that
// became an allocation fails.
[[noreturn]] void loadTheClaimInLittleMemory (const juce::File& file)
{
    long pages = 0;
    // The first number in statm is the whole address space of the process in pages, the same
    // quantity that RLIMIT_AS limits.
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose (f);
    }
    rlimit rl {};
    // The limit is relative to what is already mapped, so it leaves the same 1 GiB however large
    // the test binary and its libraries are. That is ample for the real 20000 samples and far too
    // little for the 11 GB claimed.
    rl.rlim_cur = rl.rlim_max = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + ((rlim_t) 1 << 30);
    setrlimit (RLIMIT_AS, &rl);
    juce::AudioFormatManager formats;
    formats.registerFormat (new ClaimingFormat(), true);
    juce::String error;
    // Loading at the reader's own rate avoids resampling, so the count checked next is the one
    // that was decoded.
    const auto song = ks::loadSong (file, formats, 768000.0, error);
    // The exit code tells the outcomes apart: 2 for no song, 3 for a wrong length, 0 for success.
    // Up to 65536 samples pass, so zeros that fill the rest of a block after the true end are
    // tolerated.
    std::exit (song == nullptr ? 2 : song->audio.getNumSamples() >= 20000 && song->audio.getNumSamples() <= 65536 ? 0 : 3);
}

TEST (HostileSongsDeathTest, ALengthAStreamClaimsIsNeverReservedAtOnce)
{
    // This style starts the test binary afresh for the child, which therefore does not inherit
    // threads or a half-used heap from earlier tests. The memory limit ends with the child and
    // does not touch the tests that follow.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    SongFolder tmp;
    const auto file = tmp / "claims.ogg";
    file.replaceWithText ("7.9 KB of damage");
    EXPECT_EXIT (loadTheClaimInLittleMemory (file), ::testing::ExitedWithCode (0), "");
}
