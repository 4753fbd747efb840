#pragma once

// The benchmarks' one output convention:
//   RATIO <what> <ours> <peer> <ours/peer>   a comparison with a peer measured in the same run
//   FIGURE <what> <value> <unit>             a figure with no peer
// <what> is one word of letters, digits and _ - . /

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ks::bench
{
inline void ratio (const std::string& what, double ours, double peer)
{
    std::printf ("RATIO %s %.6g %.6g %.4g\n", what.c_str(), ours, peer, peer != 0.0 ? ours / peer : 0.0);
    std::fflush (stdout);
}

inline void figure (const std::string& what, double value, const std::string& unit)
{
    std::printf ("FIGURE %s %.6g %s\n", what.c_str(), value, unit.c_str());
    std::fflush (stdout);
}

// Wall-clock seconds of a callable, on the monotonic clock.
template <typename Fn>
double secondsOf (Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// FIGURE <what> and <what>_worst: the mean and the worst wall-clock time of many calls, times a scale.
template <typename Fn>
void figureMeanAndWorst (const std::string& what, const std::string& unit, double scale, int runs, Fn&& fn)
{
    double sum = 0.0, worst = 0.0;
    for (int i = 0; i < runs; ++i)
    {
        const auto s = secondsOf (fn);
        sum += s;
        worst = s > worst ? s : worst;
    }
    figure (what, sum / runs * scale, unit);
    figure (what + "_worst", worst * scale, unit);
}

// Wall-clock seconds of a shell command run as a whole process (a peer program); -1 when it fails.
inline double secondsOfCommand (const std::string& command)
{
    int status = 0;
    const auto s = secondsOf ([&] { status = std::system (command.c_str()); });
    return status == 0 ? s : -1.0;
}
} // namespace ks::bench
