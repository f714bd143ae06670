#pragma once

#include "engine/DelayTaps.h"
#include "engine/EngineConstants.h"

#include <cstddef>
#include <memory>

namespace korvalis
{
// The kNumLines one-second rings of one cascade, which all write at one
// position per sample. Each ring carries kGuardSamples copies of its first
// samples past its end, so that the four taps of any read are adjacent in
// memory.
class DelayLineBank
{
public:
    static constexpr int kGuardSamples = 3;

    // Reserves the rings without zeroing them, so that a set of banks can give
    // up before touching gigabytes; clear must follow before the bank is used.
    // The rings lie one after another in one block of memory that starts on
    // a huge-page boundary and asks for huge pages: a run touches every ring,
    // and 64 rings of 4 KiB pages (more with many instances) overran the
    // address translation caches. staggerBase shifts where the block's first
    // ring starts, so that banks used side by side do not all fall into the
    // same cache sets.
    // False when the memory could not be had: the bank then holds no rings.
    bool allocate (float sampleRate, int staggerBase) noexcept;
    void release() noexcept;
    void clear() noexcept;

    // The per-line order of one sample: line after line writes its input and
    // reads its delay (in seconds); then advance moves every ring on.
    float process (int line, float input, float delaySeconds) noexcept
    {
        if (!hasRings())
            return 0.0f;

        float* ring = rings[line];
        ring[writePosition] = input;
        if (writePosition < kGuardSamples)
            ring[length + writePosition] = input;

        ScalarTaps::I first;
        float fraction;
        ScalarTaps::locate (delaySeconds * sampleRate, (float) writePosition, maxDelay, (float) length, length, first,
                            fraction);
        const float* y = ring + first;
        return ScalarTaps::interpolate (y[0], y[1], y[2], y[3], fraction);
    }

    void advance (int samples = 1) noexcept
    {
        if (length == 0)
            return;
        writePosition += samples % length;
        if (writePosition >= length)
            writePosition -= length;
    }

    bool hasRings() const noexcept { return length > 0; }
    float* const* getRings() noexcept { return rings; }
    // Floats from one ring's start to the next's: the rings lie evenly apart
    // (0 without rings).
    std::ptrdiff_t getRingSpacing() const noexcept { return spacing; }
    int getLength() const noexcept { return length; }
    float getMaxDelay() const noexcept { return maxDelay; }
    float getSampleRate() const noexcept { return sampleRate; }
    // The kernels move the position themselves.
    int& position() noexcept { return writePosition; }
    int getWritePosition() const noexcept { return writePosition; }

private:
    float sampleRate = 0.0f;
    std::unique_ptr<float[]> memory;
    float* rings[kNumLines] = {};
    std::ptrdiff_t spacing = 0;
    float maxDelay = -1.0f;
    int writePosition = 0;
    int length = 0;
};
} // namespace korvalis
