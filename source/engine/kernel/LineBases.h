#pragma once

#include "engine/kernel/RunShape.h"

namespace korvalis
{
// Where Range and Deviation rest over the piece, each line's delay in
// seconds before the excursion is one value: base, found once, with the
// lowest and highest of the lines that add the excursion (even) and of
// those that subtract it (odd).
template <typename V>
struct LineBases : RunShape<V>
{
    using Shape = RunShape<V>;
    using Shape::kGroups;
    using Shape::kLanes;
    using Shape::kWidth;
    using typename Shape::F;

    alignas (64) float base[kNumLines];
    float lowest[2], highest[2];
    bool resting = false;

    static void find (const CascadeKernelContext& context, LineBases& bases) noexcept
    {
        bases.resting = false;
        const int n = context.piece.numSamples;
        if (n <= 0)
            return;
        // Equal as floats is enough: a zero of the other sign changes no delay
        // the runs read (those within a few samples of zero run one at a time).
        const float range = context.buffers.range[0], deviation = context.buffers.deviation[0];
        const auto ranges = V::set1 (range), deviations = V::set1 (deviation);
        int j = 0;
        for (; j + kWidth <= n; j += kWidth)
            if (!V::allInside (V::load (context.buffers.range + j), ranges, ranges) ||
                !V::allInside (V::load (context.buffers.deviation + j), deviations, deviations))
                return;
        for (; j < n; ++j)
            if (!(context.buffers.range[j] == range && context.buffers.deviation[j] == deviation))
                return;

        // The per-sample operations of the runs, in their order. Lanes keep
        // the parity of their lines.
        const auto spreadTime = V::mul (deviations, ranges);
        const auto largest = V::set1 (__FLT_MAX__), lowestFinite = V::set1 (-__FLT_MAX__);
        F low = V::zero(), high = V::zero();
        bool finite = true;
        for (int g = 0; g < kGroups; ++g)
        {
            const auto base = V::add (V::mul (spreadTime, V::load (context.lines.lineOffset + g * kWidth)), ranges);
            V::store (bases.base + g * kWidth, base);
            low = g == 0 ? base : V::min (low, base);
            high = g == 0 ? base : V::max (high, base);
            finite = finite && V::allInside (base, lowestFinite, largest);
        }
        if (!finite)
            return;

        alignas (32) float lows[kLanes], highs[kLanes];
        V::store (lows, low);
        V::store (highs, high);
        for (int p = 0; p < 2; ++p)
        {
            bases.lowest[p] = lows[p];
            bases.highest[p] = highs[p];
        }
        for (int lane = 2; lane < kWidth; ++lane)
        {
            float& lowest = bases.lowest[lane & 1];
            float& highest = bases.highest[lane & 1];
            lowest = lows[lane] < lowest ? lows[lane] : lowest;
            highest = highs[lane] > highest ? highs[lane] : highest;
        }
        bases.resting = true;
    }
};
} // namespace korvalis
