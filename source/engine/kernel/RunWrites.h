#pragma once

#include "engine/kernel/RunShape.h"

namespace korvalis
{
// How a run's line inputs reach the rings: where they are written, whether a
// run's writes may go past the cache, and, for runs whose rings wrap or reach
// the guard copies, the writes one column at a time.
template <typename V>
struct RunWrites : RunShape<V>
{
    using Shape = RunShape<V>;
    using Shape::advance;
    using Shape::countWrite;
    using Shape::kLanes;
    using Shape::kRunParts;
    using Shape::kRunSamples;
    using Shape::kRunVectors;
    using Shape::kWidth;
    using Shape::prefetchRun;
    using typename Shape::F;
    using typename Shape::RunColumns;

    // How the one-pass writes store lines 1 ... kNumLines - 1: through the
    // cache and noting which inputs are not zero (for runs where some first
    // input is zero, so that silence is counted), through the cache, or past
    // it (see streamsWrites).
    enum class Policy
    {
        tracked,
        cached,
        streamed
    };

    // Pieces at least this long write most runs past the cache.
    static constexpr int kStreamingPiece = 128;

    static constexpr std::uintptr_t kCacheLineBytes = 64;

    // Whether the piece's runs may write lines 1 ... kNumLines - 1 past the
    // cache: each run fills one whole cache line of each ring, which the cache
    // would first fetch from memory only to overwrite it, and which is read
    // again only after many runs. Not for short pieces, whose closing fence
    // would wait for more than they gain. Which runs do, where they start
    // (see streamsWrites).
    static bool pieceMayStream (const CascadeKernelContext& context) noexcept
    {
        static_assert (kRunSamples * sizeof (float) == kCacheLineBytes, "a run fills a cache line of each ring");
        if (!V::streamsRunWrites || context.piece.numSamples < kStreamingPiece)
            return false;
        std::uintptr_t offsets = 0;
        for (int c = 0; c < context.piece.numChannels; ++c)
            offsets |= reinterpret_cast<std::uintptr_t> (context.lines.storage[c][1]) |
                       (std::uintptr_t) context.lines.ringStride[c] * sizeof (float);
        return (offsets & (kCacheLineBytes - 1)) == 0;
    }

    // Whether the run's writes start on a cache line, in a piece that may stream.
    static bool streamsWrites (const CascadeKernelContext& context, const int (&start)[2]) noexcept
    {
        constexpr int lineSamples = (int) (kCacheLineBytes / sizeof (float));
        return V::streamsRunWrites && context.piece.streams &&
               ((start[0] | start[context.piece.numChannels - 1]) & (lineSamples - 1)) == 0;
    }

    // The kWidth inputs of line k from sample start on, where they wrap or
    // reach the guard copies.
    static void writeColumnWrapped (const CascadeKernelContext& context, int c, int k, int start, F in) noexcept
    {
        float* ring = context.lines.storage[c][k];
        alignas (32) float values[kLanes];
        V::store (values, in);
        for (int j = 0; j < kWidth; ++j)
        {
            const int position = advance (context, start, j);
            ring[position] = values[j];
            if (position < DelayLineBank::kGuardSamples)
                ring[context.lines.length + position] = values[j];
        }
    }

    // Line 0's inputs over the run: the gain times the last line's column one
    // sample late, plus the send. Keeps the last line's last output for the
    // next run.
    static void formFirstInputs (CascadeKernelContext& context, int c, int i, const RunColumns& run,
                                 F (&in)[kRunParts]) noexcept
    {
        F previousLast = V::set1 (*context.lines.feedbackMemory[c]);
        for (int s = 0; s < kRunVectors; ++s)
        {
            const auto last = V::load (run.y[c][kNumLines - 1] + s * kWidth);
            const auto feedback = V::shiftUp (previousLast, last);
            previousLast = last;
            in[s] = V::add (V::mul (V::load (context.buffers.feedback + i + s * kWidth), feedback),
                            V::load (context.buffers.send[c] + i + s * kWidth));
        }
        *context.lines.feedbackMemory[c] = V::last (previousLast);
    }

    // The inputs of every line over the run: line k gets gain times line k - 1's
    // column, line 0 the last line's column one sample late plus the send.
    static void writeRunInputs (CascadeKernelContext& context, int c, int i, const RunColumns& run) noexcept
    {
        const int start = *context.lines.writePosition[c];
        const bool contiguous = start >= DelayLineBank::kGuardSamples && start + kRunSamples <= context.lines.length;
        const auto zero = V::zero();
        F gains[kRunParts], nonZero[kRunParts], firstIn[kRunParts];

        formFirstInputs (context, c, i, run, firstIn);
        for (int s = 0; s < kRunVectors; ++s)
        {
            gains[s] = V::load (context.buffers.feedback + i + s * kWidth);
            nonZero[s] = V::notEqual (firstIn[s], zero);
        }

        if (contiguous)
        {
            float* const* rings = context.lines.storage[c];
            for (int s = 0; s < kRunVectors; ++s)
                V::store (rings[0] + start + s * kWidth, firstIn[s]);
            for (int k = 1; k < kNumLines; ++k)
            {
                prefetchRun (rings[k] + start, true);
                for (int s = 0; s < kRunVectors; ++s)
                {
                    const auto in = V::mul (gains[s], V::load (run.y[c][k - 1] + s * kWidth));
                    nonZero[s] = V::orf (nonZero[s], V::notEqual (in, zero));
                    V::store (rings[k] + start + s * kWidth, in);
                }
            }
            prefetchRun (rings[0] + start, true);
        }
        else
        {
            for (int s = 0; s < kRunVectors; ++s)
            {
                const int from = advance (context, start, s * kWidth);
                writeColumnWrapped (context, c, 0, from, firstIn[s]);
                for (int k = 1; k < kNumLines; ++k)
                {
                    const auto in = V::mul (gains[s], V::load (run.y[c][k - 1] + s * kWidth));
                    nonZero[s] = V::orf (nonZero[s], V::notEqual (in, zero));
                    writeColumnWrapped (context, c, k, from, in);
                }
            }
        }

        int written = 0;
        for (int s = 0; s < kRunVectors; ++s)
            written |= V::lanesSet (nonZero[s]) << (s * kWidth);
        countRunWrites (context, c, written);

        *context.lines.writePosition[c] = advance (context, start, kRunSamples);
    }

    static void countRunWrites (CascadeKernelContext& context, int c, int written) noexcept
    {
        if (written == (1 << kRunSamples) - 1)
            context.kept.silentRun[c] = 0;
        else
            for (int j = 0; j < kRunSamples; ++j)
                countWrite (context, c, ((written >> j) & 1) != 0);
    }
};
} // namespace korvalis
