#pragma once

#include "engine/kernel/LineBases.h"
#include "engine/kernel/TapReads.h"

namespace korvalis
{
// Reads and interpolates every line of channels firstChannel ...
// firstChannel + channels - 1 (which share their write position) over the
// run from sample i on, with the taps of each sample, and steps the
// oscillator for the next run beside the reads.
//
// The taps of all lines are found first, then read: the reads of the lines,
// not waiting for each other's tap search, then overlap.
template <typename V, int channels>
class RunReader : RunShape<V>
{
    using Shape = RunShape<V>;
    using typename Shape::F;
    using typename Shape::Ints;
    using typename Shape::RunColumns;
    using typename Shape::RunTaps;
    using Taps4 = typename Shape::Taps4;
    using Reads = TapReads<V>;
    using Shape::kAllLines;
    using Shape::kRunParts;
    using Shape::kRunSamples;
    using Shape::kRunVectors;
    using Shape::kWidth;
    using Shape::prefetchRun;
    using Shape::takeLowest;

public:
    // True when no line reads a slot that the run writes before that read;
    // false with nothing read and nothing changed.
    static bool read (CascadeKernelContext& context, int i, int firstChannel, const LineBases<V>& bases,
                      RunColumns& run) noexcept
    {
        // Outside the reader, which then stays in registers: the drifting
        // reads take the taps by reference.
        RunTaps taps;
        RunReader reader (context, i, firstChannel, bases, run, taps);
        if (bases.resting && !reader.restingDelaysClear())
            return false;
        if (!reader.findAllLines())
            return false;
        reader.readSteadyLines();
        Reads::template readDriftingLines<channels> (context, firstChannel, kAllLines & ~reader.steadyLines, taps, run);
        reader.finishSteps();
        return true;
    }

private:
    KORVALIS_KERNEL_INLINE RunReader (CascadeKernelContext& c, int first, int channel, const LineBases<V>& b,
                                      RunColumns& r, RunTaps& t) noexcept
        : context (c)
        , bases (b)
        , run (r)
        , taps (t)
        , i (first)
        , firstChannel (channel)
        , writeStart (*c.lines.writePosition[channel])
        , lengthI (V::set1i (c.lines.length))
        , sampleRate (V::set1 (c.lines.sampleRate))
        , maxDelay (V::set1 (c.lines.maxDelay))
        , lengthF (V::set1 ((float) c.lines.length))
        , shortest (maxDelay)
        , longest (V::zero())
        , oscillator (*c.buffers.oscillator)
        , ready (c.piece.excursionReady)
        , stepsEnd (ready + kRunSamples < c.piece.numSamples ? ready + kRunSamples : c.piece.numSamples)
        , guessing (first + kRunSamples == c.piece.numSamples && ready == c.piece.numSamples)
        , guessedFrequency (c.buffers.frequency[c.piece.numSamples - 1])
        , guessed (oscillator)
    {
        const auto iota = V::iota();
        for (int s = 0; s < kRunVectors; ++s)
        {
            runIota[s] = V::addi (iota, V::set1i (s * kWidth));
            const int j = i + s * kWidth;
            auto writeI = V::addi (V::set1i (writeStart + s * kWidth), iota);
            writeI = V::subi (writeI, V::andi (V::greaterThani (writeI, V::set1i (c.lines.length - 1)), lengthI));
            writeF[s] = V::toFloat (writeI);
            spreadTime[s] = V::mul (V::load (c.buffers.deviation + j), V::load (c.buffers.range + j));
            range[s] = V::load (c.buffers.range + j);
            excursion[s] = V::load (c.buffers.excursion + j);
        }
    }

    // Sample j of the run must not read the slots written at samples 0 ... j:
    // its taps lie about d - 2 ... d + 2 samples behind its write (less the
    // ring's length when the read wraps), so only delays within a few samples
    // of zero or of the longest can. The margins cover the rounding of the
    // read position.
    KORVALIS_KERNEL_INLINE bool conflicts() const noexcept
    {
        const auto nearZero = V::lessThan (shortest, V::set1 ((float) (kRunSamples + 6)));
        const auto nearLongest = V::greaterThan (longest, V::sub (maxDelay, V::set1 (6.0f)));
        return V::anyf (V::orf (nearZero, nearLongest));
    }

    KORVALIS_KERNEL_INLINE F restingDelay (float base, F e, bool odd) const noexcept
    {
        const auto b0 = V::set1 (base);
        return Taps4::clamp (V::mul (odd ? V::sub (b0, e) : V::add (b0, e), sampleRate), maxDelay);
    }

    // With resting bases, a sum and a product with the (positive) rate never
    // reverse an order: every line's delays lie between those of the lowest
    // and highest bases with the run's smallest and largest excursions, known
    // before any line's. Within the margins they need no clamp either. (An
    // excursion that is not a number would read the longest delay: such a
    // run, too, runs one sample at a time.)
    KORVALIS_KERNEL_INLINE bool restingDelaysClear() noexcept
    {
        auto smallest = excursion[0], largest = excursion[0];
        auto unordered = V::notEqual (excursion[0], excursion[0]);
        for (int s = 1; s < kRunVectors; ++s)
        {
            smallest = V::min (smallest, excursion[s]);
            largest = V::max (largest, excursion[s]);
            unordered = V::orf (unordered, V::notEqual (excursion[s], excursion[s]));
        }
        shortest =
            V::min (restingDelay (bases.lowest[0], smallest, false), restingDelay (bases.lowest[1], largest, true));
        longest =
            V::max (restingDelay (bases.highest[0], largest, false), restingDelay (bases.highest[1], smallest, true));
        return !(V::anyf (unordered) || conflicts());
    }

    // The taps of line k over the run. Even lines add the excursion, odd
    // lines subtract it; with resting bases the delays are bounded already;
    // where no read may wrap, none is wrapped.
    template <bool odd, bool resting, bool wrapping>
    KORVALIS_KERNEL_INLINE void findLine (int k) noexcept
    {
        const auto offset = V::set1 (resting ? bases.base[k] : context.lines.lineOffset[k]);
        Ints whole[kRunParts];
        F position[kRunParts];
        for (int s = 0; s < kRunVectors; ++s)
        {
            const auto base = resting ? offset : V::add (V::mul (spreadTime[s], offset), range[s]);
            auto d = V::mul (odd ? V::sub (base, excursion[s]) : V::add (base, excursion[s]), sampleRate);
            if (!resting)
            {
                d = Taps4::clamp (d, maxDelay);
                shortest = V::min (shortest, d);
                longest = V::max (longest, d);
            }
            position[s] = V::sub (writeF[s], d);
        }
        // The sign bits tell where a read wraps: a line's reads of a run
        // rarely do, those of many runs one after another alike.
        if (wrapping)
        {
            auto negative = position[0];
            for (int s = 1; s < kRunVectors; ++s)
                negative = V::orf (negative, position[s]);
            if (V::lanesSet (negative) != 0)
                for (int s = 0; s < kRunVectors; ++s)
                    position[s] = Taps4::wrapPosition (position[s], lengthF);
        }
        for (int s = 0; s < kRunVectors; ++s)
        {
            F fraction;
            Taps4::splitPosition (position[s], whole[s], fraction);
            V::store (taps.fraction[k] + s * kWidth, fraction);
            V::storei (taps.whole[k] + s * kWidth, whole[s]);
        }

        // Usually the taps move on by exactly one sample per sample: then the
        // run's taps are overlapping vectors of the ring. (When the second
        // tap of the first sample is slot 0, the oldest wraps.)
        const int first = V::firstLane (whole[0]) - 1;
        const auto second = V::broadcastFirst (whole[0]);
        auto apart = V::set1i (0);
        for (int s = 0; s < kRunVectors; ++s)
            apart = V::ori (apart, V::subi (whole[s], V::addi (second, runIota[s])));
        // Counted without a branch: which way a line goes hardly repeats.
        const int steady = (int) V::allZeroi (apart);
        firsts |= first;

        taps.first[k] = first;
        // This run's taps, fetched while the other lines' are found: the
        // reads a few runs on, fetched by the reads, are not there yet at the
        // start of a block when other instances ran in between. (The 19
        // floats of a steady read span two cache lines, rarely three: the
        // ends are fetched.)
        for (int c = firstChannel; c < firstChannel + channels; ++c)
        {
            const float* ring = context.lines.storage[c][k] + first;
            __builtin_prefetch (ring);
            __builtin_prefetch (ring + 18);
        }
        steadyLines |= (std::uint32_t) steady << k;
    }

    template <bool resting, bool wrapping>
    KORVALIS_KERNEL_INLINE void findLinePairs() noexcept
    {
        for (int k = 0; k < kNumLines; k += 2)
        {
            findLine<false, resting, wrapping> (k);
            findLine<true, resting, wrapping> (k + 1);
        }
    }

    // Every line's taps; false where a line may read what the run writes.
    KORVALIS_KERNEL_INLINE bool findAllLines() noexcept
    {
        // No read wraps past the ring's start where the run's writes do not
        // and its longest delay reaches no further back than its first write.
        const bool mayWrap = !bases.resting || writeStart + kRunSamples > context.lines.length ||
                             V::anyf (V::greaterThan (longest, V::set1 ((float) writeStart)));

        if (bases.resting && !mayWrap)
            findLinePairs<true, false>();
        else if (bases.resting)
            findLinePairs<true, true>();
        else
        {
            findLinePairs<false, true>();
            if (conflicts())
                return false;
        }

        // The lines whose oldest tap of the first sample wraps read tap by tap.
        if (firsts < 0)
            for (int k = 0; k < kNumLines; ++k)
                if (taps.first[k] < 0)
                    steadyLines &= ~(1u << k);
        return true;
    }

    // A steady line and where its reads start in each channel's ring, found
    // one line ahead of its reads, so that their loads need not wait for that
    // search.
    struct SteadyLine
    {
        int k;
        const float* rings[2];
    };

    KORVALIS_KERNEL_INLINE void findSteadyLine (SteadyLine& line) noexcept
    {
        line.k = takeLowest (unread);
        for (int c = firstChannel; c < firstChannel + channels; ++c)
            line.rings[c - firstChannel] = context.lines.storage[c][line.k] + taps.first[line.k];
    }

    KORVALIS_KERNEL_INLINE void readSteadyLine (const SteadyLine& line) noexcept
    {
        const int k = line.k;
        F fraction[kRunParts];
        for (int s = 0; s < kRunVectors; ++s)
            fraction[s] = V::load (taps.fraction[k] + s * kWidth);

        for (int c = firstChannel; c < firstChannel + channels; ++c)
        {
            const float* ring = line.rings[c - firstChannel];
            prefetchRun (ring, false);
            for (int s = 0; s < kRunVectors; ++s)
                Reads::readOverlapping (ring + s * kWidth, fraction[s], run.y[c][k] + s * kWidth);
        }
    }

    // Reads the line found last and finds the next; false after the last.
    KORVALIS_KERNEL_INLINE bool readNextSteadyLine (SteadyLine& next) noexcept
    {
        const SteadyLine line = next;
        const bool more = unread != 0;
        if (more)
            findSteadyLine (next);
        readSteadyLine (line);
        return more;
    }

    // The steady lines, with the next run's excursions a step per line read:
    // the oscillator's chain of dependent steps runs beside the reads. In
    // the piece's last run, the steps guessed for the next piece take their
    // place.
    KORVALIS_KERNEL_INLINE void readSteadyLines() noexcept
    {
        unread = steadyLines;
        if (unread == 0)
            return;

        SteadyLine next;
        findSteadyLine (next);
        bool more = true;
        // The steps beside the first lines' reads, so that the others need no check.
        for (; ready < stepsEnd && more; ++ready)
        {
            context.buffers.excursion[ready] =
                oscillator.next (context.buffers.frequency[ready]) * context.buffers.depth[ready];
            more = readNextSteadyLine (next);
        }
        for (; guessing && guessedSteps < kRunSamples && more; ++guessedSteps)
        {
            guessed.next (guessedFrequency);
            context.kept.guess.after[guessedSteps] = guessed;
            more = readNextSteadyLine (next);
        }
        while (more)
            more = readNextSteadyLine (next);
    }

    // The steps the steady lines left, and the oscillator where they end;
    // after the piece's last run, the guess of the next piece's first steps.
    KORVALIS_KERNEL_INLINE void finishSteps() noexcept
    {
        for (; ready < stepsEnd; ++ready)
            context.buffers.excursion[ready] =
                oscillator.next (context.buffers.frequency[ready]) * context.buffers.depth[ready];
        *context.buffers.oscillator = oscillator;
        context.piece.excursionReady = ready;

        if (!guessing)
            return;
        auto& guess = context.kept.guess;
        for (; guessedSteps < kRunSamples; ++guessedSteps)
        {
            guessed.next (guessedFrequency);
            guess.after[guessedSteps] = guessed;
        }
        guess.valid = true;
        guess.frequencyBits = bitsOf (guessedFrequency);
        guess.fromXBits = bitsOf (oscillator.getX());
        guess.fromYBits = bitsOf (oscillator.getY());
    }

    CascadeKernelContext& context;
    const LineBases<V>& bases;
    RunColumns& run;
    RunTaps& taps;
    const int i, firstChannel, writeStart;
    const Ints lengthI;
    const F sampleRate, maxDelay, lengthF;
    F spreadTime[kRunParts], range[kRunParts], excursion[kRunParts], writeF[kRunParts];
    Ints runIota[kRunParts];
    F shortest, longest;

    std::uint32_t steadyLines = 0, unread = 0;
    int firsts = 0; // or-ed: negative where a line's is

    SineOscillator oscillator;
    int ready;
    const int stepsEnd;

    // The piece's last run, read with the oscillator at the piece's end
    // (runs are read only once their own excursions are known): the guess
    // of the next piece's first steps, taken from there at the frequency
    // this piece ends at.
    const bool guessing;
    const float guessedFrequency;
    SineOscillator guessed;
    int guessedSteps = 0;
};
} // namespace korvalis
