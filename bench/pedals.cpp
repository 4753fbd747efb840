// The pedal board's cost per 128-sample block at 48 kHz, as a share of the block's duration: the default
// program, the heaviest setting, the block in which the delay is switched off (its line cleared) and the
// block of an order change; then, on silence, the four pedals against Guitarix's LV2 pedals run by lv2bench.
// Blocks are timed in the thread's own CPU time, so that other processes on a shared machine do not count
// as the board's cost; the side-by-side line uses wall-clock time over the whole run, as lv2bench does.

#include "plugins/pedals/FennockProcessor.h"
#include "support/Report.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;
constexpr double blockSeconds = block / rate;

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// Plucked notes with some string noise: decaying sawtooths on a few guitar pitches.
std::vector<float> guitar (int length)
{
    std::vector<float> x (static_cast<size_t> (length));
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    juce::Random random (42);
    const int noteLength = static_cast<int> (0.4 * rate);
    for (int i = 0; i < length; ++i)
    {
        const auto n = i / noteLength;
        const auto t = (i % noteLength) / rate;
        const auto f = notes[n % 6];
        const auto saw = 2.0 * (t * f - std::floor (t * f + 0.5));
        x[static_cast<size_t> (i)] = static_cast<float> (0.4 * std::exp (-4.0 * t) * saw + 0.002 * (random.nextDouble() - 0.5));
    }
    return x;
}

struct Board
{
    FennockProcessor p;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    std::vector<float> input;
    size_t position = 0;

    explicit Board (const std::vector<float>& in) : input (in) {}

    void prepare() { p.prepareToPlay (rate, block); }

    void fill()
    {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < block; ++i)
                buffer.setSample (k, i, input[(position + static_cast<size_t> (i)) % input.size()]);
        position = (position + block) % input.size();
    }

    // One block of the input; returns its processing time in CPU seconds of this thread.
    double next()
    {
        fill();
        const auto start = threadSeconds();
        p.processBlock (buffer, midi);
        return threadSeconds() - start;
    }
};

struct Stats
{
    double mean = 0, worst = 0;
};

Stats run (Board& board, int blocks)
{
    for (int i = 0; i < 200; ++i)
        board.next();
    double sum = 0, worst = 0;
    for (int i = 0; i < blocks; ++i)
    {
        const auto s = board.next();
        sum += s;
        worst = std::max (worst, s);
    }
    return { sum / blocks, worst };
}

double percent (double seconds) { return 100.0 * seconds / blockSeconds; }

void report (const std::string& what, const Stats& s)
{
    ks::bench::figure (what + "_mean", percent (s.mean), "percent_of_block");
    ks::bench::figure (what + "_worst", percent (s.worst), "percent_of_block");
}

void setWorstCase (FennockProcessor& p)
{
    p.applyFactoryProgram (0);
    p.setParameterValue ("comp_on", 1.0f);
    p.setParameterValue ("drive_on", 1.0f);
    p.setParameterValue ("drive_mode", 2.0f);
    p.setParameterValue ("chorus_on", 1.0f);
    p.setParameterValue ("chorus_mode", 2.0f);
    p.setParameterValue ("delay_on", 1.0f);
}

// Seconds for lv2bench to run one plug-in on `frames` frames in 128-frame blocks (its own timing), the
// best of a few runs; -1 when it cannot be run.
double lv2benchSeconds (const std::string& uri, int frames)
{
    double best = -1.0;
    for (int run = 0; run < 5; ++run)
    {
        const auto command = "lv2bench -f -b " + std::to_string (block) + " -n " + std::to_string (frames) + " '" + uri + "' 2>/dev/null";
        auto* pipe = popen (command.c_str(), "r");
        if (pipe == nullptr)
            return -1.0;
        char line[1024];
        double seconds = -1.0;
        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            int b = 0, n = 0;
            double t = 0;
            char name[900];
            if (line[0] != '#' && std::sscanf (line, "%d %d %lf %899s", &b, &n, &t, name) == 4 && uri == name)
                seconds = t;
        }
        if (pclose (pipe) != 0 || seconds < 0)
            return -1.0;
        best = best < 0 ? seconds : std::min (best, seconds);
    }
    return best;
}
} // namespace

int main()
{
    const auto input = guitar (static_cast<int> (4.0 * rate));
    const int measured = static_cast<int> (20.0 * rate / block);

    {
        Board board (input);
        board.prepare();
        report ("pedals_default_block", run (board, measured));
    }

    Board worst (input);
    setWorstCase (worst.p);
    worst.prepare();
    report ("pedals_worst_case_block", run (worst, measured));

    // The worst case pedal by pedal: each of its four pedals alone.
    {
        const char* names[] = { "compressor", "distortion", "phaser", "delay" };
        for (int pedal = 0; pedal < 4; ++pedal)
        {
            Board alone (input);
            setWorstCase (alone.p);
            for (int other = 0; other < 4; ++other)
                alone.p.setPedalOn (other, other == pedal);
            alone.prepare();
            ks::bench::figure (std::string ("pedals_worst_case_") + names[pedal] + "_alone_block_mean",
                               percent (run (alone, measured / 4).mean), "percent_of_block");
        }
    }

    // The delay switched off: once its fade reaches silence its line is emptied.
    {
        Stats off;
        constexpr int trials = 40;
        for (int t = 0; t < trials; ++t)
        {
            // The fade (10 ms), the block in which it reaches silence and the blocks that empty the line:
            // the dearest of them.
            worst.p.setParameterValue ("delay_on", 0.0f);
            double s = 0;
            for (int i = 0; i < 16; ++i)
                s = std::max (s, worst.next());
            off.mean += s / trials;
            off.worst = std::max (off.worst, s);
            worst.p.setParameterValue ("delay_on", 1.0f);
            for (int i = 0; i < 100; ++i)
                worst.next();
        }
        report ("pedals_delay_off_block", off);
    }

    // An order change: the blocks of the fade out, the switch and the fade in; the dearest of them.
    {
        Stats change;
        constexpr int trials = 40;
        for (int t = 0; t < trials; ++t)
        {
            worst.p.setPedalOrder (t % 2 == 0 ? FennockProcessor::PedalOrder { 3, 2, 1, 0 } : FennockProcessor::PedalOrder { 0, 1, 2, 3 });
            double dearest = 0;
            for (int i = 0; i < 12; ++i)
                dearest = std::max (dearest, worst.next());
            change.mean += dearest / trials;
            change.worst = std::max (change.worst, dearest);
        }
        report ("pedals_order_change_block", change);
    }

    // Side by side on silence with default controls, as lv2bench runs its plug-ins.
    {
        const int frames = static_cast<int> (20.0 * rate);
        Board silent (std::vector<float> (static_cast<size_t> (block), 0.0f));
        silent.p.applyFactoryProgram (0);
        for (int pedal = 0; pedal < 4; ++pedal)
            silent.p.setPedalOn (pedal, true);
        silent.prepare();
        for (int i = 0; i < 200; ++i)
            silent.next();
        double ours = -1.0;
        for (int run = 0; run < 5; ++run)
        {
            const auto s = ks::bench::secondsOf ([&] {
                for (int i = 0; i < frames / block; ++i)
                {
                    silent.fill();
                    silent.p.processBlock (silent.buffer, silent.midi);
                }
            });
            ours = ours < 0 ? s : std::min (ours, s);
        }

        const char* uris[] = {
            "http://guitarix.sourceforge.net/plugins/gx_compressor#_compressor",
            "http://guitarix.sourceforge.net/plugins/gxts9#ts9sim",
            "http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo",
            "http://guitarix.sourceforge.net/plugins/gx_delay_stereo#_delay_stereo",
        };
        const char* short_names[] = { "compressor", "ts9sim", "chorus_stereo", "delay_stereo" };
        double peer = 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i)
        {
            const auto s = lv2benchSeconds (uris[i], frames);
            if (s < 0)
            {
                std::fprintf (stderr, "lv2bench could not run %s\n", uris[i]);
                ok = false;
                continue;
            }
            ks::bench::figure (std::string ("guitarix_") + short_names[i] + "_silence_block", percent (s / (frames / block)), "percent_of_block");
            peer += s;
        }
        ks::bench::figure ("pedals_four_on_silence_block", percent (ours / (frames / block)), "percent_of_block");
        if (ok)
            ks::bench::ratio ("pedals_four_on_silence_vs_guitarix_lv2", ours, peer);
        else
            return 1;
    }
    return 0;
}
