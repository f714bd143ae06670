#pragma once

#include <cstddef>

// Counts the calls of the global allocation functions made by this thread,
// and the bytes held by the whole process.
namespace allocations
{
long long countOnThisThread();
long long liveBytes();

struct Scope
{
    Scope()
        : start (countOnThisThread())
    {
    }
    long long count() const { return countOnThisThread() - start; }
    long long start;
};
} // namespace allocations
