#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace ks::Platform
{
// Gives the calling thread an alternate signal stack, so that the crash handler also runs when the thread
// overflowed its own stack. Idempotent; allocation-free and lock-free (the stacks come from a static pool),
// so the audio thread calls it on its first callback. Every thread Kestrolin starts calls it first.
void prepareThread();

// The pieces of one decode: each part's run() into its result, the first on the calling thread and the
// others on threads of their own (prepared as above), all joined before it returns. False when a thread
// could not be started: `stop` is then set for the parts already running, and the first is not run.
template <typename Part, typename Result>
bool runPieces (std::vector<std::unique_ptr<Part>>& parts, std::vector<Result>& results, std::atomic<bool>& stop)
{
    std::vector<std::thread> threads;
    threads.reserve (parts.size());
    bool started = true;
    for (size_t k = 1; k < parts.size(); ++k)
    {
        try
        {
            threads.emplace_back ([&parts, &results, k] {
                prepareThread();
                results[k] = parts[k]->run();
            });
        }
        catch (...) // no thread (std::system_error) or no memory for one: never leave one unjoined
        {
            started = false;
            stop = true;
            break;
        }
    }
    if (started && ! parts.empty())
        results[0] = parts[0]->run();
    for (auto& t : threads)
        t.join();
    return started;
}
} // namespace ks::Platform
