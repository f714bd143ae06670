#pragma once

#include "engine/kernel/RunShape.h"

namespace korvalis
{
// How a run's columns come from the rings, line by line: steady lines (taps
// one slot on per sample) as overlapping vectors, drifting lines with each
// lane from the lower or the upper of two such vectors, and the rest tap by
// tap.
template <typename V>
struct TapReads : RunShape<V>
{
    using Shape = RunShape<V>;
    using typename Shape::F;
    using typename Shape::Ints;
    using typename Shape::RunColumns;
    using typename Shape::RunTaps;
    using Taps4 = typename Shape::Taps4;
    using Shape::kLanes;
    using Shape::kRunParts;
    using Shape::kRunVectors;
    using Shape::kWidth;
    using Shape::prefetchRun;
    using Shape::takeLowest;

    // The lanes of a run's vectors but each vector's last, bit s * kWidth + j
    // for lane j of vector s (as lanesSet gives them).
    static constexpr int innerLanes() noexcept
    {
        int lanes = 0;
        for (int s = 0; s < kRunVectors; ++s)
            lanes |= ((1 << (kWidth - 1)) - 1) << (s * kWidth);
        return lanes;
    }

    // One vector of a column from the four overlapping vectors at r: the
    // taps of samples that step by one slot per sample.
    KORVALIS_KERNEL_INLINE static void readOverlapping (const float* r, F fraction, float* column) noexcept
    {
        V::store (column,
                  Taps4::interpolate (V::load (r), V::load (r + 1), V::load (r + 2), V::load (r + 3), fraction));
    }

    // Vector s of a drifting line's column, each lane from the lower or the
    // upper of the two vectors at ring + s * kWidth, as lower says.
    KORVALIS_KERNEL_INLINE static void readSelected (const float* ring, int s, F lower, const float* fraction,
                                                     float* column) noexcept
    {
        const float* r = ring + s * kWidth;
        const auto l0 = V::load (r), l1 = V::load (r + 1), l2 = V::load (r + 2);
        const auto l3 = V::load (r + 3), l4 = V::load (r + 4);
        V::store (column + s * kWidth,
                  Taps4::interpolate (V::select (lower, l0, l1), V::select (lower, l1, l2), V::select (lower, l2, l3),
                                      V::select (lower, l3, l4), V::load (fraction + s * kWidth)));
    }

    // The vectors of drifting line k whose lanes all start at the same one of
    // the two vectors, read from it, and the one vector that mixes them
    // through the selects; false (with nothing read) where more vectors do.
    template <int channels>
    KORVALIS_KERNEL_INLINE static bool readUniformVectors (const CascadeKernelContext& context, int firstChannel, int k,
                                                           int from, const F (&lower)[kRunParts], const RunTaps& taps,
                                                           RunColumns& run) noexcept
    {
        int lanes = 0;
        for (int s = 0; s < kRunVectors; ++s)
            lanes |= V::lanesSet (lower[s]) << (s * kWidth);
        // The lanes that differ from the next lane of their vector.
        const int differ = (lanes ^ (lanes >> 1)) & innerLanes();
        const int mixed = differ == 0 ? kRunVectors : __builtin_ctz ((unsigned) differ) / kWidth;
        if ((differ >> (mixed * kWidth) >> kWidth) != 0)
            return false;

        const float* rings[(std::size_t) channels];
        for (int c = 0; c < channels; ++c)
        {
            rings[c] = context.lines.storage[firstChannel + c][k] + from;
            prefetchRun (rings[c], false);
        }
        for (int vectors = ((1 << kRunVectors) - 1) & ~(1 << mixed); vectors != 0; vectors &= vectors - 1)
        {
            const int s = __builtin_ctz ((unsigned) vectors);
            const int upper = (~lanes >> (s * kWidth)) & 1;
            const auto fraction = V::load (taps.fraction[k] + s * kWidth);
            for (int c = 0; c < channels; ++c)
                readOverlapping (rings[c] + s * kWidth + upper, fraction, run.y[firstChannel + c][k] + s * kWidth);
        }
        if (mixed < kRunVectors)
            for (int c = 0; c < channels; ++c)
                readSelected (rings[c], mixed, lower[mixed], taps.fraction[k], run.y[firstChannel + c][k]);
        return true;
    }

    // Line k of channels firstChannel ... firstChannel + channels - 1, tap by
    // tap: whole holds the second tap of each sample. For runs that wrap or
    // whose taps drift by more than a slot; kept out of the common path.
    template <int channels>
    __attribute__ ((noinline)) static void readLineGathered (const CascadeKernelContext& context, int firstChannel,
                                                             int k, const int* whole, const float* fraction,
                                                             RunColumns& run) noexcept
    {
        const auto lengthI = V::set1i (context.lines.length);
        for (int s = 0; s < kRunVectors; ++s)
        {
            alignas (32) int firsts[kLanes];
            V::storei (firsts, Taps4::previousTap (V::loadi (whole + s * kWidth), lengthI));

            for (int c = firstChannel; c < firstChannel + channels; ++c)
            {
                const float* rings[kLanes];
                for (auto& r : rings)
                    r = context.lines.storage[c][k];
                if (s == 0)
                    prefetchRun (rings[0] + firsts[0], false);
                F y0, y1, y2, y3;
                V::loadTaps (rings, firsts, y0, y1, y2, y3);
                V::store (run.y[c][k] + s * kWidth,
                          Taps4::interpolate (y0, y1, y2, y3, V::load (fraction + s * kWidth)));
            }
        }
    }

    struct DriftingLine
    {
        int k;
        // Whether the taps are overlapping vectors (else they are gathered).
        bool overlapping;
        // The slot of the lower vector's first lane.
        int from;
        const float* rings[2];
        // The lanes whose taps start at the lower of the two vectors.
        F lower[kRunParts];
    };

    // The next of the drifting lines, taken from them: its reads and lanes.
    template <int channels>
    KORVALIS_KERNEL_INLINE static void findDriftingLine (const CascadeKernelContext& context, int firstChannel,
                                                         std::uint32_t& lines, const RunTaps& taps,
                                                         DriftingLine& line) noexcept
    {
        const int k = takeLowest (lines);
        const int first = taps.first[k];
        const auto second = V::set1i (first + 1);
        // apart: how far each sample's second tap lies past that of a steady step.
        Ints apart[kRunParts];
        auto past = V::set1i (0), shortOf = V::set1i (0);
        for (int s = 0; s < kRunVectors; ++s)
        {
            const auto steadyStep = V::addi (second, V::addi (V::iota(), V::set1i (s * kWidth)));
            apart[s] = V::subi (V::loadi (taps.whole[k] + s * kWidth), steadyStep);
            past = V::ori (past, apart[s]);
            shortOf = V::ori (shortOf, V::addi (apart[s], V::set1i (1)));
        }
        // Every sample 0 or 1 slot past, or every sample 0 or 1 short.
        const int up = (int) V::allZeroi (V::andi (past, V::set1i (~1)));
        const int down = (int) V::allZeroi (V::andi (shortOf, V::set1i (~1)));

        line.k = k;
        line.overlapping = first >= 1 && (up | down) != 0;
        // A gathered line may start before its ring: it reads from its own taps.
        line.from = line.overlapping ? first - down : 0;
        for (int c = firstChannel; c < firstChannel + channels; ++c)
            line.rings[c - firstChannel] = context.lines.storage[c][k] + line.from;
        for (int s = 0; s < kRunVectors; ++s)
            line.lower[s] = V::castToFloat (V::subi (apart[s], V::set1i (up)));
    }

    // The drifting lines of a run. Where the delay drifts, the taps of some
    // samples lie one slot past (or short of) those of a steady step from the
    // first sample: they come from the next (or previous) overlapping vector,
    // lane by lane. Each line's reads and lanes are found one line ahead of
    // its reads, so that their loads need not wait for that search.
    template <int channels>
    static void readDriftingLines (const CascadeKernelContext& context, int firstChannel, std::uint32_t lines,
                                   const RunTaps& taps, RunColumns& run) noexcept
    {
        if (lines == 0)
            return;

        DriftingLine next;
        findDriftingLine<channels> (context, firstChannel, lines, taps, next);
        for (bool more = true; more;)
        {
            const DriftingLine line = next;
            more = lines != 0;
            if (more)
                findDriftingLine<channels> (context, firstChannel, lines, taps, next);

            const int k = line.k;
            if (!line.overlapping)
            {
                readLineGathered<channels> (context, firstChannel, k, taps.whole[k], taps.fraction[k], run);
                continue;
            }

            // Without a blend a select takes three instructions: with four
            // vectors per run, most of a drifting line's vectors take all
            // their lanes from one of the two and read as steady ones.
            if constexpr (V::width == 4)
                if (readUniformVectors<channels> (context, firstChannel, k, line.from, line.lower, taps, run))
                    continue;

            for (int c = firstChannel; c < firstChannel + channels; ++c)
            {
                const float* ring = line.rings[c - firstChannel];
                prefetchRun (ring, false);
                for (int s = 0; s < kRunVectors; ++s)
                    readSelected (ring, s, line.lower[s], taps.fraction[k], run.y[c][k]);
            }
        }
    }
};
} // namespace korvalis
