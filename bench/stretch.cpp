// Speed and key: our render of a 3-minute 44.1 kHz stereo song against Rubber Band's command line on the
// same file, our FFT against the framework's, thread scaling, and the pitch and length accuracy on sines.

#include "audio/Fft.h"
#include "audio/SpeedKeyRender.h"
#include "audio/Tuner.h"
#include "tests/audio/MeasuredFrequency.h"
#include "support/ReadAudio.h"
#include "support/Report.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Chords that change every half second over a bass line, with noise bursts on the beats: tonal and
// percussive material, deterministic.
juce::AudioBuffer<float> makeSongAudio (double rate, double seconds)
{
    // The sample count truncates to an int: 180 s at 44.1 kHz is 7,938,000 frames, well within
    // range.
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    // A fixed seed gives the same noise on each run, so timings from separate runs are of the same
    // material.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double roots[] = { 110.0, 146.83, 130.81, 98.0 };
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // A root holds for two seconds and the four repeat after eight: t = 5 s gives bar 2, so
        // 130.81 Hz.
        const int bar = (int) (t / 2.0) % 4;
        const double root = roots[bar];
        const double beatPhase = std::fmod (t, 0.5);
        double l = 0.25 * std::sin (2 * pi * root * 0.5 * t);
        double r = l;
        // Multiples of the root in equal temperament: the octave, then a major third (2 x 2^(4/12)
        // = 2.5198) and a fifth (2 x 2^(7/12) = 2.9966) above it, then the second octave.
        for (double ratio : { 2.0, 2.5198, 2.9966, 4.0 })
        {
            l += 0.06 * std::sin (2 * pi * root * ratio * t);
            // The right channel is 0.1 % sharp and shifted in phase, so the two channels differ
            // and the stereo render has real work in both.
            r += 0.06 * std::sin (2 * pi * root * ratio * 1.001 * t + 0.3);
        }
        // The burst starts at 0.3 and is down to about 0.005 after 0.1 s. With the bass at 0.25
        // and four partials at 0.06 the sum stays below 0.8, so the 16-bit file does not clip.
        const double burst = std::exp (-beatPhase * 40.0) * 0.3;
        l += burst * noise (rng);
        r += burst * noise (rng);
        b.setSample (0, i, (float) l);
        b.setSample (1, i, (float) r);
    }
    return b;
}

// Writes 16-bit PCM. The writer is destroyed on return, which completes the header and closes the
// file, so the caller can open it at once. False means no writer could be made or the samples were
// not written.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // FileOutputStream continues at the end of an existing file, so an old one has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it exists, so ours lets go to avoid a double delete. This
    // must come after the null check: when no writer is made, the stream is still ours to free.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

std::shared_ptr<ks::Song> songOf (juce::AudioBuffer<float> audio, double rate, const juce::File& file)
{
    return ks::makeSong (std::move (audio), rate, file, rate);
}

// The shortest of several runs, since other load on the machine can only add time. Returns -1 as
// soon as a render gives no song, which main takes as failure.
double renderSeconds (const ks::Song& song, double speed, double semitones, int threads, int runs = 3)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        // Declared inside the loop so that one result is freed before the next render starts, and
        // outside the timed call.
        std::shared_ptr<ks::Song> out;
        best = std::min (best, ks::bench::secondsOf ([&] { out = ks::renderSpeedKey (song, speed, semitones, nullptr, threads); }));
        if (out == nullptr)
            return -1.0;
    }
    return best;
}

// Worst key-change error in cents over the sine table of both rates.
double keyShiftWorst = 0.0;

// Renders ten-second mono sines through each speed and key case and reports the pitch error in
// cents and the length error in samples. Key-changing cases also raise keyShiftWorst, which main
// prints after both rates have run.
void accuracy (double rate)
{
    // Rounded to a tenth of a kHz for the figure's name: 44100 gives 44.1.
    const juce::String r (juce::roundToInt (rate / 100.0) / 10.0);
    for (double f : { 440.0, 110.0, 196.0, 330.0 })
    {
        const int n = (int) (rate * 10.0);
        juce::AudioBuffer<float> audio (1, n);
        for (int i = 0; i < n; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (2 * pi * f * i / rate));
        const auto song = songOf (std::move (audio), rate, {});
        struct Case
        {
            const char* name;
            double speed, semitones;
        };
        for (const Case& c : { Case { "up12", 1.0, 12.0 }, Case { "speed75", 0.75, 0.0 }, Case { "speed80_up2", 0.8, 2.0 },
                               Case { "speed50_down12", 0.5, -12.0 }, Case { "down12", 1.0, -12.0 },
                               Case { "speed150_down2", 1.5, -2.0 }, Case { "speed50_up2", 0.5, 2.0 },
                               Case { "speed150_up12", 1.5, 12.0 }, Case { "speed125_down12", 1.25, -12.0 } })
        {
            const auto out = ks::renderSpeedKey (*song, c.speed, c.semitones, nullptr);
            const int len = out->audio.getNumSamples();
            // Measured between one sixth and five sixths of the output, to keep the start and end
            // of the render out of the reading.
            const double got = ks::test::measuredFrequency (out->audio.getReadPointer (0), len / 6, len * 5 / 6, rate);
            // Speed does not enter here: a speed change alone must leave the pitch as it was. 440
            // Hz up 12 semitones should be 880 Hz, and a reading of 881 Hz would be about 2 cents
            // sharp.
            const double want = f * std::pow (2.0, c.semitones / 12.0);
            const juce::String what = "accuracy_" + r + "k_" + juce::String ((int) f) + "Hz_" + c.name;
            const double cents = 1200.0 * std::log2 (got / want);
            ks::bench::figure ((what + "_cents").toStdString(), cents, "cents");
            // The speed75 case changes no key, so it is reported but left out of the worst
            // key-change error.
            if (c.semitones != 0.0)
                keyShiftWorst = std::max (keyShiftWorst, std::abs (cents));
            // Positive when the render is too long. 441,000 samples at speed 0.75 should become
            // 588,000.
            ks::bench::figure ((what + "_length_error").toStdString(),
                               (double) (len - std::llrint (n / c.speed)), "samples");
        }
    }
}

using ks::bench::readMono;

// The tuner's reading of a note: the median of 0.1 s windows between 0.3 s and 1.5 s.
double notePitch (const std::vector<float>& x, double rate)
{
    std::vector<double> found;
    const int n = (int) (rate / 10);
    // Windows overlap by half. At 44.1 kHz they are 4410 samples long and 2205 apart, giving up to
    // 23 readings; a shorter note gives fewer.
    for (int start = (int) (0.3 * rate); start + n <= std::min ((int) x.size(), (int) (1.5 * rate)); start += n / 2)
    {
        const auto p = ks::detectPitch (x.data() + start, n, rate, 27.0, 1400.0);
        if (p.frequency > 0)
            found.push_back (p.frequency);
    }
    // With no pitched window the result is 0, and the caller's log2 turns that into an infinite
    // error instead of hiding it.
    if (found.empty())
        return 0.0;
    std::sort (found.begin(), found.end());
    // The median keeps a few stray readings, such as octave errors, from moving the result. For an
    // even count it is the upper of the middle two.
    return found[found.size() / 2];
}

// Real guitar notes shifted by our render and by Rubber Band, read with the tuner's detector.
void realNotes (const juce::File& folder)
{
    const auto eval = juce::File (KS_SHARED_DIR).getChildFile ("eval/tuner");
    juce::StringArray lines;
    eval.getChildFile ("notes.csv").readLines (lines);
    double oursWorst = 0.0, peerWorst = 0.0;
    for (const char* name : { "audio/gtr_steel_E2_00c.flac", "audio/gtr_steel_A2_00c.flac", "audio/gtr_steel_G3_00c.flac" })
    {
        const auto file = eval.getChildFile (name);
        double rate = 0.0;
        auto x = readMono (file, rate);
        if (x.empty())
            continue;
        // The note's measured pitch from the table (its last column).
        double reference = 0.0;
        // The eighth field of the row that starts with this file's path; if several match, the
        // last one counts. Measuring against the recorded pitch keeps the guitar's own tuning out
        // of the shift error.
        for (auto& line : lines)
            if (line.startsWith (name))
                reference = juce::StringArray::fromTokens (line, ",", "")[7].getDoubleValue();
        juce::AudioBuffer<float> audio (1, (int) x.size());
        audio.copyFrom (0, 0, x.data(), (int) x.size());
        const auto song = ks::makeSong (std::move (audio), rate, file, rate);
        const auto shifted = folder.getChildFile ("shifted.wav");
        for (double semitones : { -12.0, -3.0, 3.0, 12.0 })
        {
            const double want = reference * std::pow (2.0, semitones / 12.0);
            // Speed 1 keeps the note's length, so notePitch looks at the same part of the note as
            // in the recording.
            const auto out = ks::renderSpeedKey (*song, 1.0, semitones, nullptr);
            const auto* y = out->audio.getReadPointer (0);
            const double ours = 1200.0 * std::log2 (notePitch ({ y, y + out->audio.getNumSamples() }, rate) / want);

            // Removes the previous interval's result, so it cannot be read as this one's.
            shifted.deleteFile();
            const auto command = "rubberband -q -p " + juce::String (semitones) + " '" + file.getFullPathName() + "' '"
                                 + shifted.getFullPathName() + "' > /dev/null 2>&1";
            double peerRate = 0.0;
            // A failed command counts as 1200 cents, a whole octave off, and the comparison goes
            // on.
            const double peer = std::system (command.toRawUTF8()) == 0
                                    ? 1200.0 * std::log2 (notePitch (readMono (shifted, peerRate), rate) / want)
                                    : 1200.0;
            std::printf ("  %-30s %+5.0f semitones: ours %7.2f  rubberband %7.2f cents\n", name, semitones, ours, peer);
            oursWorst = std::max (oursWorst, std::abs (ours));
            peerWorst = std::max (peerWorst, std::abs (peer));
        }
    }
    ks::bench::ratio ("keyshift_notes_worst_cents", oursWorst, peerWorst);
}

// The two transforms differ in length, so they are compared by points per second and not by time
// per call. The framework's FFT takes a power of two, here 2^13 = 8192, while ours runs at 6144 =
// 3 x 2^11.
void fftThroughput()
{
    const int ours = 6144, theirs = 8192, rounds = 20000;
    std::vector<float> x ((size_t) ours);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (auto& v : x)
        v = d (rng);
    ks::RealFft fft ((size_t) ours);
    std::vector<std::complex<float>> spectrum ((size_t) ours / 2);
    // Volatile, so the compiler has to keep the transforms whose results feed it.
    volatile float sink = 0.0f;
    const double ourSeconds = ks::bench::secondsOf ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            fft.forward (x.data(), spectrum.data());
            sink = sink + spectrum[7].real();
        }
    });

    juce::dsp::FFT juceFft (13);
    // The framework transforms in place and needs room for twice the transform size in floats.
    std::vector<float> buffer ((size_t) theirs * 2), input ((size_t) theirs);
    for (auto& v : input)
        v = d (rng);
    const double juceSeconds = ks::bench::secondsOf ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            // The last round overwrote the buffer with its spectrum, so the input is put back each
            // time; this copy is part of the measured time.
            std::copy (input.begin(), input.end(), buffer.begin());
            juceFft.performRealOnlyForwardTransform (buffer.data(), true);
            sink = sink + buffer[7];
        }
    });
    // Higher is better here, unlike the ratios in seconds or cents.
    const double ourRate = ours * (double) rounds / ourSeconds, juceRate = theirs * (double) rounds / juceSeconds;
    ks::bench::ratio ("fft_points_per_second_6144_vs_juce_8192", ourRate, juceRate);
}
} // namespace

int main()
{
    const double rate = 44100.0;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-stretch");
    folder.createDirectory();
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    auto audio = makeSongAudio (rate, 180.0);
    if (! writeWav (in, audio, rate))
    {
        std::fprintf (stderr, "cannot write %s\n", in.getFullPathName().toRawUTF8());
        return 1;
    }
    // Our render reads the same samples the peer reads from the file (16-bit).
    juce::AudioFormatManager formats;
    // createReaderFor can only open formats that are registered, so this comes first.
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
    juce::AudioBuffer<float> fromFile (2, (int) reader->lengthInSamples);
    reader->read (&fromFile, 0, (int) reader->lengthInSamples, 0, true, true);
    reader.reset();
    const auto song = songOf (std::move (fromFile), rate, in);

    const unsigned cores = std::thread::hardware_concurrency();
    ks::bench::figure ("threads_by_rule", ks::speedKeyThreadCount (cores), "threads");

    struct Setting
    {
        const char* name;
        double speed, semitones;
        // Rubber Band takes a time ratio, the inverse of our speed: 0.8 becomes -t 1.25 and 0.5
        // becomes -t 2. Its -p is in semitones like ours, so both fields must be changed together.
        const char* peerArgs;
    };
    for (const Setting& s : { Setting { "speed80_up2", 0.8, 2.0, "-t 1.25 -p 2" }, Setting { "speed50_down12", 0.5, -12.0, "-t 2 -p -12" } })
    {
        const double ours = renderSeconds (*song, s.speed, s.semitones, 0);
        const auto command = juce::String ("rubberband -q ") + s.peerArgs + " '" + in.getFullPathName() + "' '"
                             + out.getFullPathName() + "' > /dev/null 2>&1";
        // This time includes the process start and the reading and writing of files; ours covers
        // the render of a song already in memory.
        const double peer = ks::bench::secondsOfCommand (command.toStdString());
        if (ours < 0 || peer < 0)
        {
            std::fprintf (stderr, "render or rubberband failed for %s\n", s.name);
            return 1;
        }
        ks::bench::ratio (std::string ("render_3min_44k_stereo_") + s.name + "_seconds_vs_rubberband", ours, peer);
    }

    // One core is left free, up to eight threads: 8 cores give 7 and 16 give 8.
    // hardware_concurrency may return 0 when it does not know, which gives 1 here and avoids the
    // unsigned wrap of cores - 1.
    const int most = (int) std::min (8u, cores > 1 ? cores - 1 : 1u);
    double single = 0.0;
    // One thread has to come first, because the later speedups divide its time by theirs. The last
    // entry can repeat an earlier one: five cores make it 4 again.
    for (int threads : { 1, 2, 4, most })
    {
        const double t = renderSeconds (*song, 0.8, 2.0, threads, threads == 1 ? 1 : 2);
        if (threads == 1)
            single = t;
        ks::bench::figure ("render_3min_speed80_up2_threads_" + std::to_string (threads) + "_seconds", t, "s");
        ks::bench::figure ("render_3min_speed80_up2_threads_" + std::to_string (threads) + "_speedup", single / t, "x");
    }

    fftThroughput();
    accuracy (44100.0);
    accuracy (48000.0);
    // Must follow both accuracy calls, which build up this maximum.
    ks::bench::figure ("keyshift_worst_cents", keyShiftWorst, "cents");
    realNotes (folder);
    folder.deleteRecursively();
    return 0;
}
