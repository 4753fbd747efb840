// Beat analysis on the evaluation clips of shared/eval/beats against aubio, and the cancel latency on a
// 30-minute song.
//
//   RATIO beats_time_<clip>_s      file to beats: our load at 48 kHz plus analysis / `aubio beat FILE` as a
//                                  whole process (best of 3 each)
//   RATIO beats_time_total_s       the same summed over the clips
//   FIGURE beats_f_<clip>_ours, beats_f_<clip>_aubio   beat F-measure at +-70 ms
//   FIGURE beats_gate_<clip>       1 when our stability gate accepted a tempo (the clip got beats)
//   RATIO beats_f_mean_gated       mean F over the clips our gate accepted, ours / aubio's
//   RATIO beats_f_mean_all         mean F over all clips (a refused clip scores 0 for us)
//   RATIO tempo_<clip>             our globalTempo / the clip's median tempo, constant-tempo clips
//   FIGURE downbeat_f_<clip>, downbeat_f_mean_4_4   bar starts of the 4/4 clips: F at +-70 ms of the
//                                  beats our grid marks as downbeats against the truth's position-1 beats
//   FIGURE tempo_within_2pct_share, tempo_octave_double, tempo_octave_half  over the constant-tempo clips
//   FIGURE cancel_latency_<when>_ms  raising the flag at a point of the analysis of a 30-minute song to
//                                    analyseBeats returning; cancel_latency_worst_ms the largest

#include "tests/audio/BeatSignals.h"
#include "support/Report.h"

#include "audio/BeatAnalysis.h"
#include "audio/Song.h"
#include "platform/SongFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Clip
{
    std::string id;
    double bpmMedian = 0;
    int tempoChanges = 0;
    std::string timeSignature;
};

std::vector<Clip> readClips (const std::string& csv)
{
    std::vector<Clip> clips;
    std::ifstream in (csv);
    std::string line;
    std::getline (in, line); // header
    while (std::getline (in, line))
    {
        std::vector<std::string> fields;
        std::stringstream ss (line);
        for (std::string f; std::getline (ss, f, ',');)
            fields.push_back (f);
        if (fields.size() < 8)
            continue;
        clips.push_back ({ fields[0], std::atof (fields[3].c_str()), std::atoi (fields[7].c_str()), fields[6] });
    }
    return clips;
}

// The first number of every line; with downbeatsOnly, of the lines whose second number is 1.
std::vector<double> readTimes (const std::string& file, bool downbeatsOnly = false)
{
    std::vector<double> times;
    std::ifstream in (file);
    for (std::string line; std::getline (in, line);)
    {
        std::stringstream ss (line);
        double t;
        int position = 0;
        if (ss >> t && (! downbeatsOnly || ((ss >> position) && position == 1)))
            times.push_back (t);
    }
    return times;
}

// A 30-minute mono drum pattern at 48 kHz, 118 BPM: kick, snare and hats with a little noise floor.
juce::AudioBuffer<float> makeLongSong (double rate, double seconds)
{
    juce::AudioBuffer<float> b (1, (int) (rate * seconds));
    b.clear();
    juce::Random random (5);
    auto* x = b.getWritePointer (0);
    const auto n = b.getNumSamples();
    for (int i = 0; i < n; ++i)
        x[i] = 0.005f * (random.nextFloat() * 2 - 1);
    const auto period = 60.0 / 118.0;
    const auto tw = juce::MathConstants<double>::twoPi;
    for (int k = 0; k * period < seconds; ++k)
    {
        const auto start = (int) (k * period * rate);
        const auto kick = k % 2 == 0;
        const auto length = (int) (rate * (kick ? 0.2 : 0.12));
        for (int i = 0; i < length && start + i < n; ++i)
        {
            const auto t = i / rate;
            x[start + i] += kick ? (float) (0.7 * std::sin (tw * 55 * t) * std::exp (-t / 0.08))
                                 : (float) (0.3 * (random.nextFloat() * 2 - 1) * std::exp (-t / 0.04));
        }
        const auto hat = (int) ((k + 0.5) * period * rate);
        for (int i = 0; i < (int) (rate * 0.02) && hat + i < n; ++i)
            x[hat + i] += (float) (0.1 * (random.nextFloat() * 2 - 1) * std::exp (-(i / rate) / 0.006));
    }
    return b;
}
} // namespace

int main()
{
    const std::string root = std::string (KS_SHARED_DIR) + "/eval/beats/";
    const auto clips = readClips (root + "clips.csv");
    if (clips.empty())
    {
        std::fprintf (stderr, "no clips in %sclips.csv\n", root.c_str());
        return 1;
    }

    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    const auto aubioOut = juce::File::createTempFile (".beats");

    double oursTotal = 0, peerTotal = 0;
    double fOursGated = 0, fPeerGated = 0, fOursAll = 0, fPeerAll = 0;
    int gated = 0, constant = 0, within2 = 0, doubled = 0, halved = 0, fourFour = 0;
    double downbeatSum = 0;
    for (const auto& clip : clips)
    {
        const auto path = root + "audio/" + clip.id + ".flac";
        const auto truth = readTimes (root + "truth/" + clip.id + ".beats");

        ks::BeatAnalysis analysis;
        double ours = 1e30, peer = 1e30;
        for (int run = 0; run < 3; ++run)
        {
            ours = std::min (ours, ks::bench::secondsOf ([&] {
                juce::String error;
                const auto song = ks::loadSong (juce::File (path), formats, 48000, error);
                if (song != nullptr)
                    analysis = ks::analyseBeats (song->audio, song->sampleRate, nullptr);
                else
                    std::fprintf (stderr, "%s: %s\n", clip.id.c_str(), error.toRawUTF8());
            }));
            const auto command = "aubio beat '" + path + "' > '" + aubioOut.getFullPathName().toStdString() + "'";
            peer = std::min (peer, ks::bench::secondsOfCommand (command));
        }
        ks::bench::ratio ("beats_time_" + clip.id + "_s", ours, peer);
        oursTotal += ours;
        peerTotal += peer;

        const auto fOurs = ks::test::beatFMeasure (analysis.grid.beats, truth);
        const auto fPeer = ks::test::beatFMeasure (readTimes (aubioOut.getFullPathName().toStdString()), truth);
        const auto accepted = ! analysis.grid.beats.empty();
        ks::bench::figure ("beats_f_" + clip.id + "_ours", fOurs, "F");
        ks::bench::figure ("beats_f_" + clip.id + "_aubio", fPeer, "F");
        ks::bench::figure ("beats_gate_" + clip.id, accepted ? 1 : 0, "accepted");
        std::printf ("# %s: tempo %.2f (median %.2f), stability %.2f, median confidence %.3f, %d windows\n",
                     clip.id.c_str(), analysis.globalTempo, clip.bpmMedian, (double) analysis.stability,
                     analysis.medianConfidence, (int) analysis.windowTempos.size());
        std::printf ("#   window tempos");
        for (auto t : analysis.windowTempos)
            std::printf (" %.1f", t);
        std::printf ("\n");
        fOursAll += fOurs;
        fPeerAll += fPeer;
        if (accepted)
        {
            ++gated;
            fOursGated += fOurs;
            fPeerGated += fPeer;
        }

        // Bar starts of the 4/4 clips: the beats our grid marks as downbeats against the truth's.
        if (clip.timeSignature == "4/4")
        {
            std::vector<double> downbeats;
            for (size_t k = 0; k < analysis.grid.beats.size(); ++k)
                if (analysis.grid.isDownbeat ((int64_t) k))
                    downbeats.push_back (analysis.grid.beats[k]);
            const auto f = ks::test::beatFMeasure (downbeats, readTimes (root + "truth/" + clip.id + ".beats", true));
            ks::bench::figure ("downbeat_f_" + clip.id, f, "F");
            downbeatSum += f;
            ++fourFour;
        }

        if (clip.tempoChanges == 0 && clip.bpmMedian > 0)
        {
            ++constant;
            const auto tempo = analysis.globalTempo;
            ks::bench::ratio ("tempo_" + clip.id, tempo, clip.bpmMedian);
            const auto near = [&] (double reference) { return tempo > 0 && std::abs (std::log (tempo / reference)) < std::log (1.02); };
            within2 += near (clip.bpmMedian) ? 1 : 0;
            doubled += near (2 * clip.bpmMedian) ? 1 : 0;
            halved += near (0.5 * clip.bpmMedian) ? 1 : 0;
        }
    }
    aubioOut.deleteFile();

    ks::bench::ratio ("beats_time_total_s", oursTotal, peerTotal);
    ks::bench::figure ("beats_gated_clips", gated, "clips");
    if (gated > 0)
        ks::bench::ratio ("beats_f_mean_gated", fOursGated / gated, fPeerGated / gated);
    ks::bench::ratio ("beats_f_mean_all", fOursAll / (double) clips.size(), fPeerAll / (double) clips.size());
    if (fourFour > 0)
        ks::bench::figure ("downbeat_f_mean_4_4", downbeatSum / fourFour, "F");
    if (constant > 0)
    {
        ks::bench::figure ("tempo_within_2pct_share", (double) within2 / constant, "share");
        ks::bench::figure ("tempo_octave_double", doubled, "clips");
        ks::bench::figure ("tempo_octave_half", halved, "clips");
    }

    // Cancel latency on a 30-minute song: first the length of a whole analysis, then the flag raised at
    // points after the song start has been found (the envelope, the windows, the tracker).
    const double rate = 48000;
    const auto song = makeLongSong (rate, 30 * 60);
    const auto startSeconds = ks::bench::secondsOf ([&] { (void) ks::findSongStart (song, rate); });
    ks::BeatAnalysis full;
    const auto fullSeconds = ks::bench::secondsOf ([&] { full = ks::analyseBeats (song, rate, nullptr); });
    ks::bench::figure ("analysis_30min_s", fullSeconds, "s");
    std::printf ("# 30-minute song: song start %.3f s, tempo %.2f, %d beats\n", startSeconds, full.globalTempo,
                 (int) full.grid.beats.size());

    double worst = 0;
    for (const auto fraction : { 0.0, 0.25, 0.5, 0.75, 0.9, 0.97 })
    {
        const auto delay = startSeconds + 0.1 + fraction * (fullSeconds - startSeconds - 0.1);
        std::atomic<bool> cancel { false };
        std::atomic<bool> done { false };
        std::chrono::steady_clock::time_point returned;
        std::thread worker ([&] {
            (void) ks::analyseBeats (song, rate, &cancel);
            returned = std::chrono::steady_clock::now();
            done = true;
        });
        std::this_thread::sleep_for (std::chrono::duration<double> (delay));
        const auto raised = std::chrono::steady_clock::now();
        cancel = true;
        worker.join();
        if (raised >= returned)
        {
            std::printf ("# cancel at %.2f of the analysis: it had already finished\n", fraction);
            continue;
        }
        const auto ms = std::chrono::duration<double, std::milli> (returned - raised).count();
        char what[64];
        std::snprintf (what, sizeof what, "cancel_latency_at_%.0fpct_ms", fraction * 100);
        ks::bench::figure (what, ms, "ms");
        worst = std::max (worst, ms);
    }
    ks::bench::figure ("cancel_latency_worst_ms", worst, "ms");
    return 0;
}
