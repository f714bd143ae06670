#pragma once

#include "engine/EngineConstants.h"

#include <memory>

namespace korvalis
{
// A one-second ring of samples: writes one sample, then reads one sample
// delayed by a fractional time with four-point Catmull-Rom interpolation.
//
// The storage carries kGuardSamples copies of its first samples past its end,
// so that the four taps of any read are adjacent in memory.
class DelayLine
{
public:
    static constexpr int kGuardSamples = 3;

    DelayLine() = default;

    // staggerIndex shifts where the ring starts within its memory page, so that
    // lines used side by side do not all fall into the same cache sets.
    // False when the memory could not be had: the line is then silent.
    bool prepare (float newSampleRate, int staggerIndex = 0) noexcept;

    // prepare without zeroing the new storage, so that a set of lines can give
    // up before touching gigabytes; clear must follow before the line is used.
    bool allocate (float newSampleRate, int staggerIndex = 0) noexcept;

    // Back to no storage: silent until prepared again.
    void release() noexcept;
    void clear() noexcept;

    float process (float input, float delay) noexcept
    {
        if (storage == nullptr)
            return 0.0f;

        write (input);

        const auto taps = findTaps (delay * sampleRate);
        const float* y = storage + taps.first;
        advance();

        return interpolate (y[0], y[1], y[2], y[3], taps.fraction);
    }

    struct Taps
    {
        int first;      // index of the oldest of the four taps; the others follow it in memory
        float fraction; // position between the second and the third tap
    };

    // Where a read of a delay of the given number of samples finds its taps.
    Taps findTaps (float delaySamples) const noexcept
    {
        float d = delaySamples;
        // Also sends a NaN delay to the longest one.
        d = d < maxDelay ? d : maxDelay;
        d = d > 0.0f ? d : 0.0f;

        float readPosition = (float) writePosition - d;
        if (readPosition < 0.0f)
            readPosition = readPosition + (float) length;

        int i = (int) readPosition;
        const float fraction = readPosition - (float) i;

        int previous = i - 1;
        if (previous < 0)
            previous += length;

        return {previous, fraction};
    }

    static float interpolate (float y0, float y1, float y2, float y3, float frac) noexcept
    {
        const float c1 = (y2 - y0) * 0.5f;
        const float c2 = ((y2 + y2) - y3 * 0.5f) + (y0 - y1 * 2.5f);
        const float c3 = (y3 - y0) * 0.5f + (y1 - y2) * 1.5f;
        return ((c3 * frac + c2) * frac + c1) * frac + y1;
    }

    void write (float input) noexcept
    {
        storage[writePosition] = input;
        if (writePosition < kGuardSamples)
            storage[length + writePosition] = input;
    }

    void advance() noexcept
    {
        if (++writePosition == length)
            writePosition = 0;
    }

    bool hasStorage() const noexcept { return storage != nullptr; }
    float* getStorage() noexcept { return storage; }
    const float* getStorage() const noexcept { return storage; }
    int getLength() const noexcept { return length; }
    int getWritePosition() const noexcept { return writePosition; }
    void setWritePosition (int position) noexcept { writePosition = position; }
    float getMaxDelay() const noexcept { return maxDelay; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getStorageBytes() const noexcept { return storageBytes; }

private:
    float sampleRate = 0.0f;
    std::unique_ptr<float[]> memory;
    float* storage = nullptr; // inside memory
    float maxSeconds = kLineMaxSeconds;
    float maxDelay = 0.0f;
    int writePosition = 0;
    int length = 0;
    int storageBytes = 0;
};
} // namespace korvalis
