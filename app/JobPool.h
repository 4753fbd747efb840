#pragma once

#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

namespace ks
{
// A one-thread pool ("Pool") whose jobs run one at a time in the order added, and which a quit can stop
// against one deadline shared with the other pools: stop() drops the queued jobs and tells the running
// one to exit without waiting; waitUntil() then waits for it up to the deadline. A job still running at
// the deadline is left to end with the process instead of holding the quit.
class JobPool
{
public:
    JobPool();
    ~JobPool();

    JobPool (const JobPool&) = delete;
    JobPool& operator= (const JobPool&) = delete;

    void addJob (std::function<void()> job);
    int getNumJobs() const;

    void stop();
    // False when a job still ran at the deadline (a value of juce::Time::getMillisecondCounter()); the
    // pool then takes no more jobs.
    bool waitUntil (juce::uint32 deadlineMs);

private:
    std::unique_ptr<juce::ThreadPool> pool;
};
} // namespace ks
