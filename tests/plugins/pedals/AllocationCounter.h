#pragma once

#include <atomic>

namespace ks::test
{
// Counts heap allocations made on the calling thread while an instance is alive.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    int count() const noexcept;
};
} // namespace ks::test
