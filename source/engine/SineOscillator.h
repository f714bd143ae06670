#pragma once

namespace korvalis
{
// Coupled-form (magic circle) sine: two half-steps per sample, no renormalising.
class SineOscillator
{
public:
    void prepare (float sampleRate) noexcept;
    void reset() noexcept
    {
        x = 0.0f;
        y = 0.75f;
    }

    // Always inlined, also into the vector kernels, which build it for their
    // own instruction set.
    inline __attribute__ ((always_inline)) float next (float frequency) noexcept
    {
        const float w = frequency * halfStep;
        const float x1 = w * y + x;
        const float y1 = y - w * x1;
        x = w * y1 + x1;
        y = y1 - w * x;
        return x;
    }

    float getX() const noexcept { return x; }
    float getY() const noexcept { return y; }

private:
    float x = 0.0f;
    float y = 0.75f;
    float halfStep = 0.0f;
};
} // namespace korvalis
