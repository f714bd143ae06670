#pragma once

#include "engine/kernel/RunDamping.h"
#include "engine/kernel/RunReader.h"
#include "engine/kernel/SampleAtATime.h"
#include "engine/kernel/WetSum.h"

namespace korvalis
{
// The fast cascade kernel, written once for every instruction set V. Every
// lane performs the same single-precision operations, in the same order, as
// the per-line code in DelayLineBank, OnePoleBank and CascadeEngine.
//
// Runs of V::runSamples samples whose reads touch none of the slots written
// in the run are read first (RunReader); their outputs, one column of
// vectors per line (lanes: samples), are damped (RunDamping), written to the
// rings and summed into the wet signal (RunWrites, WetSum). Other samples run
// one at a time (SampleAtATime), in the per-line order where a line reads the
// slot it writes. This scheduler picks between the two and skips pieces in
// which the cascades hold and receive nothing but silence.
//
// Instantiate it inside the region built for V's instruction set, after
// KernelOps.h (see there).
template <typename V>
class CascadeKernel : RunShape<V>
{
    using Shape = RunShape<V>;
    using Shape::advance;
    using Shape::kRunSamples;
    using typename Shape::RunColumns;
    using Damping = RunDamping<V>;
    using Excursion = KernelExcursion<V>;
    using Samples = SampleAtATime<V>;
    using Sums = WetSum<V>;
    using Writes = RunWrites<V>;

public:
    static void run (CascadeKernelContext& context) noexcept;

private:
    static bool filtersAreQuiet (const CascadeKernelContext& context, int c) noexcept
    {
        if (!context.piece.damped)
            return true;

        for (int k = 0; k < kNumLines; ++k)
            if (context.lines.lowPassState[c][k] != 0.0f || context.lines.highPassState[c][k] != 0.0f)
                return false;

        return true;
    }

    // Which channels hold nothing but silence, and whether the piece keeps them
    // so: then it only moves the write positions on and outputs no wet signal.
    static bool skipIdlePiece (CascadeKernelContext& context, bool (&quiet)[2]) noexcept
    {
        const int n = context.piece.numSamples;
        const int channels = context.piece.numChannels;
        bool pieceIdle = true;

        for (int c = 0; c < channels; ++c)
        {
            quiet[c] = context.kept.silentRun[c] >= context.lines.length && *context.lines.feedbackMemory[c] == 0.0f &&
                       filtersAreQuiet (context, c);
            if (pieceIdle && quiet[c])
                for (int i = 0; i < n && pieceIdle; ++i)
                    pieceIdle = context.buffers.send[c][i] == 0.0f;
            pieceIdle = pieceIdle && quiet[c];
        }

        if (!pieceIdle)
            return false;

        for (int c = 0; c < channels; ++c)
        {
            *context.lines.writePosition[c] =
                advance (context, *context.lines.writePosition[c], n % context.lines.length);
            for (int i = 0; i < n; ++i)
                context.buffers.wet[c][i] = 0.0f;
        }
        context.counters.idleSamples += (long long) n * channels;
        return true;
    }

    // One run of kRunSamples samples from sample i on, read ahead; false (with
    // nothing changed) when a line would read a slot the run writes first.
    static bool runAhead (CascadeKernelContext& context, int i, bool (&quiet)[2], const LineBases<V>& bases,
                          RunColumns& run) noexcept
    {
        Excursion::ensureExcursion (context, i + kRunSamples);
        const int channels = context.piece.numChannels;
        bool clear = true;
        if (channels == 2 && *context.lines.writePosition[0] == *context.lines.writePosition[1])
            clear = RunReader<V, 2>::read (context, i, 0, bases, run);
        else
            for (int c = 0; c < channels && clear; ++c)
                clear = RunReader<V, 1>::read (context, i, c, bases, run);

        if (!clear)
            return false;

        // Both channels' filters first, so that the second channel's need not
        // wait behind the first channel's ring writes.
        if (context.piece.damped)
            Damping::dampRun (context, channels, run);
        for (int c = 0; c < channels; ++c)
        {
            // Filter states may have moved away from zero.
            quiet[c] = quiet[c] && !context.piece.damped;
        }
        Sums::writeAndSumRun (context, i, run);
        return true;
    }

    // Runs read ahead wherever they can; samples one at a time where a channel
    // idles, at the end of the piece, and for kRunSamples samples after a run that
    // could not be read ahead.
    static void schedule (CascadeKernelContext& context, bool (&quiet)[2]) noexcept
    {
        typename Samples::Taps taps;
        RunColumns run;
        LineBases<V> bases;
        LineBases<V>::find (context, bases);
        if (V::streamsRunWrites)
            context.piece.streams = Writes::pieceMayStream (context);
        alignas (32) float rows[2][kNumLines];
        int singleSamplesLeft = 0;

        for (int i = 0; i < context.piece.numSamples;)
        {
            bool anyIdle = false;
            for (int c = 0; c < context.piece.numChannels; ++c)
                anyIdle = anyIdle || Samples::isIdle (context, c, i, quiet[c]);

            if (!anyIdle && singleSamplesLeft == 0 && i + kRunSamples <= context.piece.numSamples)
            {
                if (runAhead (context, i, quiet, bases, run))
                {
                    i += kRunSamples;
                    continue;
                }
                singleSamplesLeft = kRunSamples;
            }

            Samples::runSample (context, i, quiet, taps, rows);

            if (singleSamplesLeft > 0)
                --singleSamplesLeft;
            ++i;
        }
    }
};

template <typename V>
void CascadeKernel<V>::run (CascadeKernelContext& context) noexcept
{
    Excursion::takeGuess (context);
    bool quiet[2] = {false, false};
    if (!skipIdlePiece (context, quiet))
        schedule (context, quiet);
    Excursion::ensureExcursion (context, context.piece.numSamples);
}
} // namespace korvalis
