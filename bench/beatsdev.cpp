// Beat grids on the development corpus (shared/eval-dev) and the evaluation clips (shared/eval/beats) as
// one set, against aubio run here on the same files, and the analysis time of a 5-minute song.
//
// The set is split in two fixed halves by the FNV-1a hash of the clip id (top bit 0: a, 1: b; its low
// bits mix poorly), so rules can be shaped on one half and judged on the other.
//
//   RATIO beats_f_dev <ours> <aubio> <ours/aubio>   mean beat F-measure at +-70 ms over the whole set
//   FIGURE beats_f_dev_mean, beats_f_dev_half_a, beats_f_dev_half_b   our mean F over the set and halves
//   FIGURE beats_f_dev_aubio_half_a, beats_f_dev_aubio_half_b         aubio's
//   FIGURE beats_tempo_level_right <share> percent   steady clips whose beats give the tempo within 4 %
//   FIGURE beats_refused_steady <n> count            clips (all have a steady pulse) the gate refused
//   FIGURE beats_analysis_5min_ms <ms> ms            analyseBeats of a 5-minute band song, best of 3
//
// Every clip also gets a line "# clip <id> <half> <ours> <aubio> <tempo ratio> <aubio tempo ratio> <gate>";
// BEATS_DEV_OUT=<folder> writes our beats there as <id>.beats for the corpus's own scorer.

#include "tests/audio/BandSongs.h"
#include "tests/audio/BeatSignals.h"
#include "support/Report.h"

#include "audio/BeatAnalysis.h"
#include "audio/Song.h"
#include "platform/SongFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Clip
{
    std::string root, id;
    double bpm = 0;  // 0 when the tempo changes
    bool steady = false;
    char half = 'a';
};

uint32_t fnv1a (const std::string& s)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

std::vector<Clip> readClips (const std::string& root)
{
    std::vector<Clip> clips;
    std::ifstream in (root + "clips.csv");
    std::string line;
    std::getline (in, line);
    std::map<std::string, size_t> column;
    {
        std::stringstream ss (line);
        size_t k = 0;
        for (std::string f; std::getline (ss, f, ',');)
            column[f] = k++;
    }
    while (std::getline (in, line))
    {
        std::vector<std::string> fields;
        std::stringstream ss (line);
        for (std::string f; std::getline (ss, f, ',');)
            fields.push_back (f);
        const auto field = [&] (const char* name) -> std::string
        {
            const auto it = column.find (name);
            return it != column.end() && it->second < fields.size() ? fields[it->second] : std::string();
        };
        if (fields.empty())
            continue;
        Clip c;
        c.root = root;
        c.id = fields[0];
        c.bpm = std::atof (field ("bpm").c_str());
        c.steady = std::atoi (field ("tempo_changes").c_str()) == 0 && c.bpm > 0;
        c.half = (fnv1a (c.id) >> 31) == 0 ? 'a' : 'b';
        clips.push_back (c);
    }
    return clips;
}

std::vector<double> readTimes (const std::string& file)
{
    std::vector<double> times;
    std::ifstream in (file);
    for (std::string line; std::getline (in, line);)
    {
        std::stringstream ss (line);
        double t;
        if (ss >> t)
            times.push_back (t);
    }
    return times;
}

// The corpus scorer's tempo: 60 / the mean of the intervals within 10 % of their median; 0 without one.
double tempoOf (const std::vector<double>& beats)
{
    if (beats.size() < 2)
        return 0.0;
    std::vector<double> ibi;
    for (size_t i = 1; i < beats.size(); ++i)
        ibi.push_back (beats[i] - beats[i - 1]);
    const auto m = ks::median (ibi);
    if (! (m > 0.0))
        return 0.0;
    double sum = 0.0;
    int n = 0;
    for (auto x : ibi)
        if (std::abs (x / m - 1.0) <= 0.1)
        {
            sum += x;
            ++n;
        }
    return n > 0 ? 60.0 * n / sum : 60.0 / m;
}

struct Result
{
    double ours = 0, aubio = 0, ratio = 0, aubioRatio = 0;
    bool accepted = false;
    std::string detail;
};
} // namespace

int main()
{
    const std::string shared = std::string (KS_SHARED_DIR);
    auto clips = readClips (shared + "/eval-dev/");
    const auto more = readClips (shared + "/eval/beats/");
    clips.insert (clips.end(), more.begin(), more.end());
    if (clips.empty())
    {
        std::fprintf (stderr, "no clips in %s/eval-dev or %s/eval/beats\n", shared.c_str(), shared.c_str());
        return 1;
    }
    const auto* outDir = std::getenv ("BEATS_DEV_OUT");

    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);

    std::vector<Result> results (clips.size());
    std::atomic<size_t> next { 0 };
    std::mutex formatsLock;
    const auto work = [&]
    {
        for (size_t i; (i = next++) < clips.size();)
        {
            const auto& clip = clips[i];
            auto& r = results[i];
            const auto path = clip.root + "audio/" + clip.id + ".flac";
            const auto truth = readTimes (clip.root + "truth/" + clip.id + ".beats");
            std::shared_ptr<ks::Song> song;
            juce::String error;
            {
                std::lock_guard<std::mutex> l (formatsLock);
                song = ks::loadSong (juce::File (path), formats, 48000, error);
            }
            ks::BeatAnalysis analysis;
            if (song != nullptr)
                analysis = ks::analyseBeats (song->audio, song->sampleRate, nullptr);
            else
                std::fprintf (stderr, "%s: %s\n", clip.id.c_str(), error.toRawUTF8());
            const auto out = juce::File::createTempFile (".beats");
            const auto command = "aubio beat '" + path + "' > '" + out.getFullPathName().toStdString() + "' 2>/dev/null";
            if (std::system (command.c_str()) != 0)
                std::fprintf (stderr, "%s: aubio failed\n", clip.id.c_str());
            const auto peer = readTimes (out.getFullPathName().toStdString());
            out.deleteFile();

            const auto& beats = analysis.grid.beats;
            r.ours = ks::test::beatFMeasure (beats, truth);
            r.aubio = ks::test::beatFMeasure (peer, truth);
            const auto t = tempoOf (truth);
            r.ratio = t > 0 ? tempoOf (beats) / t : 0.0;
            r.aubioRatio = t > 0 ? tempoOf (peer) / t : 0.0;
            r.accepted = ! beats.empty();
            char text[512];
            std::snprintf (text, sizeof text, "#   %s: global %.2f, stability %.2f, confidence %.3f, bar offset %d, windows",
                           clip.id.c_str(), analysis.globalTempo, (double) analysis.stability, analysis.medianConfidence,
                           (int) analysis.grid.barOffset);
            r.detail = text;
            for (size_t k = 0; k < analysis.windowTempos.size(); ++k)
            {
                std::snprintf (text, sizeof text, " %.1f/%.2f", analysis.windowTempos[k], analysis.windowConfidences[k]);
                r.detail += text;
            }
            if (outDir != nullptr)
            {
                std::ofstream f (std::string (outDir) + "/" + clip.id + ".beats");
                for (auto b : beats)
                    f << b << "\n";
            }
        }
    };
    {
        std::vector<std::thread> pool;
        for (unsigned k = 0; k < std::max (1u, std::min (6u, std::thread::hardware_concurrency())); ++k)
            pool.emplace_back (work);
        for (auto& t : pool)
            t.join();
    }

    double sumOurs = 0, sumAubio = 0, half[2] = {}, halfAubio[2] = {};
    int count[2] = {}, steady = 0, levelRight = 0, refused = 0;
    std::printf ("# clip <id> <half> <ours F> <aubio F> <our tempo / truth> <aubio tempo / truth> <gate>\n");
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& c = clips[i];
        const auto& r = results[i];
        std::printf ("# clip %-28s %c %.3f %.3f %.3f %.3f %s\n", c.id.c_str(), c.half, r.ours, r.aubio, r.ratio,
                     r.aubioRatio, r.accepted ? "beats" : "refused");
        std::printf ("%s\n", r.detail.c_str());
        sumOurs += r.ours;
        sumAubio += r.aubio;
        const auto h = c.half == 'a' ? 0 : 1;
        half[h] += r.ours;
        halfAubio[h] += r.aubio;
        ++count[h];
        refused += r.accepted ? 0 : 1;
        if (c.steady)
        {
            ++steady;
            levelRight += r.ratio > 0 && std::abs (std::log (r.ratio)) < std::log (1.04) ? 1 : 0;
        }
    }
    const auto n = (double) clips.size();
    std::printf ("# %d clips, %d in half a, %d in half b, %d steady\n", (int) clips.size(), count[0], count[1], steady);
    ks::bench::ratio ("beats_f_dev", sumOurs / n, sumAubio / n);
    ks::bench::figure ("beats_f_dev_mean", sumOurs / n, "F");
    ks::bench::figure ("beats_f_dev_half_a", half[0] / std::max (1, count[0]), "F");
    ks::bench::figure ("beats_f_dev_half_b", half[1] / std::max (1, count[1]), "F");
    ks::bench::figure ("beats_f_dev_aubio_half_a", halfAubio[0] / std::max (1, count[0]), "F");
    ks::bench::figure ("beats_f_dev_aubio_half_b", halfAubio[1] / std::max (1, count[1]), "F");
    ks::bench::figure ("beats_tempo_level_right", 100.0 * levelRight / std::max (1, steady), "percent");
    ks::bench::figure ("beats_refused_steady", refused, "count");

    if (std::getenv ("BEATS_DEV_SKIP_TIME") == nullptr)
    {
        ks::test::Band band;
        band.seconds = 300;
        band.bpm = 117;
        band.barsPerChord = 2;
        band.melody = true;
        const auto song = ks::test::bandSong (band);
        double best = 1e30;
        ks::BeatAnalysis a;
        for (int run = 0; run < 3; ++run)
            best = std::min (best, ks::bench::secondsOf ([&] { a = ks::analyseBeats (song.audio, band.rate, nullptr); }));
        std::printf ("# 5-minute song: tempo %.2f, %d beats, F %.3f\n", a.globalTempo, (int) a.grid.beats.size(),
                     ks::test::beatFMeasure (a.grid.beats, song.beats));
        ks::bench::figure ("beats_analysis_5min_ms", best * 1000.0, "ms");
    }
    return 0;
}
