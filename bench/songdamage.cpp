// The heap a song load holds at its peak, for each of the hostile-songs test's seeded mutants of a short
// real file of every format (seed 2026, 250 each): the worst of them. Every allocation of the process is
// counted (malloc and its kin are taken over here), so the decoder's own buffers count as well. Goal: at
// most four times the decoded size, never a length the file claims.
//   FIGURE song_damaged_peak_mb      the worst peak above what was held before the load
//   FIGURE song_damaged_decoded_mb   the decoded size of the undamaged song, for scale
//   FIGURE song_clean_peak_mb        the worst peak of the undamaged files: the decoders' own share
//   RATIO  song_damaged_peak_vs_clean the worst damaged peak against the worst undamaged one. A decoder's
//          own state no length in the file sets (FFmpeg's AAC decoder holds 535 KB for each channel
//          element a stream configures) outweighs a short song's samples, so this is the fair comparison.
//   FIGURE song_many_channels_peak_mb the worst peak of streams that name dozens of channels: a 64-channel
//          Opus, and AAC whose channel table names 50 (in ADTS frames) or 47 (in an M4A's configuration)
// The worst mutant is named on stderr.
#include "audio/Song.h"
#include "platform/SongFormats.h"
#include "support/Report.h"
#include "tests/audio/SongFixtures.h"

#include <atomic>
#include <malloc.h>
#include <random>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
std::atomic<long long> held { 0 }, peak { 0 };

void* counted (void* p)
{
    if (p != nullptr)
    {
        const auto now = held.fetch_add ((long long) malloc_usable_size (p)) + (long long) malloc_usable_size (p);
        for (auto seen = peak.load(); now > seen && ! peak.compare_exchange_weak (seen, now);)
            ;
    }
    return p;
}

void uncount (void* p)
{
    if (p != nullptr)
        held.fetch_sub ((long long) malloc_usable_size (p));
}
} // namespace

extern "C"
{
void* malloc (size_t n) { return counted (__libc_malloc (n)); }
void* calloc (size_t n, size_t size) { return counted (__libc_calloc (n, size)); }
void free (void* p)
{
    uncount (p);
    __libc_free (p);
}
void* realloc (void* p, size_t n)
{
    uncount (p);
    return counted (__libc_realloc (p, n));
}
void* memalign (size_t alignment, size_t n) { return counted (__libc_memalign (alignment, n)); }
void* aligned_alloc (size_t alignment, size_t n) { return counted (__libc_memalign (alignment, n)); }
int posix_memalign (void** out, size_t alignment, size_t n)
{
    *out = counted (__libc_memalign (alignment, n));
    return *out != nullptr || n == 0 ? 0 : 12;
}
}

int main()
{
    ks::test::SongFolder folder;
    const int frames = 6000;
    const auto wav = folder / "source.wav";
    if (! ks::test::writeWav (wav, ks::test::makeProgramme (2, frames, 44100), 44100, 16))
        return 1;

    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);

    const struct { const char* name; juce::StringArray args; } kinds[] = {
        { "m.wav", {} }, { "m.aiff", {} }, { "m.flac", {} }, { "m.ogg", { "-c:a", "libvorbis" } },
        { "m.mp3", { "-c:a", "libmp3lame" } }, { "m.m4a", { "-c:a", "aac" } }, { "m.opus", { "-c:a", "libopus" } },
    };
    std::mt19937 random (2026);
    long long worst = 0, cleanWorst = 0;
    juce::String worstName;
    for (const auto& kind : kinds)
    {
        const auto good = folder / (juce::String ("good-") + kind.name);
        if (! ks::test::ffmpegEncode (wav, good, kind.args))
            return 1;
        juce::MemoryBlock clean;
        good.loadFileAsData (clean);
        {
            const auto before = held.load();
            peak = before;
            juce::String error;
            const auto song = ks::loadSong (good, formats, 44100.0, error);
            cleanWorst = std::max (cleanWorst, peak.load() - before);
        }
        const auto file = folder / kind.name;
        // The same mutations, in the same order, as the test.
        for (int i = 0; i < 250; ++i)
        {
            const auto data = ks::test::damagedCopy (clean, i, random);
            file.replaceWithData (data.getData(), data.getSize());
            const auto before = held.load();
            peak = before;
            {
                juce::String error;
                const auto song = ks::loadSong (file, formats, 44100.0, error);
            }
            if (peak.load() - before > worst)
            {
                worst = peak.load() - before;
                worstName = juce::String (kind.name) + " #" + juce::String (i);
            }
        }
    }
    long long manyWorst = 0;
    {
        const auto wide = folder / "wide.wav";
        const auto stereo = folder / "stereo.aac";
        const auto octagon = folder / "octagon.m4a";
        if (! ks::test::writeWav (wide, ks::test::makeProgramme (64, frames, 44100), 44100, 16)
            || ! ks::test::ffmpegEncode (wide, folder / "many.opus", { "-c:a", "libopus", "-mapping_family", "255" })
            || ! ks::test::ffmpegEncode (wav, stereo, { "-c:a", "aac", "-f", "adts" })
            || ! ks::test::writeWav (wide, ks::test::makeProgramme (8, frames, 44100), 44100, 16)
            || ! ks::test::ffmpegEncode (wide, octagon, { "-af", "aformat=channel_layouts=octagonal", "-c:a", "aac" }))
            return 1;
        juce::MemoryBlock adts, m4a;
        stereo.loadFileAsData (adts);
        octagon.loadFileAsData (m4a);
        const auto table = ks::test::adtsWithChannelTable (adts, 15, 15, 3);
        const auto config = ks::test::m4aWithChannelTable (m4a, 15, 14, 3);
        if (table.getSize() == 0 || config.getSize() == 0)
            return 1;
        (folder / "table.aac").replaceWithData (table.getData(), table.getSize());
        (folder / "table.m4a").replaceWithData (config.getData(), config.getSize());
        for (const auto* name : { "many.opus", "table.aac", "table.m4a" })
        {
            const auto before = held.load();
            peak = before;
            {
                juce::String error;
                const auto song = ks::loadSong (folder / name, formats, 44100.0, error);
            }
            manyWorst = std::max (manyWorst, peak.load() - before);
        }
    }

    ks::bench::figure ("song_damaged_peak_mb", (double) worst / (1 << 20), "MB");
    ks::bench::figure ("song_damaged_decoded_mb", (double) frames * 2 * sizeof (float) / (1 << 20), "MB");
    ks::bench::figure ("song_clean_peak_mb", (double) cleanWorst / (1 << 20), "MB");
    ks::bench::ratio ("song_damaged_peak_vs_clean", (double) worst / (1 << 20), (double) cleanWorst / (1 << 20));
    ks::bench::figure ("song_many_channels_peak_mb", (double) manyWorst / (1 << 20), "MB");
    std::fprintf (stderr, "worst damaged song: %s\n", worstName.toRawUTF8());
    return 0;
}
