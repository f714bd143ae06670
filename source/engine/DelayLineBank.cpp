#include "engine/DelayLineBank.h"

#include <cstdint>
#include <cstring>
#include <new>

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

    for (int k = 0; k < kNumLines; ++k)
    {
        // One 64-byte cache line further per ring, up to one page, from a
        // cache line's start: runs of writes then fill whole cache lines.
        const int offset = ((staggerBase + k) & 63) * 16;
        memory[k].reset (new (std::nothrow) float[(size_t) (offset + 15 + length + kGuardSamples)]);
        if (memory[k] == nullptr)
        {
            release();
            return false;
        }
        const auto misalignment = (reinterpret_cast<std::uintptr_t> (memory[k].get()) / sizeof (float)) & 15;
        rings[k] = memory[k].get() + offset + (misalignment == 0 ? 0 : 16 - misalignment);
    }

    return true;
}

void DelayLineBank::release() noexcept
{
    for (auto& m : memory)
        m.reset();
    for (auto& r : rings)
        r = nullptr;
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
