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

    // The damping stages of the run's channels, sample after sample.
    static void dampRun (CascadeKernelContext& context, int channels, RunColumns& run) noexcept
    {
        // With few groups (the widest vectors) both channels' filters run
        // side by side, so that the steps of one, waiting for each other,
        // leave room for the other's.
        if constexpr (2 * kGroups <= kMostDampedGroups)
            if (channels == 2)
            {
                dampBothChannels (context, run);
                return;
            }
        for (int c = 0; c < channels; ++c)
            dampChannel (context, c, run);
    }

    static void dampChannel (CascadeKernelContext& context, int c, RunColumns& run) noexcept
    {
        for (int g = 0; g < kGroups; g += kDampedGroups)
            dampGroups (context, c, g, run);
    }

    // Groups whose filters run side by side, so that one group's steps wait
    // for each other while the others' run; four at a time keep their filter
    // states in registers (with eight, SSE2's spilled on every step).
    static constexpr int kMostDampedGroups = 4;
    static constexpr int kDampedGroups = kGroups < kMostDampedGroups ? kGroups : kMostDampedGroups;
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

    // Every group of both channels at once: group g of the second channel
    // is g + kGroups.
    KORVALIS_KERNEL_INLINE static void dampBothChannels (CascadeKernelContext& context, RunColumns& run) noexcept
    {
        constexpr int groups = 2 * kGroups;
        constexpr auto parts = (std::size_t) groups;
        const auto lowCoefficient = V::set1 (context.piece.lowPassCoefficient);
        const auto highCoefficient = V::set1 (context.piece.highPassCoefficient);
        const auto half = V::set1 (0.5f);
        auto channel = [] (int g) { return g / kGroups; };
        auto offset = [] (int g) { return (g % kGroups) * kWidth; };
        auto low = [&] (int g) { return context.lines.lowPassState[channel (g)] + offset (g); };
        auto high = [&] (int g) { return context.lines.highPassState[channel (g)] + offset (g); };
        auto column = [&] (int g) { return run.y[channel (g)][offset (g)]; };

        F lows[parts], highs[parts];
        for (int g = 0; g < groups; ++g)
        {
            lows[g] = V::load (low (g));
            highs[g] = V::load (high (g));
        }

        for (int s = 0; s < kRunVectors; ++s)
        {
            // rows[g][j]: sample s * kWidth + j of the lines of group g.
            F rows[parts][kLanes];
            for (int g = 0; g < groups; ++g)
                V::loadTransposed (column (g) + s * kWidth, kRunSamples, rows[g]);

            for (int j = 0; j < kWidth; ++j)
                for (int g = 0; g < groups; ++g)
                {
                    const auto x = rows[g][j];
                    lows[g] = V::add (lows[g], V::mul (V::sub (x, lows[g]), lowCoefficient));
                    const auto blend = V::mul (V::add (lows[g], x), half);
                    highs[g] = V::add (highs[g], V::mul (V::sub (blend, highs[g]), highCoefficient));
                    rows[g][j] = V::sub (blend, highs[g]);
                }

            for (int g = 0; g < groups; ++g)
                V::storeTransposed (column (g) + s * kWidth, kRunSamples, rows[g]);
        }

        for (int g = 0; g < groups; ++g)
        {
            V::store (low (g), lows[g]);
            V::store (high (g), highs[g]);
        }
    }
};
} // namespace korvalis
