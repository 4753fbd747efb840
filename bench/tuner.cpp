// Pitch detection: our YIN against aubio's YIN on the same windows, for speed and for accuracy on the
// evaluation notes; also the time per call at higher device rates.

#include "audio/Tuner.h"
#include "support/ReadAudio.h"
#include "support/Report.h"

#include <aubio/aubio.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
// The phase is worked out from the sample index and not summed up, so rounding does not build up
// along the window. The peak is 0.5, well inside full scale.
std::vector<float> sine (double frequency, double rate, int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return x;
}

// The mean over the calls, not the best one: the whole loop is timed once and divided. The search
// range of 27 to 1400 Hz is the one the accuracy checks in main use too, so speed and error
// describe the same work.
double oursSecondsPerCall (const std::vector<float>& x, double rate, int calls)
{
    // Volatile, so that the compiler has to keep the results and cannot drop the calls being
    // timed.
    volatile double sink = 0;
    const auto s = ks::bench::secondsOf ([&] {
        for (int i = 0; i < calls; ++i)
            sink = sink + ks::detectPitch (x.data(), (int) x.size(), rate, 27.0, 1400.0).frequency;
    });
    return s / calls;
}

// aubio's YIN on the same window: hop = window, so every call sees exactly the window given.
struct AubioYin
{
    // The input vector is sized here, so detect must be given the same n: a longer window would be
    // copied past its end.
    AubioYin (int n, double rate)
        : yin (new_aubio_pitch ("yin", (uint_t) n, (uint_t) n, (uint_t) rate)), in (new_fvec ((uint_t) n)), out (new_fvec (1))
    {
        // Hz makes aubio's output directly comparable with ks::detectPitch and with the reference
        // pitches.
        aubio_pitch_set_unit (yin, "Hz");
        aubio_pitch_set_tolerance (yin, 0.12f);
    }
    ~AubioYin()
    {
        del_aubio_pitch (yin);
        del_fvec (in);
        del_fvec (out);
    }
    double detect (const float* x, int n)
    {
        std::copy (x, x + n, in->data);
        aubio_pitch_do (yin, in, out);
        return out->data[0];
    }
    aubio_pitch_t* yin;
    fvec_t* in;
    fvec_t* out;
};

using ks::bench::readMono;

// Takes a copy, so the caller's order is kept. An even count gives the upper of the two middle
// values: of 4 values, index 2. An empty list gives 0, which the cents formula turns into an
// infinite error.
double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// aubio on the command line, as a user would run it: the median of its estimates between 0.3 and 1.5 s.
double aubioCommandLine (const juce::File& file)
{
    const auto command = "aubio pitch -m yin -B 4096 -H 512 '" + file.getFullPathName().toStdString() + "' 2>/dev/null";
    std::vector<double> found;
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        double t, f;
        // Reads pairs of time and frequency until the output ends or a line does not parse. Zero
        // estimates are left out so that unpitched stretches do not pull the median down. If aubio
        // is not installed, there are no pairs and the result is 0.
        while (std::fscanf (pipe, "%lf %lf", &t, &f) == 2)
            if (t >= 0.3 && t <= 1.5 && f > 0)
                found.push_back (f);
        pclose (pipe);
    }
    return median (found);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Time per call on 0.1 s windows at 48 kHz, ours and aubio's on the same window.
    {
        const auto x = sine (110.0, 48000.0, 4800);
        // Built outside the timed part, so aubio's set-up is not counted; its copy of the window
        // into the input vector is.
        AubioYin aubio (4800, 48000.0);
        const int calls = 200;
        const auto ours = oursSecondsPerCall (x, 48000.0, calls);
        volatile double sink = 0;
        const auto peer = ks::bench::secondsOf ([&] {
                              for (int i = 0; i < calls; ++i)
                                  sink = sink + aubio.detect (x.data(), 4800);
                          })
                          / calls;
        ks::bench::ratio ("detect_pitch_time_48k", ours * 1000.0, peer * 1000.0);
    }

    for (auto rate : { 96000.0, 192000.0 })
    {
        // A tenth of a second at either rate, 9600 and 19200 samples, so the figures show the cost
        // of more samples for the same stretch of sound.
        const auto x = sine (110.0, rate, (int) (rate / 10));
        ks::bench::figure ("detect_pitch_ms_" + std::to_string ((int) (rate / 1000)) + "k",
                           oursSecondsPerCall (x, rate, 50) * 1000.0, "ms");
    }

    // Synthetic sines: worst error in cents over the tuner's range.
    {
        double worst = 0;
        // The factor is a step of about 120 cents, which gives 56 tones from 30 Hz to about 1352
        // Hz.
        for (double f = 30.0; f < 1400.0; f *= 1.0717)
        {
            const auto x = sine (f, 48000.0, 4800);
            const auto r = ks::detectPitch (x.data(), 4800, 48000.0, 27.0, 1400.0);
            worst = std::max (worst, std::abs (1200.0 * std::log2 (r.frequency / f)));
        }
        ks::bench::figure ("detect_pitch_sine_worst_error", worst, "cents");
    }

    // The evaluation notes: 4410-sample windows from 0.3 s to 1.5 s, the median estimate against the
    // note's measured pitch.
    const auto eval = juce::File (KS_SHARED_DIR).getChildFile ("eval/tuner");
    std::ifstream csv (eval.getChildFile ("notes.csv").getFullPathName().toStdString());
    std::string line;
    // Drops the heading row before the notes are read.
    std::getline (csv, line);
    double oursSum = 0, peerSum = 0, oursWorst = 0, peerWorst = 0, cliSum = 0;
    int count = 0, oursWithin = 0, peerWithin = 0, octaveWindows = 0;
    while (std::getline (csv, line))
    {
        std::stringstream ss (line);
        std::vector<std::string> cells;
        for (std::string cell; std::getline (ss, cell, ',');)
            cells.push_back (cell);
        // Column 7 is read below, so a row needs eight cells. A row that ends in a comma yields no
        // cell after it, so an empty eighth column is skipped here as well.
        if (cells.size() < 8)
            continue;
        const auto file = eval.getChildFile (cells[0]);
        const auto reference = std::stod (cells[7]);
        double rate = 0;
        const auto x = readMono (file, rate);
        if (x.empty())
            continue;

        const int n = 4410;
        AubioYin aubio (n, rate);
        std::vector<double> ours, peer;
        // octaveWindows runs on over the whole set; the difference from this value is the note's
        // own count in the printed row.
        const auto octaveWindowsBefore = octaveWindows;
        // Windows overlap by half. At 44.1 kHz they start at 13230 and go on in steps of 2205 up
        // to 61740, 23 windows in all.
        for (int start = (int) (0.3 * rate); start + n <= (int) (1.5 * rate); start += n / 2)
        {
            // The octave test below starts at 1100 cents, so a slightly mistuned octave counts
            // too: 219 Hz against 110 Hz is about 1192 cents, while a fifth, about 702, does not
            // count.
            const auto r = ks::detectPitch (x.data() + start, n, rate, 27.0, 1400.0);
            if (r.frequency > 0)
                ours.push_back (r.frequency);
            // A window the tuner would show (confidence above 0.8) an octave or more away from the note.
            if (r.confidence > 0.8 && std::abs (1200.0 * std::log2 (r.frequency / reference)) >= 1100.0)
                ++octaveWindows;
            const auto p = aubio.detect (x.data() + start, n);
            if (p > 0)
                peer.push_back (p);
        }
        // The error is taken from the median, so a few stray windows, even octaves off, hardly
        // move it; octaveWindows is what shows them.
        const auto oursError = std::abs (1200.0 * std::log2 (median (ours) / reference));
        const auto peerError = std::abs (1200.0 * std::log2 (median (peer) / reference));
        const auto cliError = std::abs (1200.0 * std::log2 (aubioCommandLine (file) / reference));
        std::printf ("  %-34s ours %7.2f  aubio %7.2f  aubio-cli %7.2f cents, %d octave windows\n", cells[0].c_str(), oursError,
                     peerError, cliError, octaveWindows - octaveWindowsBefore);
        oursSum += oursError;
        peerSum += peerError;
        // With no estimate from the command line the error is infinite, and one such note would
        // make the mean useless, so it counts as an octave, 1200 cents. The printed row still
        // shows the infinity.
        cliSum += std::isfinite (cliError) ? cliError : 1200.0;
        oursWithin += oursError < 3.0 ? 1 : 0;
        peerWithin += peerError < 3.0 ? 1 : 0;
        oursWorst = std::max (oursWorst, oursError);
        peerWorst = std::max (peerWorst, peerError);
        ++count;
    }
    // Guards the divisions: with no readable notes, no evaluation results are printed.
    if (count > 0)
    {
        ks::bench::ratio ("tuner_eval_mean_error_cents", oursSum / count, peerSum / count);
        ks::bench::ratio ("tuner_eval_mean_error_cents_vs_cli", oursSum / count, cliSum / count);
        ks::bench::ratio ("tuner_eval_worst_error_cents", oursWorst, peerWorst);
        // Here a ratio above 1 favours our detector; in the error ratios above, one below 1 does.
        ks::bench::ratio ("tuner_eval_notes_within_3_cents", oursWithin, peerWithin);
        ks::bench::figure ("tuner_eval_notes", count, "notes");
        ks::bench::figure ("tuner_eval_octave_windows", octaveWindows, "windows");
    }
    return 0;
}
