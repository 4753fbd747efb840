#include "app/JobPool.h"

#include <mutex>
#include <vector>

namespace ks
{
namespace
{
// Pools given up on at a quit: kept reachable and never destroyed, as their threads may still run.
void abandon (std::unique_ptr<juce::ThreadPool> pool)
{
    static std::mutex lock;
    static auto* abandoned = new std::vector<juce::ThreadPool*>();
    const std::scoped_lock hold (lock);
    abandoned->push_back (pool.release());
}
} // namespace

JobPool::JobPool() : pool (std::make_unique<juce::ThreadPool> (1)) {}

JobPool::~JobPool() = default;

void JobPool::addJob (std::function<void()> job)
{
    if (pool != nullptr)
        pool->addJob (std::move (job));
}

int JobPool::getNumJobs() const
{
    return pool != nullptr ? pool->getNumJobs() : 0;
}

void JobPool::stop()
{
    if (pool != nullptr)
        pool->removeAllJobs (true, 0);
}

bool JobPool::waitUntil (juce::uint32 deadlineMs)
{
    if (pool == nullptr)
        return false;
    const auto now = juce::Time::getMillisecondCounter();
    const auto left = deadlineMs > now ? (int) (deadlineMs - now) : 0;
    if (pool->removeAllJobs (true, left))
        return true;
    // Its destructor would wait five seconds more and then kill the thread: the thread is left to the
    // process's end instead, which comes within moments of a quit.
    abandon (std::move (pool));
    return false;
}
} // namespace ks
