#include "app/JobPool.h"

#include <algorithm>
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

JobPool::~JobPool()
{
    if (pool == nullptr || ! pool->removeAllJobs (true, 5000))
        return;
    // Between jobs the pool's thread sleeps for up to half a second before it looks whether it should
    // exit: a last job tells it from inside, and the pool's own destructor then finds it ending.
    auto started = std::make_shared<juce::WaitableEvent>();
    pool->addJob ([started] {
        juce::Thread::getCurrentThread()->signalThreadShouldExit();
        started->signal();
    });
    started->wait (1000);
}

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
    // The difference as a signed count, so that the counter's wrap-around (every 49 days) is no deadline.
    const auto left = std::max (0, (int) (deadlineMs - juce::Time::getMillisecondCounter()));
    if (pool->removeAllJobs (true, left))
        return true;
    // Its destructor would wait five seconds more and then kill the thread: the thread is left to the
    // process's end instead, which comes within moments of a quit.
    abandon (std::move (pool));
    return false;
}
} // namespace ks
