// Song loading: decode, loudness, resampling, song start and overview of a 3-minute 44.1 kHz stereo song
// for a 48 kHz device, from an MP3 and from a FLAC, against ffmpeg decoding and resampling the same file;
// the peak memory of loading a 30-minute file; the resampler's worst image or alias level.
//
//   RATIO load_mp3_3min_s        our load / ffmpeg -i FILE -ar 48000 -f f32le - (in turns, best of 5 each)
//   RATIO load_flac_3min_s       the same for a FLAC file
//   FIGURE load_30min_peak_memory  peak resident growth of a child process loading a 30-minute stereo
//                                  FLAC for 48 kHz, as a multiple of the decoded song's size
//   FIGURE resampler_alias_worst_db  worst image or alias below the signal over a stepped sine sweep
//                                    20 Hz ... 20 kHz, 44.1 -> 48 kHz (negative: below)
//   FIGURE resampler_alias_to_22k_db the same with the sweep continued into the transition band, to 22 kHz
//   FIGURE load_hostile_worst_ms     the slowest refusal or load of hostile files (a header rate of
//                                    2147483647 Hz, a WAV whose data size claims 0xFFFFFFF0 bytes, an HLS
//                                    playlist named .mp3, a project nested 200,000 levels deep), best of 3

#include "support/Report.h"

#include "audio/Resampler.h"
#include "audio/Song.h"
#include "documents/Project.h"
#include "platform/SongFormats.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace
{
// A song-like programme: chords of partials, a beat of noise bursts, slow level changes.
juce::AudioBuffer<float> makeProgramme (int channels, int n, double rate)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::Random random (42);
    const auto tw = juce::MathConstants<double>::twoPi;
    for (int c = 0; c < channels; ++c)
    {
        auto* x = b.getWritePointer (c);
        double burst = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto t = (double) i / rate;
            if (i % (int) (rate / 2) == 0)
                burst = 1.0;
            burst *= 0.9995;
            const auto chord = std::sin (tw * 110 * t) + 0.5 * std::sin (tw * 164.8 * t + c) + 0.3 * std::sin (tw * 277.2 * t)
                               + 0.1 * std::sin (tw * 2217 * t);
            x[i] = (float) (0.2 * (0.7 + 0.3 * std::sin (tw * 0.05 * t)) * chord
                            + 0.15 * burst * (random.nextFloat() * 2 - 1));
        }
    }
    return b;
}

bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& b, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rate, (unsigned) b.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& b, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) b.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

// Our load and ffmpeg's, taken in turns so that both see the same machine; the best of five each.
void putLe32 (juce::MemoryBlock& data, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        static_cast<uint8_t*> (data.getData())[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}

// The slowest of the hostile files, each the best of three tries, in milliseconds.
double worstHostileMs (const juce::File& folder)
{
    const auto wav = folder.getChildFile ("h-source.wav");
    writeWav (wav, makeProgramme (2, 1000, 44100), 44100);
    juce::MemoryBlock clean;
    wav.loadFileAsData (clean);
    const auto at = [&clean] (const char* id) {
        const auto* p = static_cast<const char*> (clean.getData());
        for (size_t i = 12; i + 4 <= clean.getSize(); ++i)
            if (std::memcmp (p + i, id, 4) == 0)
                return i;
        return (size_t) 0;
    };

    auto rate = clean;
    putLe32 (rate, at ("fmt ") + 12, 2147483647u);
    const auto rateFile = folder.getChildFile ("h-rate.wav");
    rateFile.replaceWithData (rate.getData(), rate.getSize());

    auto size = clean;
    putLe32 (size, at ("data") + 4, 0xFFFFFFF0u);
    const auto sizeFile = folder.getChildFile ("h-size.wav");
    sizeFile.replaceWithData (size.getData(), size.getSize());

    const auto playlist = folder.getChildFile ("h-playlist.mp3");
    playlist.replaceWithText ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n");

    std::string deep = "<?xml version=\"1.0\"?><KESTROLIN>";
    for (int i = 0; i < 200000; ++i)
        deep += "<PLAYBACK>";
    const auto project = folder.getChildFile ("h-deep.kestrolin");
    project.replaceWithText (juce::String (deep));

    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    double worst = 0;
    for (const auto& file : { rateFile, sizeFile, playlist })
    {
        double best = 1e30;
        for (int run = 0; run < 3; ++run)
            best = std::min (best, ks::bench::secondsOf ([&] {
                juce::String error;
                (void) ks::loadSong (file, formats, 48000, error);
            }));
        worst = std::max (worst, best);
    }
    double best = 1e30;
    for (int run = 0; run < 3; ++run)
        best = std::min (best, ks::bench::secondsOf ([&] { (void) ks::readProjectFile (project); }));
    return 1000.0 * std::max (worst, best);
}

void compareLoads (const char* what, const juce::File& file)
{
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    const auto command = "ffmpeg -nostdin -v error -i " + file.getFullPathName().quoted ('\'') + " -ar 48000 -f f32le - > /dev/null";
    double ours = 1e30, peer = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        juce::String error;
        std::shared_ptr<ks::Song> song;
        const auto s = ks::bench::secondsOf ([&] { song = ks::loadSong (file, formats, 48000, error); });
        if (song == nullptr)
        {
            std::fprintf (stderr, "load failed: %s\n", error.toRawUTF8());
            return;
        }
        song.reset();
        ours = std::min (ours, s);
        const auto p = ks::bench::secondsOfCommand (command.toStdString());
        if (p < 0)
        {
            std::fprintf (stderr, "ffmpeg failed\n");
            return;
        }
        peer = std::min (peer, p);
    }
    ks::bench::ratio (what, ours, peer);
}

long maxRssKb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: loads the file and prints its peak resident growth and the song's size, in kB.
int memoryChild (const juce::File& file)
{
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    const auto baseline = maxRssKb();
    juce::String error;
    const auto song = ks::loadSong (file, formats, 48000, error);
    if (song == nullptr)
    {
        std::fprintf (stderr, "load failed: %s\n", error.toRawUTF8());
        return 1;
    }
    const auto songKb = (double) song->audio.getNumChannels() * song->audio.getNumSamples() * sizeof (float) / 1024.0;
    std::printf ("%ld %.0f\n", maxRssKb() - baseline, songKb);
    return 0;
}

// Worst spurious level (dB below the tone) over stepped sines from 20 Hz up to topHz, 44.1 -> 48 kHz.
double worstAliasDb (double topHz)
{
    constexpr int order = 16, size = 1 << order;
    juce::dsp::FFT fft (order);
    // A Kaiser window with beta 30: side lobes far below anything the resampler leaves.
    std::vector<float> window ((size_t) size);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) size,
                                                             juce::dsp::WindowingFunction<float>::kaiser, false, 30.0f);
    double worst = -400;
    const int steps = 160;
    for (int s = 0; s <= steps; ++s)
    {
        const auto hz = 20.0 * std::pow (topHz / 20.0, (double) s / steps);
        const int n = size + 4000;
        juce::AudioBuffer<float> in (1, n), out;
        for (int i = 0; i < n; ++i)
            in.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0)));
        ks::resample (in, out, 44100, 48000);
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = out.getSample (0, 1000 + i) * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        const auto bin = hz / 48000.0 * size;
        double signal = 0, spur = 0;
        for (int k = 1; k < size / 2; ++k)
        {
            const auto v = (double) data[(size_t) k];
            if (std::abs (k - bin) <= 24)
                signal = std::max (signal, v);
            else
                spur = std::max (spur, v);
        }
        worst = std::max (worst, 20 * std::log10 (std::max (spur, 1e-30) / signal));
    }
    return worst;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--memory-child")
        return memoryChild (juce::File (juce::String (argv[2])));

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ks-bench-songs-", "", false);
    folder.createDirectory();

    {
        const auto programme = makeProgramme (2, 44100 * 180, 44100);
        const auto wav = folder.getChildFile ("song.wav");
        const auto mp3 = folder.getChildFile ("song.mp3");
        const auto flac = folder.getChildFile ("song.flac");
        writeWav (wav, programme, 44100);
        writeFlac (flac, programme, 44100);
        if (std::system (("lame --quiet -b 192 " + wav.getFullPathName().quoted ('\'') + " " + mp3.getFullPathName().quoted ('\'')).toRawUTF8()) != 0)
            std::fprintf (stderr, "lame failed\n");
        compareLoads ("load_mp3_3min_s", mp3);
        compareLoads ("load_flac_3min_s", flac);
    }

    {
        const auto longFlac = folder.getChildFile ("long.flac");
        writeFlac (longFlac, makeProgramme (2, 44100 * 60 * 30, 44100), 44100);
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        if (child.start (juce::StringArray { self, "--memory-child", longFlac.getFullPathName() }))
        {
            const auto out = juce::StringArray::fromTokens (child.readAllProcessOutput().trim(), " ", "");
            if (out.size() == 2 && out[1].getDoubleValue() > 0)
                ks::bench::figure ("load_30min_peak_memory", out[0].getDoubleValue() / out[1].getDoubleValue(), "x_song_size");
            else
                std::fprintf (stderr, "memory child failed\n");
        }
    }

    ks::bench::figure ("load_hostile_worst_ms", worstHostileMs (folder), "ms");
    ks::bench::figure ("resampler_alias_worst_db", worstAliasDb (20000), "dB");
    ks::bench::figure ("resampler_alias_to_22k_db", worstAliasDb (22000), "dB");

    folder.deleteRecursively();
    return 0;
}
