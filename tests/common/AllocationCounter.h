#pragma once

#include <cstddef>

// Counts the calls of the global allocation functions made by this thread,
// and the bytes held by the whole process.
namespace rivulen::test::allocations
{
long long countOnThisThread();
long long liveBytes();

// While it lives, this thread's allocations fail (std::bad_alloc, or nullptr
// from the non-throwing forms) from the given one on, counted from 0.
struct FailFrom
{
    explicit FailFrom (long long allocation);
    ~FailFrom();
    FailFrom (const FailFrom&) = delete;
    FailFrom& operator= (const FailFrom&) = delete;
};

struct Scope
{
    Scope()
        : start (countOnThisThread())
    {
    }
    long long count() const { return countOnThisThread() - start; }
    long long start;
};
} // namespace rivulen::test::allocations
