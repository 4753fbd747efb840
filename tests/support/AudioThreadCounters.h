#pragma once

namespace ks::test
{
// Counts what a thread does that an audio thread must not: heap allocations (malloc and its relatives,
// and so operator new) and waits (a mutex that was not free, a condition or semaphore wait, a yield as
// a spin lock's wait makes), and the try-locks that found a mutex busy. Only threads inside an
// AudioThreadScope are counted. An allocation made by code of a loaded VST3 module counts as the
// plug-in's, not the host's.
//
// Under a sanitizer, which owns the allocator and the lock functions itself, nothing is counted and
// audioThreadCountersAvailable is false.
struct AudioThreadCounts
{
    long hostAllocations = 0;
    long pluginAllocations = 0;
    long blockingLocks = 0;
    long tryLockMisses = 0;
};

extern const bool audioThreadCountersAvailable;

class AudioThreadScope
{
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;
};

// Totals over every thread since the last reset.
AudioThreadCounts audioThreadCounts();
void resetAudioThreadCounts();

// Resolves the real functions and notes where the loaded VST3 modules lie: call on the main thread once
// the plug-ins are loaded and before any counted thread starts.
void prepareAudioThreadCounters();
} // namespace ks::test
