#pragma once

#include "engine/kernel/RunWrites.h"

namespace korvalis
{
// The wet sums of a run: each line's column placed in the stereo field and
// summed, in one pass with the writes of lines 1 ... kNumLines - 1 where the
// rings take the run whole, else after the writes.
template <typename V>
struct WetSum : RunWrites<V>
{
    using Shape = RunShape<V>;
    using Writes = RunWrites<V>;
    using Policy = typename Writes::Policy;
    using Shape::advance;
    using Shape::kRunParts;
    using Shape::kRunSamples;
    using Shape::kRunVectors;
    using Shape::kWidth;
    using Shape::prefetchRun;
    using typename Shape::F;
    using typename Shape::RunColumns;
    using Writes::countRunWrites;
    using Writes::formFirstInputs;
    using Writes::streamsWrites;
    using Writes::writeRunInputs;

    // Where spreadPair puts each line for one stereo width: which of its cases
    // applies and the factors it uses, kept while the width
    // stays the same.
    enum class Spread
    {
        keep,
        positive,
        negative,
        allRight,
        allLeft
    };

    static void spreadPair (F p, F a, F b, F& left, F& right) noexcept
    {
        const auto zero = V::zero();
        const auto one = V::set1 (1.0f);
        const auto sum = V::add (a, b);

        left = a;
        right = b;
        const auto negative = V::lessThan (p, zero);
        left = V::select (negative, V::sub (a, V::mul (p, b)), left);
        right = V::select (negative, V::mul (V::add (p, one), b), right);
        const auto beyondLeft = V::lessThan (p, V::set1 (-1.0f));
        left = V::select (beyondLeft, sum, left);
        right = V::select (beyondLeft, zero, right);
        const auto positive = V::greaterThan (p, zero);
        left = V::select (positive, V::mul (a, V::sub (one, p)), left);
        right = V::select (positive, V::add (V::mul (a, p), b), right);
        const auto beyondRight = V::greaterThan (p, one);
        left = V::select (beyondRight, zero, left);
        right = V::select (beyondRight, sum, right);
    }

    // The same for positions known to lie within -1 ... 1.
    static void spreadPairInside (F p, F a, F b, F& left, F& right) noexcept
    {
        const auto zero = V::zero();
        const auto one = V::set1 (1.0f);
        const auto negative = V::lessThan (p, zero);
        const auto positive = V::greaterThan (p, zero);
        left = V::select (positive, V::mul (a, V::sub (one, p)), V::select (negative, V::sub (a, V::mul (p, b)), a));
        right = V::select (positive, V::add (V::mul (a, p), b), V::select (negative, V::mul (V::add (p, one), b), b));
    }

    // The table for one width, which every kernel reads alike.
    static void fillSpreadTable (const CascadeKernelContext& context, float width, KernelSpreadTable& t) noexcept
    {
        t.valid = true;
        t.width = width;
        for (int k = 0; k < kNumLines; ++k)
        {
            const float p = width * context.lines.lineSpread[k];
            float first = 0.0f, second = 0.0f;
            Spread kind = Spread::keep;
            if (p > 1.0f)
                kind = Spread::allRight;
            else if (p > 0.0f)
                kind = Spread::positive, first = 1.0f - p, second = p;
            else if (p < -1.0f)
                kind = Spread::allLeft;
            else if (p < 0.0f)
                kind = Spread::negative, first = p, second = p + 1.0f;
            t.kind[k] = (unsigned char) kind;
            t.factor[k][0] = first;
            t.factor[k][1] = second;
        }
    }

    // How a run's wet sums find each line's stereo position: one channel needs
    // none; the table holds them for the run's one width; or from the width
    // of every sample, with every position on the side of its line's spread.
    enum class SpreadFrom
    {
        mono,
        table,
        widths
    };

    // The wet sums of line k's columns l and r into left and right.
    template <SpreadFrom from>
    KORVALIS_KERNEL_INLINE static void
    sumLine (const CascadeKernelContext& context, const KernelSpreadTable& table, int k, const F (&widths)[kRunParts],
             const F (&l)[kRunParts], const F (&r)[kRunParts], F (&left)[kRunParts], F (&right)[kRunParts]) noexcept
    {
        if (from == SpreadFrom::mono)
        {
            for (int s = 0; s < kRunVectors; ++s)
                left[s] = V::add (left[s], l[s]);
            return;
        }

        if (from == SpreadFrom::widths)
        {
            const float spread = context.lines.lineSpread[k];
            const auto one = V::set1 (1.0f);
            if (spread > 0.0f)
                for (int s = 0; s < kRunVectors; ++s)
                {
                    const auto p = V::mul (widths[s], V::set1 (spread));
                    left[s] = V::add (left[s], V::mul (l[s], V::sub (one, p)));
                    right[s] = V::add (right[s], V::add (V::mul (l[s], p), r[s]));
                }
            else if (spread < 0.0f)
                for (int s = 0; s < kRunVectors; ++s)
                {
                    const auto p = V::mul (widths[s], V::set1 (spread));
                    left[s] = V::add (left[s], V::sub (l[s], V::mul (p, r[s])));
                    right[s] = V::add (right[s], V::mul (V::add (p, one), r[s]));
                }
            else
                for (int s = 0; s < kRunVectors; ++s)
                {
                    left[s] = V::add (left[s], l[s]);
                    right[s] = V::add (right[s], r[s]);
                }
            return;
        }

        const auto kind = (Spread) table.kind[k];
        if (kind == Spread::positive)
        {
            const auto oneLess = V::set1 (table.factor[k][0]), p = V::set1 (table.factor[k][1]);
            for (int s = 0; s < kRunVectors; ++s)
            {
                left[s] = V::add (left[s], V::mul (l[s], oneLess));
                right[s] = V::add (right[s], V::add (V::mul (l[s], p), r[s]));
            }
        }
        else if (kind == Spread::negative)
        {
            const auto p = V::set1 (table.factor[k][0]), onePlus = V::set1 (table.factor[k][1]);
            for (int s = 0; s < kRunVectors; ++s)
            {
                left[s] = V::add (left[s], V::sub (l[s], V::mul (p, r[s])));
                right[s] = V::add (right[s], V::mul (onePlus, r[s]));
            }
        }
        else if (kind == Spread::keep)
        {
            for (int s = 0; s < kRunVectors; ++s)
            {
                left[s] = V::add (left[s], l[s]);
                right[s] = V::add (right[s], r[s]);
            }
        }
        else
        {
            // Wholly on one side: the other side's sum still adds a zero.
            const auto zero = V::zero();
            const bool toLeft = kind == Spread::allLeft;
            for (int s = 0; s < kRunVectors; ++s)
            {
                const auto both = V::add (l[s], r[s]);
                left[s] = V::add (left[s], toLeft ? both : zero);
                right[s] = V::add (right[s], toLeft ? zero : both);
            }
        }
    }

    // Lines 1 ... kNumLines - 1's inputs from the columns of the lines before
    // them, stored as those columns are summed as the policy says; where
    // tracked, the bits of the inputs or-ed into written (zero, of either
    // sign, only where every input is).
    template <SpreadFrom from, Policy policy>
    static void writeAndSumLines (const CascadeKernelContext& context, int i, const RunColumns& run,
                                  const int (&start)[2], F (&written)[2][kRunParts]) noexcept
    {
        constexpr int channels = from == SpreadFrom::mono ? 1 : 2;
        const auto zero = V::zero();
        F gains[kRunParts], widths[kRunParts], left[kRunParts], right[kRunParts];
        // Line 1's rings, moved on a ring per line.
        float* rings[2] = {context.lines.storage[0][1] + start[0],
                           context.lines.storage[channels - 1][1] + start[channels - 1]};
        const std::ptrdiff_t strides[2] = {context.lines.ringStride[0], context.lines.ringStride[channels - 1]};
        const KernelSpreadTable& table = context.kept.spread;

        for (int s = 0; s < kRunVectors; ++s)
        {
            gains[s] = V::load (context.buffers.feedback + i + s * kWidth);
            widths[s] = from == SpreadFrom::widths ? V::load (context.buffers.stereoWidth + i + s * kWidth) : zero;
            left[s] = zero;
            right[s] = zero;
        }

        F l[kRunParts], r[kRunParts];
        auto loadLine = [&] (int k) noexcept
        {
            for (int s = 0; s < kRunVectors; ++s)
            {
                l[s] = V::load (run.y[0][k] + s * kWidth);
                r[s] = V::load (run.y[channels - 1][k] + s * kWidth);
            }
        };

        for (int k = 0; k < kNumLines - 1; ++k)
        {
            loadLine (k);
            for (int c = 0; c < channels; ++c)
            {
                float* ring = rings[c];
                rings[c] += strides[c];
                if (policy != Policy::streamed)
                    prefetchRun (ring, true);
                for (int s = 0; s < kRunVectors; ++s)
                {
                    const auto in = V::mul (gains[s], c == 0 ? l[s] : r[s]);
                    if (policy == Policy::tracked)
                        written[c][s] = V::orf (written[c][s], in);
                    if (policy == Policy::streamed)
                        V::storeNonTemporal (ring + s * kWidth, in);
                    else
                        V::store (ring + s * kWidth, in);
                }
            }
            sumLine<from> (context, table, k, widths, l, r, left, right);
        }
        loadLine (kNumLines - 1);
        sumLine<from> (context, table, kNumLines - 1, widths, l, r, left, right);

        for (int s = 0; s < kRunVectors; ++s)
        {
            V::store (context.buffers.wet[0] + i + s * kWidth, left[s]);
            if (channels == 2)
                V::store (context.buffers.wet[1] + i + s * kWidth, right[s]);
        }
    }

    template <SpreadFrom from>
    KORVALIS_KERNEL_INLINE static void writeAndSumLinesAs (Policy policy, const CascadeKernelContext& context, int i,
                                                           const RunColumns& run, const int (&start)[2],
                                                           F (&written)[2][kRunParts]) noexcept
    {
        if (policy == Policy::tracked)
            writeAndSumLines<from, Policy::tracked> (context, i, run, start, written);
        else if (policy == Policy::streamed)
            writeAndSumLines<from, Policy::streamed> (context, i, run, start, written);
        else
            writeAndSumLines<from, Policy::cached> (context, i, run, start, written);
    }

    // The writes and the wet sums of the run in one pass over the columns, for
    // rings written without wrapping.
    template <SpreadFrom from>
    static void writeAndSumOnePass (CascadeKernelContext& context, int i, const RunColumns& run,
                                    const int (&start)[2]) noexcept
    {
        constexpr int channels = from == SpreadFrom::mono ? 1 : 2;
        constexpr int allLanes = (1 << kRunSamples) - 1;
        const auto zero = V::zero();
        F written[2][kRunParts];
        bool tracked = false;

        for (int c = 0; c < channels; ++c)
        {
            int firstLanes = 0;
            formFirstInputs (context, c, i, run, written[c]);
            for (int s = 0; s < kRunVectors; ++s)
            {
                firstLanes |= V::lanesSet (V::notEqual (written[c][s], zero)) << (s * kWidth);
                V::store (context.lines.storage[c][0] + start[c] + s * kWidth, written[c][s]);
            }
            // Where every first input is not zero, the others need no check.
            tracked = tracked || firstLanes != allLanes;
        }

        // Runs whose inputs need no tracking (nearly all) may write past the cache.
        const auto policy = tracked                          ? Policy::tracked
                            : streamsWrites (context, start) ? Policy::streamed
                                                             : Policy::cached;
        context.kept.streamedWrites = context.kept.streamedWrites || policy == Policy::streamed;

        writeAndSumLinesAs<from> (policy, context, i, run, start, written);

        for (int c = 0; c < channels; ++c)
        {
            prefetchRun (context.lines.storage[c][0] + start[c], true);
            int lanes = allLanes;
            if (tracked)
            {
                lanes = 0;
                for (int s = 0; s < kRunVectors; ++s)
                    lanes |= V::lanesSet (V::notEqual (written[c][s], zero)) << (s * kWidth);
            }
            countRunWrites (context, c, lanes);
            *context.lines.writePosition[c] = advance (context, start[c], kRunSamples);
        }
    }

    // Writes the run's line inputs and sums its wet signal, in one pass where
    // the rings take the run without wrapping and the stereo positions allow.
    static void writeAndSumRun (CascadeKernelContext& context, int i, RunColumns& run) noexcept
    {
        const int channels = context.piece.numChannels;
        int start[2] = {};
        bool onePass = true;
        for (int c = 0; c < channels; ++c)
        {
            start[c] = *context.lines.writePosition[c];
            onePass =
                onePass && start[c] >= DelayLineBank::kGuardSamples && start[c] + kRunSamples <= context.lines.length;
        }

        if (onePass && channels == 1)
        {
            writeAndSumOnePass<SpreadFrom::mono> (context, i, run, start);
            return;
        }

        if (onePass)
        {
            // One width over the run: the table, filled for it where it holds
            // another (a width still over a run has mostly come to rest, so
            // the table then serves many runs and blocks).
            const float width = context.buffers.stereoWidth[i];
            const auto widths = V::set1 (width);
            bool still = true;
            for (int s = 0; s < kRunVectors; ++s)
                still = still && V::allInside (V::load (context.buffers.stereoWidth + i + s * kWidth), widths, widths);
            if (still)
            {
                if (!(context.kept.spread.valid && context.kept.spread.width == width))
                    fillSpreadTable (context, width, context.kept.spread);
                writeAndSumOnePass<SpreadFrom::table> (context, i, run, start);
                return;
            }

            // A width not near zero keeps every position on the side of its
            // line's spread (the smallest spread not zero is about 2^-24, so
            // no product underflows).
            bool sided = context.lines.lineSpreadWithinUnit;
            for (int s = 0; s < kRunVectors; ++s)
                sided = sided && V::allInside (V::load (context.buffers.stereoWidth + i + s * kWidth),
                                               V::set1 (1.0e-20f), V::set1 (1.0f));
            if (sided)
            {
                writeAndSumOnePass<SpreadFrom::widths> (context, i, run, start);
                return;
            }
        }

        for (int c = 0; c < channels; ++c)
            writeRunInputs (context, c, i, run);
        sumRun (context, i, run);
    }

    static void sumRun (CascadeKernelContext& context, int i, const RunColumns& run) noexcept
    {
        for (int s = 0; s < kRunVectors; ++s)
            sumVector (context, i + s * kWidth, s * kWidth, run);
    }

    // The wet sums of the run's samples from i on, lane 0 at column o.
    static void sumVector (CascadeKernelContext& context, int i, int o, const RunColumns& run) noexcept
    {
        auto left = V::zero();

        if (context.piece.numChannels == 1)
        {
            for (int k = 0; k < kNumLines; ++k)
                left = V::add (left, V::load (run.y[0][k] + o));
            V::store (context.buffers.wet[0] + i, left);
            return;
        }

        const auto width = V::load (context.buffers.stereoWidth + i);
        auto right = V::zero();

        // With the spread table within -1 ... 1, a width within 0 ... 1 keeps every
        // position there. (Most runs take the one-pass sums, which know each
        // line's side and skip the selects; these serve the runs that wrap.)
        const bool inside = context.lines.lineSpreadWithinUnit && V::allInside (width, V::zero(), V::set1 (1.0f));
        for (int k = 0; k < kNumLines; ++k)
        {
            F newLeft, newRight;
            const auto p = V::mul (width, V::set1 (context.lines.lineSpread[k]));
            if (inside)
                spreadPairInside (p, V::load (run.y[0][k] + o), V::load (run.y[1][k] + o), newLeft, newRight);
            else
                spreadPair (p, V::load (run.y[0][k] + o), V::load (run.y[1][k] + o), newLeft, newRight);
            left = V::add (left, newLeft);
            right = V::add (right, newRight);
        }

        V::store (context.buffers.wet[0] + i, left);
        V::store (context.buffers.wet[1] + i, right);
    }
};
} // namespace korvalis
