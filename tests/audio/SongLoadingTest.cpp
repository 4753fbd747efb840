#include "audio/Loudness.h"
#include "audio/Song.h"
#include "audio/SongFixtures.h"
#include "platform/FfmpegAudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ks::test;

namespace
{
struct Loader
{
    juce::AudioFormatManager formats;
    juce::String error;
    Loader() { ks::registerSongFormats (formats); }
    std::shared_ptr<ks::Song> load (const juce::File& f, double rate)
    {
        error = {};
        return ks::loadSong (f, formats, rate, error);
    }
};

// Integrated loudness by ffmpeg's ebur128 filter, from its summary ("I: -23.0 LUFS").
double ffmpegLoudness (const juce::File& file, bool dualMono)
{
    juce::String out;
    if (! runTool ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af",
                     dualMono ? "ebur128=dualmono=true" : "ebur128", "-f", "null", "-" },
                   &out))
        return 1000.0;
    const auto summary = out.fromLastOccurrenceOf ("Integrated loudness:", false, false);
    return summary.fromFirstOccurrenceOf ("I:", false, false).upToFirstOccurrenceOf ("LUFS", false, false).trim().getDoubleValue();
}
} // namespace

TEST (SongLoading, LengthsRatesAndChannels)
{
    SongFolder tmp;
    Loader loader;
    struct Case
    {
        const char* name;
        double fileRate;
        int channels, samples;
        double deviceRate;
        int songChannels, songSamples;
        double songRate;
    };
    for (const auto& c : {
             Case { "a.wav", 44100, 2, 44100, 48000, 2, 47996, 48000 },  // floor(n / rho) - 4
             Case { "b.wav", 48000, 2, 48000, 48000, 2, 48000, 48000 },  // not resampled
             Case { "c.wav", 48000, 1, 30000, 44100, 1, 27558, 44100 },  // mono stays mono
             Case { "d.wav", 44100, 6, 20000, 44100, 2, 20000, 44100 },  // the first two of six
             Case { "e.aiff", 44100.3, 2, 20000, 44100, 2, 20000, 44100.3 }, // within 0.5 Hz: kept
             Case { "f.wav", 44100, 1, 16, 48000, 1, 16, 48000 },         // the shortest song
             Case { "g.wav", 44100, 2, 16, 44100, 2, 16, 44100 },
         })
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp / c.name;
        auto signal = makeProgramme (c.channels, c.samples, c.fileRate);
        for (int ch = 0; ch < c.channels; ++ch)
            signal.applyGain (ch, 0, c.samples, 1.0f / (float) (ch + 1)); // tell the channels apart
        if (file.hasFileExtension ("aiff"))
        {
            // The framework's writer stores whole hertz only; sox stores the rate as given.
            const auto wav = tmp / "for aiff.wav";
            ASSERT_TRUE (writeWav (wav, signal, 44100, 24));
            ASSERT_TRUE (runTool ({ "sox", "-r", juce::String (c.fileRate, 1), wav.getFullPathName(), file.getFullPathName() }));
        }
        else
        {
            ASSERT_TRUE (writeWav (file, signal, c.fileRate, 24));
        }
        const auto song = loader.load (file, c.deviceRate);
        ASSERT_NE (song, nullptr) << loader.error;
        EXPECT_EQ (song->file, file);
        EXPECT_EQ (song->audio.getNumChannels(), c.songChannels);
        EXPECT_EQ (song->audio.getNumSamples(), c.songSamples);
        EXPECT_NEAR (song->sampleRate, c.songRate, 1e-3);
        EXPECT_NEAR (song->fileSampleRate, c.fileRate, 1e-3);
        EXPECT_EQ (song->overviewPairs, 4096);
        EXPECT_EQ (song->overview.size(), 8192u);

        if (c.songRate == c.fileRate && c.samples > 1000)
        {
            // Not resampled: the file's samples, times the normalisation gain, channel for channel.
            const auto g = (float) std::pow (10.0, song->gainDb / 20.0);
            for (int ch = 0; ch < c.songChannels; ++ch)
                for (int i = 0; i < c.samples; i += 101)
                    ASSERT_NEAR (song->audio.getSample (ch, i), signal.getSample (ch, i) * g, 1e-5) << ch << " " << i;
        }
    }
}

TEST (SongLoading, FailuresNameTheFile)
{
    SongFolder tmp;
    Loader loader;
    for (int n : { 0, 1, 15 })
    {
        const auto file = tmp / ("short " + juce::String (n) + ".wav");
        ASSERT_TRUE (writeWav (file, makeProgramme (2, n, 44100), 44100));
        EXPECT_EQ (loader.load (file, 48000), nullptr);
        EXPECT_EQ (loader.error, file.getFileName() + " is empty");
    }
    const auto text = tmp / "notes.wav";
    text.replaceWithText ("not audio at all");
    EXPECT_EQ (loader.load (text, 48000), nullptr);
    EXPECT_EQ (loader.error, "Can't read notes.wav");
}

// 40 minutes become exactly 30 at the file's rate (a low rate keeps the file small).
TEST (SongLoading, LongFilesAreCutAtThirtyMinutes)
{
    SongFolder tmp;
    Loader loader;
    const auto file = tmp / "long.wav";
    const int rate = 4000;
    ASSERT_TRUE (writeWav (file, makeProgramme (1, rate * 60 * 40, rate, 0.1f), rate, 16));
    const auto song = loader.load (file, rate);
    ASSERT_NE (song, nullptr) << loader.error;
    EXPECT_EQ (song->audio.getNumSamples(), rate * 60 * 30);
}

TEST (SongLoading, SilenceAndSongStart)
{
    SongFolder tmp;
    Loader loader;

    const auto silent = tmp / "silent.wav";
    juce::AudioBuffer<float> zeros (2, 48000 * 2);
    zeros.clear();
    ASSERT_TRUE (writeWav (silent, zeros, 48000));
    auto song = loader.load (silent, 48000);
    ASSERT_NE (song, nullptr);
    EXPECT_EQ (song->loudness, -70.0);
    EXPECT_EQ (song->gainDb, 0.0);
    EXPECT_EQ (song->songStart, 0.0);
    for (size_t i = 0; i < song->overview.size(); ++i)
        ASSERT_EQ (song->overview[i], 0.0f);

    const auto leadIn = tmp / "lead-in.wav";
    ASSERT_TRUE (writeWav (leadIn, makeProgramme (2, 48000 * 4, 48000, 0.3f, 48000 * 2), 48000));
    song = loader.load (leadIn, 48000);
    ASSERT_NE (song, nullptr);
    EXPECT_NEAR (song->songStart, 1.99, 1e-9);
    song = loader.load (leadIn, 44100); // resampled: the same start within a window
    ASSERT_NE (song, nullptr);
    EXPECT_NEAR (song->songStart, 1.99, 0.0101);

    const auto loud = tmp / "loud.wav";
    ASSERT_TRUE (writeWav (loud, makeProgramme (2, 48000, 48000), 48000));
    EXPECT_EQ (loader.load (loud, 48000)->songStart, 0.0);
}

TEST (SongLoading, StartWindowsAndThreshold)
{
    // Windows of 10 ms; the first at or above 1 % of the loudest (and 1e-4) marks the start, less one.
    juce::AudioBuffer<float> b (1, 1000);
    b.clear();
    for (int i = 500; i < 510; ++i)
        b.setSample (0, i, 0.02f); // window 50 (of 10 samples at 1000 Hz): RMS 0.02
    for (int i = 700; i < 710; ++i)
        b.setSample (0, i, 1.0f); // the loudest window: threshold 0.01
    EXPECT_NEAR (ks::findSongStart (b, 1000), 0.49, 1e-12);
    b.applyGain (0, 500, 10, 0.4f); // RMS 0.008, below the threshold now
    EXPECT_NEAR (ks::findSongStart (b, 1000), 0.69, 1e-12);

    juce::AudioBuffer<float> quiet (1, 1000);
    quiet.clear();
    quiet.setSample (0, 999, 1e-5f); // nothing reaches 1e-4
    EXPECT_EQ (ks::findSongStart (quiet, 1000), 0.0);
}

TEST (SongLoading, OverviewBracketsZero)
{
    for (int n : { 5, 4095, 4096, 100000 })
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
        {
            b.setSample (0, i, 0.25f + 0.5f * (float) i / (float) n); // positive only
            b.setSample (1, i, 0.1f);
        }
        const auto song = ks::makeSong (std::move (b), 48000, {}, 0);
        EXPECT_EQ (song->fileSampleRate, 48000.0);
        ASSERT_EQ (song->overview.size(), 8192u);
        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ (song->overview[(size_t) (2 * i)], 0.0f) << n << " " << i;
            ASSERT_GT (song->overview[(size_t) (2 * i + 1)], 0.0f) << n << " " << i;
        }
        EXPECT_NEAR (song->overview.back(), 0.75f, 0.5f / (float) n + 1e-6f);
    }
}

// A long song's windows, overview pairs and peak are measured in several ranges at once: the results are
// those of the whole song, wherever its loudest part lies.
TEST (SongLoading, LongSongsAreMeasuredWhole)
{
    const int rate = 48000, W = 480, n = 3000017;
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    juce::Random random (11);
    const auto noise = [&] (int from, int to, float a) {
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < to; ++i)
                b.setSample (c, i, a * (random.nextFloat() * 2 - 1));
    };
    noise (400 * W, 2000 * W, 0.005f); // under 1 % of the loudest window
    noise (2000 * W, n - 20 * W, 0.05f);
    noise (n - 20 * W, n, 1.0f);        // the loudest windows, in the last range
    b.setSample (1, n - 5, -1.25f);

    double peakDb = 0;
    ks::measureLoudness (b, rate, &peakDb);
    EXPECT_EQ (peakDb, 20.0 * std::log10 (1.25));
    EXPECT_NEAR (ks::findSongStart (b, rate), 19.99, 1e-9);

    auto copy = b;
    const auto song = ks::makeSong (std::move (copy), rate, {}, 0);
    EXPECT_NEAR (song->songStart, 19.99, 1e-9);
    for (int64_t i = 0; i < 4096; ++i)
    {
        const auto start = i * n / 4096, end = (i + 1) * n / 4096;
        float lo = 0.0f, hi = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (auto k = start; k < end; ++k)
            {
                lo = std::min (lo, b.getSample (c, (int) k));
                hi = std::max (hi, b.getSample (c, (int) k));
            }
        ASSERT_EQ (song->overview[(size_t) (2 * i)], lo) << i;
        ASSERT_EQ (song->overview[(size_t) (2 * i + 1)], hi) << i;
    }
}

TEST (SongLoading, NormalisationGain)
{
    struct Case { double loudness, peak, gain; };
    for (const auto& c : { Case { -30, -3, 2 }, Case { -30, -0.5, 0 }, Case { -10, 0, -13 }, Case { -10, -30, -13 },
                           Case { -60, -50, 24 }, Case { -69, -60, 0 }, Case { -70, -60, 0 }, Case { 30, 0, -40 },
                           Case { -25, -10, 2 } })
        EXPECT_DOUBLE_EQ (ks::computeNormalisationGain (c.loudness, c.peak, -23), c.gain) << c.loudness << " " << c.peak;
}

TEST (SongLoading, LoudnessGates)
{
    // Shorter than one 400 ms block, or no channels: -70.
    juce::AudioBuffer<float> shortOne (2, 4800 * 4 - 1);
    shortOne.clear();
    shortOne.setSample (0, 10, 1.0f);
    double peak = 0;
    EXPECT_EQ (ks::measureLoudness (shortOne, 48000, &peak), -70.0);
    EXPECT_DOUBLE_EQ (peak, 0.0);
    juce::AudioBuffer<float> none;
    EXPECT_EQ (ks::measureLoudness (none, 48000, &peak), -70.0);
    EXPECT_EQ (peak, -120.0);

    // The same signal as mono measures about 3.01 dB louder than in one channel of a stereo file.
    const auto mono = makeProgramme (1, 48000 * 3, 48000);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.clear();
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    EXPECT_NEAR (ks::measureLoudness (mono, 48000) - ks::measureLoudness (stereo, 48000), 10 * std::log10 (2.0), 1e-6);

    // A 1 kHz sine at full scale on both channels reads 0 LUFS (the -0.691 offsets the weighting at 1 kHz).
    juce::AudioBuffer<float> sine (2, 48000 * 2);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            sine.setSample (c, i, (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / 48000.0));
    EXPECT_NEAR (ks::measureLoudness (sine, 48000, &peak), 0.0, 0.05);
    EXPECT_NEAR (peak, 0.0, 0.01);

    // A quiet passage 20 dB down is gated out relative to the loud one.
    auto gated = makeProgramme (2, 48000 * 20, 48000);
    juce::AudioBuffer<float> firstHalf (2, 48000 * 10);
    for (int c = 0; c < 2; ++c)
        firstHalf.copyFrom (c, 0, gated, c, 0, 48000 * 10);
    const auto loudOnly = ks::measureLoudness (firstHalf, 48000);
    gated.applyGain (48000 * 10, 48000 * 10, 0.05f);
    EXPECT_NEAR (ks::measureLoudness (gated, 48000), loudOnly, 0.3);
}

// Our integrated loudness against ffmpeg's ebur128 filter on the same files.
TEST (SongLoading, LoudnessAgreesWithEbur128)
{
    SongFolder tmp;
    Loader loader;
    struct Case { const char* name; int channels; double rate; float amplitude; };
    for (const auto& c : { Case { "stereo.wav", 2, 44100, 0.3f }, Case { "quiet stereo.wav", 2, 48000, 0.01f },
                           Case { "mono.wav", 1, 44100, 0.5f }, Case { "stereo 96k.wav", 2, 96000, 0.2f } })
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp / c.name;
        auto signal = makeProgramme (c.channels, (int) (c.rate * 6), c.rate, c.amplitude);
        // A quiet middle, so that both gates take part.
        signal.applyGain ((int) (c.rate * 2), (int) (c.rate * 2), 0.02f);
        ASSERT_TRUE (writeWav (file, signal, c.rate, 24));
        const auto song = loader.load (file, 48000);
        ASSERT_NE (song, nullptr);
        const auto reference = ffmpegLoudness (file, c.channels == 1);
        EXPECT_NEAR (song->loudness, reference, 0.15);
        // Louder songs are cut to -23 LUFS; quieter ones are raised at most to a -1 dBFS peak.
        if (song->loudness > -23)
            EXPECT_NEAR (ks::measureLoudness (song->audio, song->sampleRate), -23.0, 0.1);
        else
            EXPECT_LE (song->audio.getMagnitude (0, song->audio.getNumSamples()), std::pow (10.0f, -1.0f / 20.0f) * 1.01f);
    }
}

// A song decoded before the device's rate is known becomes, at that rate, the very song a load at that
// rate makes: every sample, the start, the overview, the loudness and the gain.
TEST (SongLoading, DecodedAheadIsTheSongOfALoadAtTheRate)
{
    SongFolder tmp;
    Loader loader;
    const auto wav = tmp / "song.wav";
    ASSERT_TRUE (writeWav (wav, makeProgramme (2, 44100 * 20 + 333, 44100, 0.4f, 2500), 44100, 16));
    const auto mp3 = tmp / "song.mp3", flac = tmp / "song.flac", mono = tmp / "mono.wav";
    ASSERT_TRUE (lameEncode (wav, mp3));
    ASSERT_TRUE (ffmpegEncode (wav, flac, {}));
    ASSERT_TRUE (writeWav (mono, makeProgramme (1, 48000 * 3, 48000), 48000, 24));
    for (const auto& file : { wav, mp3, flac, mono })
        for (const auto rate : { 44100.0, 48000.0, 96000.0, 22050.0, 4000.0 })
        {
            SCOPED_TRACE (file.getFileName() + " at " + juce::String (rate));
            const auto loaded = loader.load (file, rate);
            ASSERT_NE (loaded, nullptr) << loader.error;
            juce::String error;
            const auto decoded = ks::decodeSong (file, loader.formats, error);
            ASSERT_NE (decoded, nullptr) << error;
            const auto song = ks::songAtRate (*decoded, rate, error);
            ASSERT_NE (song, nullptr) << error;
            EXPECT_EQ (song->sampleRate, loaded->sampleRate);
            EXPECT_EQ (song->fileSampleRate, loaded->fileSampleRate);
            EXPECT_EQ (song->songStart, loaded->songStart);
            EXPECT_EQ (song->loudness, loaded->loudness);
            EXPECT_EQ (song->gainDb, loaded->gainDb);
            EXPECT_EQ (song->overview, loaded->overview);
            ASSERT_EQ (song->audio.getNumChannels(), loaded->audio.getNumChannels());
            ASSERT_EQ (song->audio.getNumSamples(), loaded->audio.getNumSamples());
            for (int c = 0; c < song->audio.getNumChannels(); ++c)
                EXPECT_EQ (std::memcmp (song->audio.getReadPointer (c), loaded->audio.getReadPointer (c),
                                        sizeof (float) * (size_t) song->audio.getNumSamples()),
                           0);
        }
}
