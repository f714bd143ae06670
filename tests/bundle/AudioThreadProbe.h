#pragma once

// Counts what the calling thread asks of the system while a probe is armed on
// it: heap calls, mutex locks and system calls. The functions are interposed
// in the test host itself, so calls from the plug-in's library are counted
// too; only a thread that arms the probe is ever counted.

#include <cstdint>

namespace rivulen::test
{
struct Counts
{
    long long allocations = 0; // malloc, calloc, realloc, aligned allocations
    long long frees = 0;
    long long locks = 0;       // pthread_mutex_lock, trylock, timedlock, rwlocks, spin locks
    long long systemCalls = 0; // every call below that enters the kernel or may block
    long long writes = 0;      // write and its kin, the framework's message post among them

    // The distinct mutexes locked, with their counts.
    static constexpr int maxLocks = 64;
    const void* lockAddress[maxLocks]{};
    long long lockCount[maxLocks]{};
    int distinctLocks = 0;

    // The first system call seen, for the failure message.
    const char* firstSystemCall = nullptr;
};

// Arms the probe on the calling thread; counts start from zero.
void arm();

// Disarms it and returns what was counted since arm().
Counts disarm();
} // namespace rivulen::test
