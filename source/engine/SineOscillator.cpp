/*
 * Stores pi / sampleRate, which next multiplies by its frequency.
 */
#include "engine/SineOscillator.h"

namespace korvalis
{
void SineOscillator::prepare (float sampleRate) noexcept
{
    halfStep = (float) (3.141592653589793 / (double) sampleRate);
}
} // namespace korvalis
