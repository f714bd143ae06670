/*
 * Derives the shared smoothing coefficient from a cutoff in hertz; setCutoff uses the w that
 * prepare stores, so prepare comes first.
 */
#include "engine/OnePoleBank.h"

#include <cmath>

namespace korvalis
{
void OnePoleBank::prepare (float sampleRate) noexcept
{
    w = (float) (6.283185307179586 / (double) sampleRate);
    // The cutoff is 20 kHz until setCutoff.
    coefficient = 1.0f - std::exp (w * -20000.0f);
}

void OnePoleBank::setCutoff (float cutoffHz) noexcept
{
    coefficient = 1.0f - std::exp (-cutoffHz * w);
}

void OnePoleBank::reset() noexcept
{
    for (auto& s : state)
        s = 0.0f;
}

bool OnePoleBank::isSilent() const noexcept
{
    for (auto s : state)
        if (s != 0.0f)
            return false;

    return true;
}
} // namespace korvalis
