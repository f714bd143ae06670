#include "engine/ParameterSmoother.h"

#include <cmath>

namespace korvalis
{
void ParameterSmoother::prepare (float sampleRate) noexcept
{
    const float samplesPerQuarterSecond = 0.25f * sampleRate;
    coefficient = (float) (1.0 - std::exp (-6.283185307179586 / (double) samplesPerQuarterSecond));
}

void ParameterSmoother::process (float target, float* out, int numSamples) noexcept
{
    if (state != -1)
    {
        state = -1;
        current = target;

        for (int i = 0; i < numSamples; ++i)
            out[i] = target;

        return;
    }

    if (target == current)
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = target;

        return;
    }

    auto value = current;

    for (int i = 0; i < numSamples; ++i)
    {
        const float difference = target - value;
        const float step = difference * coefficient;
        const float next = value + step;

        // Once a step no longer moves the value, none ever will: the glide has
        // come to rest just short of the target.
        if (next == value)
        {
            for (; i < numSamples; ++i)
                out[i] = value;
            break;
        }

        value = next;
        out[i] = value;
    }

    current = value;
}
} // namespace korvalis
