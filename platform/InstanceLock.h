#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// A per-user lock that only one process holds at a time, kept for the life of the object. It is an
// advisory lock (fcntl) on a file in a folder of the user's own, so other users' instances and a stale
// file left by a killed process do not count.
class InstanceLock
{
public:
    explicit InstanceLock (const juce::File& lockFile);
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    // False when another process holds the lock. When the lock file cannot be made or locked at all (a
    // read-only or lock-less file system), this is true: a start is never refused for that.
    bool isOnlyInstance() const { return ! heldElsewhere; }

private:
    int fd = -1;
    bool heldElsewhere = false;
};
} // namespace ks::Platform
