#pragma once

#include "engine/DelayTaps.h"
#include "engine/EngineConstants.h"

#include <memory>

namespace korvalis
{
// A one-second ring of samples: writes one sample, then reads one sample
// delayed by a fractional time with four-point Catmull-Rom interpolation. The
// engine keeps its rings in DelayLineBank, which reads alike.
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
        Taps taps;
        ScalarTaps::locate (delaySamples, (float) writePosition, maxDelay, (float) length, length, taps.first,
                            taps.fraction);
        return taps;
    }

    static float interpolate (float y0, float y1, float y2, float y3, float frac) noexcept
    {
        return ScalarTaps::interpolate (y0, y1, y2, y3, frac);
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
