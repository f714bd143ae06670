#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace rivulen::test
{
// The address space this process has mapped, in bytes.
inline long long addressSpaceInUse()
{
    std::ifstream statm ("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    return pages * (long long) sysconf (_SC_PAGESIZE);
}

// From now on this process maps at most this many bytes more than it has
// mapped, so that larger requests fail as on a machine without the memory.
// False when the limit cannot be set. For child processes of death tests.
inline bool limitAddressSpaceGrowth (long long bytes)
{
    const auto limit = (rlim_t) (addressSpaceInUse() + bytes);
    const rlimit both{limit, limit};
    return setrlimit (RLIMIT_AS, &both) == 0;
}
} // namespace rivulen::test
