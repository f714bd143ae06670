/*
 * Replaces the global operator new and delete so that tests can count allocations, measure live
 * bytes and force failures. The forms defined here all end in allocate or release, which must stay
 * paired, since release reads the size that allocate stored in front of the block. Count and
 * failure threshold belong to a thread; the byte total is shared, as another thread may free a
 * block.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local long long threadAllocations = 0;
thread_local long long failingFrom = -1; // in this thread's count; -1: none fail
std::atomic<long long> bytesInUse{0};

// Every block carries its size in front, so that deletion knows what it frees.
constexpr std::size_t header = alignof (std::max_align_t);

void* allocate (std::size_t size)
{
    // A refused call is not counted, so the count stays at the threshold and later calls fail too.
    if (failingFrom >= 0 && threadAllocations >= failingFrom)
        throw std::bad_alloc();
    ++threadAllocations;
    auto* raw = static_cast<unsigned char*> (std::malloc (size + header));
    if (raw == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*> (raw) = size;
    // Adds the requested size without the header, matching what release subtracts.
    bytesInUse += (long long) size;
    return raw + header;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    auto* raw = static_cast<unsigned char*> (p) - header;
    bytesInUse -= (long long) *reinterpret_cast<std::size_t*> (raw);
    std::free (raw);
}
} // namespace

namespace rivulen::test::allocations
{
long long countOnThisThread()
{
    return threadAllocations;
}
long long liveBytes()
{
    return bytesInUse.load();
}

FailFrom::FailFrom (long long allocation)
{
    // After 7 allocations, FailFrom (2) sets 9: two more succeed, then the rest fail.
    failingFrom = threadAllocations + allocation;
}

FailFrom::~FailFrom()
{
    // Clears the threshold outright, so an inner FailFrom also ends an outer one.
    failingFrom = -1;
}
} // namespace rivulen::test::allocations

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
