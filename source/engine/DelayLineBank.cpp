#include "engine/DelayLineBank.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace korvalis
{
bool DelayLineBank::allocate (float newSampleRate, int staggerBase) noexcept
{
    release();
    sampleRate = newSampleRate;

    const float samples = kLineMaxSeconds * sampleRate;
    // Rates too low (or not a number) for a four-tap read leave the bank empty.
    if (!(samples >= 4.0f && samples <= 16777216.0f))
        return true;

    length = (int) samples;
    maxDelay = (float) (length - 1);

    // Each ring an odd number of cache lines long, so that rings written side
    // by side fall into different cache sets; each starts on a cache line, so
    // that runs of writes fill whole cache lines.
    constexpr std::size_t lineFloats = 16;
    std::size_t ringFloats = ((std::size_t) (length + kGuardSamples) + lineFloats - 1) / lineFloats;
    ringFloats = (ringFloats | 1) * lineFloats;
    const std::size_t offsetFloats = (std::size_t) (staggerBase & 63) * lineFloats;
    const std::size_t bytes = (offsetFloats + (std::size_t) kNumLines * ringFloats) * sizeof (float);

    // A huge page more than the rings need, so that they can start on one.
    constexpr std::size_t hugePage = std::size_t (2) << 20;
    constexpr std::size_t hugePageFloats = hugePage / sizeof (float);
    memory.reset (new (std::nothrow) float[offsetFloats + (std::size_t) kNumLines * ringFloats + hugePageFloats]);
    if (memory == nullptr)
    {
        release();
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t> (memory.get());
    auto* block = memory.get() + ((hugePage - (address & (hugePage - 1))) & (hugePage - 1)) / sizeof (float);

    // Only the whole huge pages the rings use: a part-used last one would hold
    // memory that no ring needs. Pages the allocator had handed out before
    // are dropped, so that the clearing that follows faults in huge ones.
    // (Without transparent huge pages this changes nothing.)
    const std::size_t wholePages = bytes / hugePage * hugePage;
    if (wholePages > 0 && madvise (block, wholePages, MADV_HUGEPAGE) == 0)
        madvise (block, wholePages, MADV_DONTNEED);

    float* ring = block + offsetFloats;
    for (auto& r : rings)
    {
        r = ring;
        ring += ringFloats;
    }
    spacing = (std::ptrdiff_t) ringFloats;

    return true;
}

void DelayLineBank::release() noexcept
{
    memory.reset();
    for (auto& r : rings)
        r = nullptr;
    spacing = 0;
    length = 0;
    maxDelay = -1.0f;
    writePosition = 0;
}

void DelayLineBank::clear() noexcept
{
    if (hasRings())
        for (auto* r : rings)
            std::memset (r, 0, (size_t) (length + kGuardSamples) * sizeof (float));
    writePosition = 0;
}
} // namespace korvalis
