#pragma once

#include "engine/kernel/KernelOps.h"

namespace korvalis
{
// The shape of a kernel over the instruction set V: its vectors, the lines
// they hold and the runs of samples read ahead, with the buffers that carry a
// run from one stage to the next.
template <typename V>
struct RunShape
{
    static_assert (ProvidesKernelOperations<V>::value,
                   "V must provide width, F, I and the operations listed in ProvidesKernelOperations");
    static_assert (kNumLines % V::width == 0, "the lines must fill whole vectors");

    using F = typename V::F;
    using Ints = typename V::I;
    using Taps4 = DelayTaps<V>;

    static constexpr int kWidth = V::width;
    static constexpr int kGroups = kNumLines / kWidth;
    // A run read ahead spans V::runSamples samples, one or more vectors, so
    // that what a line costs once per run (its tap search, pointers and
    // prefetches) is shared by more samples.
    static constexpr int kRunSamples = V::runSamples;
    static constexpr int kRunVectors = kRunSamples / kWidth;
    static_assert (kRunSamples % kWidth == 0 && kNumLines % kRunSamples == 0, "runs must fill whole vectors");
    // The same as array bounds.
    static constexpr std::size_t kLanes = (std::size_t) kWidth, kLaneGroups = (std::size_t) kGroups;
    static constexpr std::size_t kRunLanes = (std::size_t) kRunSamples, kRunParts = (std::size_t) kRunVectors;
    // Floats ahead of a run's reads and writes to fetch into the cache: the ring
    // a few runs on is rarely still there. (A prefetch past the ring's end is
    // harmless: prefetches never fault.)
    static constexpr int kPrefetchAhead = 32;

    // Sets of lines, bit k for line k (such as the lines that read steadily).
    static_assert (kNumLines <= 32, "the lines must fit a bit each");
    static constexpr std::uint32_t kAllLines = ~0u >> (32 - kNumLines);

    // A run held as columns: kRunVectors vectors per line, lanes = samples.
    struct RunColumns
    {
        alignas (64) float y[2][kNumLines][kRunLanes];
    };

    // Where the taps of every line lie over a run: per line, the position
    // past the second tap of each sample and that tap, and the oldest tap of
    // the first sample.
    struct RunTaps
    {
        alignas (64) float fraction[kNumLines][kRunLanes];
        alignas (64) int whole[kNumLines][kRunLanes];
        int first[kNumLines];
    };

    // One prefetch per eight floats of a run, so that the rings of many
    // instances processed one after another arrive in time.
    KORVALIS_KERNEL_INLINE static void prefetchRun (const float* p, bool forWriting) noexcept
    {
        // SSE2: one per run (a line's runs follow each other through its
        // ring, so each cache line is still fetched once), sparing its
        // narrower issue slots.
        const int step = V::width == 4 ? kRunSamples : 8;
        for (int o = 0; o < kRunSamples; o += step)
        {
            if (forWriting)
                __builtin_prefetch (p + kPrefetchAhead + o, 1);
            else
                __builtin_prefetch (p + kPrefetchAhead + o);
        }
    }

    // The lowest line of lines, removed from them.
    static int takeLowest (std::uint32_t& lines) noexcept
    {
        const int k = __builtin_ctz (lines);
        lines &= lines - 1;
        return k;
    }

    static int advance (const CascadeKernelContext& context, int position, int steps) noexcept
    {
        position += steps;
        return position >= context.lines.length ? position - context.lines.length : position;
    }

    // One more sample of channel c written, all zero or not.
    static void countWrite (CascadeKernelContext& context, int c, bool written) noexcept
    {
        if (written)
            context.kept.silentRun[c] = 0;
        else if (context.kept.silentRun[c] < context.lines.length)
            ++context.kept.silentRun[c];
    }
};
} // namespace korvalis
