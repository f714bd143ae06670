#pragma once

#include "engine/kernel/RunShape.h"

namespace korvalis
{
// The LFO excursion of each sample of the piece, stepped only as far as the
// stages need it, and the guess of the next piece's first steps.
template <typename V>
struct KernelExcursion
{
    static constexpr int kRunSamples = V::runSamples;
    static_assert (kRunSamples <= KernelOscillatorGuess::kMaxSteps, "a guess must cover a run");

    // The LFO excursion of the next sample not yet known, as
    // CascadeEngine::stepOscillator computes it.
    static void stepExcursion (CascadeKernelContext& context) noexcept
    {
        const int s = context.piece.excursionReady;
        if (s < context.piece.numSamples)
        {
            context.buffers.excursion[s] =
                context.buffers.oscillator->next (context.buffers.frequency[s]) * context.buffers.depth[s];
            context.piece.excursionReady = s + 1;
        }
    }

    static void ensureExcursion (CascadeKernelContext& context, int end) noexcept
    {
        while (context.piece.excursionReady < end)
            stepExcursion (context);
    }

    // The piece's first excursions from the guess of the piece before, as far
    // as they hold.
    static void takeGuess (CascadeKernelContext& context) noexcept
    {
        auto& g = context.kept.guess;
        if (!g.valid)
            return;
        g.valid = false;
        if (bitsOf (context.buffers.oscillator->getX()) != g.fromXBits ||
            bitsOf (context.buffers.oscillator->getY()) != g.fromYBits)
            return;

        const int n = context.piece.numSamples < kRunSamples ? context.piece.numSamples : kRunSamples;
        int s = 0;
        for (; s < n && bitsOf (context.buffers.frequency[s]) == g.frequencyBits; ++s)
            context.buffers.excursion[s] = g.after[s].getX() * context.buffers.depth[s];
        if (s > 0)
        {
            *context.buffers.oscillator = g.after[s - 1];
            context.piece.excursionReady = s;
        }
    }
};
} // namespace korvalis
