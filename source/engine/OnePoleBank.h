/*
 * Smooths each delay line's signal with its own state and one shared coefficient, which is 0 until
 * prepare runs.
 */
#pragma once

#include "engine/EngineConstants.h"

namespace korvalis
{
// One one-pole low-pass state per delay line, all sharing one cutoff.
class OnePoleBank
{
public:
    void prepare (float sampleRate) noexcept;
    void setCutoff (float cutoffHz) noexcept;
    void reset() noexcept;

    // Moves the state a fraction of the way to x: with coefficient 0.25, state 0 and x 1 it
    // returns 0.25, then 0.4375.
    float process (int line, float x) noexcept
    {
        const float difference = x - state[line];
        const float step = difference * coefficient;
        state[line] = state[line] + step;
        return state[line];
    }

    float getCoefficient() const noexcept { return coefficient; }
    float* getStates() noexcept { return state; }
    const float* getStates() const noexcept { return state; }
    bool isSilent() const noexcept;

private:
    float w = 0.0f;
    float coefficient = 0.0f;
    float state[kNumLines] = {};
};
} // namespace korvalis
