#pragma once

#include "engine/kernel/RunShape.h"

namespace korvalis
{
// The damping of a run: every line's output through its low-pass blend and
// high-pass, sample after sample, in the per-line order's operations.
template <typename V>
struct RunDamping : RunShape<V>
{
    using Shape = RunShape<V>;
    using Shape::kGroups;
    using Shape::kLanes;
    using Shape::kRunLanes;
    using Shape::kRunSamples;
    using Shape::kRunVectors;
    using Shape::kWidth;
    using typename Shape::F;
    using typename Shape::RunColumns;

    // The damping stages of channel c over the run, sample after sample.
    static void dampRun (CascadeKernelContext& context, int c, RunColumns& run) noexcept
    {
        for (int g = 0; g < kGroups; g += kDampedGroups)
            dampGroups (context, c, g, run);
    }

    // Groups whose filters run side by side, so that one group's steps wait
    // for each other while the others' run; four at a time keep their filter
    // states in registers (with eight, SSE2's spilled on every step).
    static constexpr int kDampedGroups = kGroups < 4 ? kGroups : 4;
    static constexpr std::size_t kDampedParts = (std::size_t) kDampedGroups;
    static_assert (kGroups % kDampedGroups == 0, "the groups must split evenly");

    KORVALIS_KERNEL_INLINE static void dampGroups (CascadeKernelContext& context, int c, int first,
                                                   RunColumns& run) noexcept
    {
        const auto lowCoefficient = V::set1 (context.piece.lowPassCoefficient);
        const auto highCoefficient = V::set1 (context.piece.highPassCoefficient);
        const auto half = V::set1 (0.5f);
        float* lowState = context.lines.lowPassState[c] + first * kWidth;
        float* highState = context.lines.highPassState[c] + first * kWidth;
        float (*lines)[kRunLanes] = run.y[c] + first * kWidth;

        F low[kDampedParts], high[kDampedParts];
        for (int g = 0; g < kDampedGroups; ++g)
        {
            low[g] = V::load (lowState + g * kWidth);
            high[g] = V::load (highState + g * kWidth);
        }

        for (int s = 0; s < kRunVectors; ++s)
        {
            // rows[g][j]: sample s * kWidth + j of the lines of group first + g.
            F rows[kDampedParts][kLanes];
            for (int g = 0; g < kDampedGroups; ++g)
                V::loadTransposed (lines[g * kWidth] + s * kWidth, kRunSamples, rows[g]);

            for (int j = 0; j < kWidth; ++j)
                for (int g = 0; g < kDampedGroups; ++g)
                {
                    const auto x = rows[g][j];
                    low[g] = V::add (low[g], V::mul (V::sub (x, low[g]), lowCoefficient));
                    const auto blend = V::mul (V::add (low[g], x), half);
                    high[g] = V::add (high[g], V::mul (V::sub (blend, high[g]), highCoefficient));
                    rows[g][j] = V::sub (blend, high[g]);
                }

            for (int g = 0; g < kDampedGroups; ++g)
                V::storeTransposed (lines[g * kWidth] + s * kWidth, kRunSamples, rows[g]);
        }

        for (int g = 0; g < kDampedGroups; ++g)
        {
            V::store (lowState + g * kWidth, low[g]);
            V::store (highState + g * kWidth, high[g]);
        }
    }
};
} // namespace korvalis
