#pragma once

#include "platform/ThreadSetup.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace ks
{
// Runs work (from, to) over [0, n) cut into contiguous ranges of at least minRange items, one range per
// thread (up to 8), all joined before it returns. The ranges must not share what they write. A range
// that finds no thread runs on the calling thread, so the work is always done.
template <typename Work>
void forEachRange (int64_t n, int64_t minRange, Work&& work)
{
    const auto most = (int64_t) std::clamp<unsigned> (std::thread::hardware_concurrency(), 1u, 8u);
    const auto parts = std::clamp<int64_t> (n / std::max<int64_t> (1, minRange), 1, most);
    const auto range = [n, parts] (int64_t k) { return std::pair<int64_t, int64_t> { k * n / parts, (k + 1) * n / parts }; };
    std::vector<std::thread> threads;
    int64_t started = 1;
    try
    {
        threads.reserve ((size_t) parts);
        for (; started < parts; ++started)
            threads.emplace_back ([&work, r = range (started)] {
                Platform::prepareThread();
                work (r.first, r.second);
            });
    }
    catch (...) // no thread (std::system_error) or no memory for one
    {
    }
    for (auto k = started; k < parts; ++k)
        work (range (k).first, range (k).second);
    work (range (0).first, range (0).second);
    for (auto& t : threads)
        t.join();
}
} // namespace ks
