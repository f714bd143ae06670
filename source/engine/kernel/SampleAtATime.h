/*
 * Advances the delay line cascade by one sample and adds its line outputs up into the wet buffers.
 * For each channel, runSample either skips the work because everything is silent, or finds the
 * taps and hands them to one of two paths: a vector path that reads every line before writing, or
 * a scalar one that writes and reads line by line. Both paths leave the line outputs in a row,
 * which sumSample turns into the wet samples once the channels are done. Rings, filter states,
 * feedback memory, write positions and silence counts live in the context and carry over from
 * sample to sample, so samples have to be run in ascending order.
 */
#pragma once

#include "engine/kernel/Excursion.h"

namespace korvalis
{
// Samples run one at a time: all lines together where no line reads the slot
// it writes in the same sample, else in the per-line order; for the samples a
// run cannot take (at a piece's end, after a run that could not be read ahead,
// where a channel idles).
template <typename V>
struct SampleAtATime : RunShape<V>
{
    using Shape = RunShape<V>;
    using Shape::advance;
    using Shape::countWrite;
    using Shape::kGroups;
    using Shape::kLaneGroups;
    using Shape::kWidth;
    using typename Shape::F;
    using Taps4 = typename Shape::Taps4;
    using Excursion = KernelExcursion<V>;

    // Per line, the ring index of the first of four adjacent taps and the interpolation fraction.
    // It holds nothing of a channel's own, so channels with equal write positions can share one.
    struct Taps
    {
        alignas (32) int first[kNumLines];
        alignas (32) float fraction[kNumLines];
    };

    // Tap positions and fractions of every line for one sample. True when some line's taps include the
    // slot it writes in the same call.
    static bool findAllTaps (const CascadeKernelContext& context, int i, int writePosition, Taps& t) noexcept
    {
        const auto spreadTime = V::set1 (context.buffers.deviation[i] * context.buffers.range[i]);
        const auto range = V::set1 (context.buffers.range[i]);
        const auto excursion = V::setAlternating (context.buffers.excursion[i]); // even lines +, odd lines -
        const auto sampleRate = V::set1 (context.lines.sampleRate);
        const auto maxDelay = V::set1 (context.lines.maxDelay);
        const auto lengthF = V::set1 ((float) context.lines.length);
        const auto writeF = V::set1 ((float) writePosition);
        const auto lengthI = V::set1i (context.lines.length);
        const auto writeI = V::set1i (writePosition);
        const auto minusOne = V::set1i (-1);
        const auto limit = V::set1i (4);
        // For taps that run over the ring's end. With a length of 1000 and previous = 998 the taps
        // are 998, 999, 0 and 1; writing slot 1 gives a distance of -997, below 4 - 1000 = -996,
        // so it conflicts, while slot 2 gives -996 and does not.
        const auto wrappedLimit = V::set1i (4 - context.lines.length);
        auto conflict = V::set1i (0);

        for (int g = 0; g < kGroups; ++g)
        {
            // Delay in seconds, turned into samples below. With range 0.01, deviation 0.5 and a
            // line offset of 0.2 it is 0.005 * 0.2 + 0.01 = 0.011, or 528 samples at 48000 Hz
            // before the excursion is added or taken away.
            const auto base = V::add (V::mul (spreadTime, V::load (context.lines.lineOffset + g * kWidth)), range);
            auto d = V::mul (V::add (base, excursion), sampleRate);
            typename V::I previous;
            F fraction;
            Taps4::locate (d, writeF, maxDelay, lengthF, lengthI, previous, fraction);

            // The taps cover previous ... previous + 3 (wrapped).
            const auto distance = V::subi (writeI, previous);
            // Distances 0 to 3 mean that the write slot is one of the four taps.
            const auto direct = V::andi (V::greaterThani (distance, minusOne), V::lessThani (distance, limit));
            conflict = V::ori (conflict, V::ori (direct, V::lessThani (distance, wrappedLimit)));

            V::storei (t.first + g * kWidth, previous);
            V::store (t.fraction + g * kWidth, fraction);
        }

        // One conflicting line is enough to send the whole sample through the per-line order.
        return V::anyi (conflict);
    }

    // Reads, interpolates and damps every line of channel c for one sample.
    static void readAllLines (CascadeKernelContext& context, int c, const Taps& t, F (&y)[kLaneGroups]) noexcept
    {
        float* const* lines = context.lines.storage[c];

        for (int g = 0; g < kGroups; ++g)
        {
            F y0, y1, y2, y3;
            V::loadTaps (lines + g * kWidth, t.first + g * kWidth, y0, y1, y2, y3);
            auto out = Taps4::interpolate (y0, y1, y2, y3, V::load (t.fraction + g * kWidth));

            if (context.piece.damped)
            {
                // A one-pole low-pass, averaged with its own input, then a one-pole high-pass made
                // by subtracting the slow state. With both coefficients 0.5, both states 0 and out
                // = 1: low = 0.5, blend = 0.75, high = 0.375, and out becomes 0.375.
                // runLinesInOrder repeats these steps in scalar form on the same states, so a
                // change here has to be made there too.
                float* lowState = context.lines.lowPassState[c] + g * kWidth;
                float* highState = context.lines.highPassState[c] + g * kWidth;
                auto low = V::load (lowState);
                low = V::add (low, V::mul (V::sub (out, low), V::set1 (context.piece.lowPassCoefficient)));
                V::store (lowState, low);
                const auto blend = V::mul (V::add (low, out), V::set1 (0.5f));
                auto high = V::load (highState);
                high = V::add (high, V::mul (V::sub (blend, high), V::set1 (context.piece.highPassCoefficient)));
                V::store (highState, high);
                out = V::sub (blend, high);
            }

            y[g] = out;
        }
    }

    // Line inputs of one sample: line 0 takes the feedback of the last line and
    // the send, line k the output of line k - 1. True when one is not zero.
    static bool formInputs (const F (&y)[kLaneGroups], float gain, float firstInput, F (&in)[kLaneGroups]) noexcept
    {
        const auto gains = V::set1 (gain);
        auto nonZero = V::zero();

        for (int g = 0; g < kGroups; ++g)
        {
            in[g] = V::mul (gains, V::shiftUp (y[g > 0 ? g - 1 : 0], y[g]));
            if (g == 0)
                in[g] = V::replaceFirst (in[g], firstInput);
            nonZero = V::orf (nonZero, V::notEqual (in[g], V::zero()));
        }

        return V::anyf (nonZero);
    }

    static void storeRow (float* row, const F (&y)[kLaneGroups]) noexcept
    {
        for (int g = 0; g < kGroups; ++g)
            V::store (row + g * kWidth, y[g]);
    }

    // Slots below kGuardSamples are stored a second time past the ring's end, so that four
    // adjacent taps starting near the end can be loaded without wrapping.
    static void writeSlot (const CascadeKernelContext& context, int c, int writePosition, const float* inputs) noexcept
    {
        float* const* lines = context.lines.storage[c];

        for (int k = 0; k < kNumLines; ++k)
            lines[k][writePosition] = inputs[k];

        if (writePosition < DelayLineBank::kGuardSamples)
            for (int k = 0; k < kNumLines; ++k)
                lines[k][context.lines.length + writePosition] = inputs[k];
    }

    // One sample of channel c with all reads first, then all writes.
    static void runLinesTogether (CascadeKernelContext& context, int c, int i, const Taps& t, float* row) noexcept
    {
        F y[kLaneGroups], in[kLaneGroups];
        readAllLines (context, c, t, y);

        // feedbackMemory still holds the last line's output from the sample before; it may be
        // replaced only after this.
        const float firstInput =
            context.buffers.feedback[i] * *context.lines.feedbackMemory[c] + context.buffers.send[c][i];
        const bool written = formInputs (y, context.buffers.feedback[i], firstInput, in);

        alignas (32) float inputs[kNumLines];
        storeRow (inputs, in);
        writeSlot (context, c, *context.lines.writePosition[c], inputs);
        countWrite (context, c, written);

        *context.lines.feedbackMemory[c] = V::last (y[kGroups - 1]);
        storeRow (row, y);
    }

    // The per-line order, for samples where a line reads the slot it writes.
    static void runLinesInOrder (CascadeKernelContext& context, int c, int i, const Taps& t, float* row) noexcept
    {
        float* const* lines = context.lines.storage[c];
        float* lowState = context.lines.lowPassState[c];
        float* highState = context.lines.highPassState[c];
        const int writePosition = *context.lines.writePosition[c];
        const float gain = context.buffers.feedback[i];
        float input = gain * *context.lines.feedbackMemory[c] + context.buffers.send[c][i];
        bool written = false;

        for (int k = 0; k < kNumLines; ++k)
        {
            if (k > 0)
                input = gain * row[k - 1];

            // Accumulates over all lines, because the silence count may grow only when every line
            // of the channel was given zero.
            written = written || input != 0.0f;
            float* ring = lines[k];
            // Stored before the taps are read, since they may include this slot, or its guard
            // copy, and must then see the new input rather than the one a ring length old.
            ring[writePosition] = input;
            if (writePosition < DelayLineBank::kGuardSamples)
                ring[context.lines.length + writePosition] = input;

            const float* y = ring + t.first[k];
            float out = ScalarTaps::interpolate (y[0], y[1], y[2], y[3], t.fraction[k]);

            if (context.piece.damped)
            {
                lowState[k] = lowState[k] + (out - lowState[k]) * context.piece.lowPassCoefficient;
                const float blend = (lowState[k] + out) * 0.5f;
                highState[k] = highState[k] + (blend - highState[k]) * context.piece.highPassCoefficient;
                out = blend - highState[k];
            }

            row[k] = out;
        }

        *context.lines.feedbackMemory[c] = row[kNumLines - 1];
        countWrite (context, c, written);
    }

    // Spread and wet sums of one sample from its rows of line outputs.
    static void sumSample (CascadeKernelContext& context, int i, const float* leftRow, const float* rightRow) noexcept
    {
        float left = 0.0f;

        if (context.piece.numChannels == 1)
        {
            // rightRow is not read here; with one channel runSample never fills it.
            for (int k = 0; k < kNumLines; ++k)
                left = left + leftRow[k];
            context.buffers.wet[0][i] = left;
            return;
        }

        float right = 0.0f;
        for (int k = 0; k < kNumLines; ++k)
        {
            float newLeft, newRight;
            // The pair is spread line by line, as each line has its own share of the stereo width,
            // so the sums cannot be formed first and spread afterwards.
            korvalis::spreadPair (context.buffers.stereoWidth[i] * context.lines.lineSpread[k], leftRow[k], rightRow[k],
                                  newLeft, newRight);
            left = left + newLeft;
            right = right + newRight;
        }
        context.buffers.wet[0][i] = left;
        context.buffers.wet[1][i] = right;
    }

    // A silent run as long as the ring means that every slot has been overwritten with zero.
    // Together with a zero send and zero feedback memory, the sample would read and write nothing
    // but zeros.
    static bool isIdle (const CascadeKernelContext& context, int c, int i, bool quiet) noexcept
    {
        return quiet && context.buffers.send[c][i] == 0.0f && *context.lines.feedbackMemory[c] == 0.0f &&
               context.kept.silentRun[c] >= context.lines.length;
    }

    // Sample i on its own: all lines together where no line reads the slot it
    // writes, else in the per-line order.
    static void runSample (CascadeKernelContext& context, int i, bool (&quiet)[2], Taps& taps,
                           float (&rows)[2][kNumLines]) noexcept
    {
        // No write position is negative, so the first channel that is not idle always looks up its
        // taps.
        int tapsFor = -1;
        bool conflict = false;
        // Has to come before findAllTaps, which reads the excursion of sample i.
        Excursion::ensureExcursion (context, i + 1);

        for (int c = 0; c < context.piece.numChannels; ++c)
        {
            float* row = rows[c];
            const int wp = *context.lines.writePosition[c];

            if (isIdle (context, c, i, quiet[c]))
            {
                // The row is the caller's and may hold an earlier sample's outputs, which
                // sumSample would add in. The ring needs no write, as it already holds zeros, but
                // the write position still moves on below.
                for (int k = 0; k < kNumLines; ++k)
                    row[k] = 0.0f;
                ++context.counters.idleSamples;
            }
            else
            {
                // Taps depend on the sample and the write position, not on the channel, so the
                // second channel reuses them, and the conflict result, when its position is the
                // same.
                if (tapsFor != wp)
                {
                    conflict = findAllTaps (context, i, wp, taps);
                    tapsFor = wp;
                }

                if (conflict)
                {
                    runLinesInOrder (context, c, i, taps, row);
                    ++context.counters.plainOrderSamples;
                }
                else
                {
                    runLinesTogether (context, c, i, taps, row);
                }

                // A damped sample has just updated the filter states, so the flag can no longer
                // vouch for them; without damping they were not touched.
                quiet[c] = quiet[c] && !context.piece.damped;
            }

            *context.lines.writePosition[c] = advance (context, wp, 1);
        }

        sumSample (context, i, rows[0], rows[1]);
    }
};
} // namespace korvalis
