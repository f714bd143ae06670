#include "engine/DelayLine.h"

#include <cstring>
#include <new>

namespace korvalis
{
bool DelayLine::prepare (float newSampleRate, int staggerIndex) noexcept
{
    const bool allocated = allocate (newSampleRate, staggerIndex);
    clear();
    return allocated;
}

bool DelayLine::allocate (float newSampleRate, int staggerIndex) noexcept
{
    release();
    sampleRate = newSampleRate;

    const float samples = maxSeconds * sampleRate;
    // Rates too low (or not a number) for a four-tap read leave the line silent.
    length = samples >= 4.0f && samples <= 16777216.0f ? (int) samples : 0;
    maxDelay = (float) (length - 1);
    storageBytes = length * (int) sizeof (float);

    if (length > 0)
    {
        // One 64-byte cache line further per index, up to one page.
        const int offset = (staggerIndex & 63) * 16;
        memory.reset (new (std::nothrow) float[(size_t) (offset + length + kGuardSamples)]);
        if (memory == nullptr)
        {
            release();
            return false;
        }
        storage = memory.get() + offset;
    }

    return true;
}

void DelayLine::release() noexcept
{
    memory.reset();
    storage = nullptr;
    length = 0;
    maxDelay = -1.0f;
    storageBytes = 0;
    writePosition = 0;
}

void DelayLine::clear() noexcept
{
    if (storage == nullptr)
        return;

    std::memset (storage, 0, (size_t) (length + kGuardSamples) * sizeof (float));
    writePosition = 0;
}
} // namespace korvalis
