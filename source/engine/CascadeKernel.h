#pragma once

#include "engine/CascadeKernels.h"
#include "engine/DelayLineBank.h"
#include "engine/DelayTaps.h"
#include "engine/SineOscillator.h"
#include "engine/StereoSpread.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace korvalis
{
// What a kernel needs of its instruction set: V::width lanes of float32 in
// V::F and of int32 in V::I, V::runSamples samples per run read ahead,
// V::readsSteppedRuns (whether a line whose taps step by a slot within a run
// is read as overlapping vectors rather than gathered), and
// these operations, each in the meaning of the
// SSE instruction of that name (lanes compared give all-ones masks).
template <typename V, typename = void>
struct ProvidesKernelOperations : std::false_type
{
};

template <typename V>
struct ProvidesKernelOperations<
    V,
    std::void_t<
        decltype ((void) std::integral_constant<int, V::width>{}),
        decltype ((void) std::integral_constant<int, V::runSamples>{}),
        decltype ((void) std::integral_constant<bool, V::readsSteppedRuns>{}),
        // construction and memory
        decltype ((void) V::set1 (0.0f)), decltype ((void) V::zero()), decltype ((void) V::setAlternating (0.0f)),
        decltype ((void) V::load (std::declval<const float*>())),
        decltype ((void) V::store (std::declval<float*>(), V::zero())),
        decltype ((void) V::loadTaps (std::declval<const float* const*>(), std::declval<const int*>(),
                                      *static_cast<typename V::F*> (nullptr), *static_cast<typename V::F*> (nullptr),
                                      *static_cast<typename V::F*> (nullptr), *static_cast<typename V::F*> (nullptr))),
        // float arithmetic, comparisons and masks
        decltype ((void) V::add (V::zero(), V::zero())), decltype ((void) V::sub (V::zero(), V::zero())),
        decltype ((void) V::mul (V::zero(), V::zero())), decltype ((void) V::min (V::zero(), V::zero())),
        decltype ((void) V::max (V::zero(), V::zero())), decltype ((void) V::select (V::zero(), V::zero(), V::zero())),
        decltype ((void) V::andf (V::zero(), V::zero())), decltype ((void) V::lessThan (V::zero(), V::zero())),
        decltype ((void) V::greaterThan (V::zero(), V::zero())), decltype ((void) V::notEqual (V::zero(), V::zero())),
        decltype ((void) V::orf (V::zero(), V::zero())), decltype ((void) bool (V::anyf (V::zero()))),
        decltype ((void) int (V::lanesSet (V::zero()))),
        decltype ((void) bool (V::allInside (V::zero(), V::zero(), V::zero()))),
        // int lanes
        decltype ((void) V::set1i (0)), decltype ((void) V::truncate (V::zero())),
        decltype ((void) V::toFloat (V::set1i (0))), decltype ((void) V::addi (V::set1i (0), V::set1i (0))),
        decltype ((void) V::subi (V::set1i (0), V::set1i (0))), decltype ((void) V::andi (V::set1i (0), V::set1i (0))),
        decltype ((void) V::ori (V::set1i (0), V::set1i (0))),
        decltype ((void) V::lessThani (V::set1i (0), V::set1i (0))),
        decltype ((void) V::greaterThani (V::set1i (0), V::set1i (0))),
        decltype ((void) V::storei (std::declval<int*>(), V::set1i (0))),
        decltype ((void) bool (V::anyi (V::set1i (0)))), decltype ((void) V::iota()),
        decltype ((void) int (V::firstLane (V::set1i (0)))), decltype ((void) bool (V::allZeroi (V::set1i (0)))),
        // moving lanes
        decltype ((void) V::shiftUp (V::zero(), V::zero())), decltype ((void) V::replaceFirst (V::zero(), 0.0f)),
        decltype ((void) float (V::last (V::zero()))),
        decltype ((void) V::transpose (*static_cast<typename V::F (*)[V::width]> (nullptr)))>> : std::true_type
{
};

// The fast cascade kernel, written once for every instruction set V. Every
// lane performs the same single-precision operations, in the same order, as
// the per-line code in DelayLineBank, OnePoleBank and CascadeEngine.
//
// Runs of V::width samples whose reads touch none of the slots written in the
// run are read first; their outputs are then turned into one vector per line
// (lanes: samples), from which the writes of the run (one vector store per
// line), the stereo spread and the wet sums follow. Other samples run one at a
// time, in the per-line order where a line reads the slot it writes.
//
// Instantiate it inside the region built for V's instruction set, with the
// headers it includes already included before that region.
#define KORVALIS_KERNEL_INLINE inline __attribute__ ((always_inline))

template <typename V>
class CascadeKernel
{
    static_assert (ProvidesKernelOperations<V>::value,
                   "V must provide width, F, I and the operations listed in ProvidesKernelOperations");
    static_assert (kNumLines % V::width == 0, "the lines must fill whole vectors");

public:
    static void run (CascadeKernelContext& b) noexcept;

private:
    static constexpr int kWidth = V::width;
    static constexpr int kGroups = kNumLines / kWidth;
    // A run read ahead spans V::runSamples samples, several vectors, so that
    // what a line costs once per run (its tap search, pointers and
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

    // One prefetch per eight floats of a run: with one per cache line, rings
    // of many instances one after another fetched measurably late.
    KORVALIS_KERNEL_INLINE static void prefetchRun (const float* p, bool forWriting) noexcept
    {
        for (int o = 0; o < kRunSamples; o += 8)
        {
            if (forWriting)
                __builtin_prefetch (p + kPrefetchAhead + o, 1);
            else
                __builtin_prefetch (p + kPrefetchAhead + o);
        }
    }

    using F = typename V::F;
    using Taps4 = DelayTaps<V>;

    struct Taps
    {
        alignas (32) int first[kNumLines];
        alignas (32) float fraction[kNumLines];
    };

    // Tap positions and fractions of every line for one sample. True when some line's taps include the
    // slot it writes in the same call.
    static bool findAllTaps (const CascadeKernelContext& b, int i, int writePosition, Taps& t) noexcept
    {
        const auto spreadTime = V::set1 (b.deviation[i] * b.range[i]);
        const auto range = V::set1 (b.range[i]);
        const auto excursion = V::setAlternating (b.excursion[i]); // even lines +, odd lines -
        const auto sampleRate = V::set1 (b.sampleRate);
        const auto maxDelay = V::set1 (b.maxDelay);
        const auto lengthF = V::set1 ((float) b.length);
        const auto writeF = V::set1 ((float) writePosition);
        const auto lengthI = V::set1i (b.length);
        const auto writeI = V::set1i (writePosition);
        const auto minusOne = V::set1i (-1);
        const auto limit = V::set1i (4);
        const auto wrappedLimit = V::set1i (4 - b.length);
        auto conflict = V::set1i (0);

        for (int g = 0; g < kGroups; ++g)
        {
            const auto base = V::add (V::mul (spreadTime, V::load (b.lineOffset + g * kWidth)), range);
            auto d = V::mul (V::add (base, excursion), sampleRate);
            typename V::I previous;
            F fraction;
            Taps4::locate (d, writeF, maxDelay, lengthF, lengthI, previous, fraction);

            // The taps cover previous ... previous + 3 (wrapped).
            const auto distance = V::subi (writeI, previous);
            const auto direct = V::andi (V::greaterThani (distance, minusOne), V::lessThani (distance, limit));
            conflict = V::ori (conflict, V::ori (direct, V::lessThani (distance, wrappedLimit)));

            V::storei (t.first + g * kWidth, previous);
            V::store (t.fraction + g * kWidth, fraction);
        }

        return V::anyi (conflict);
    }

    // Reads, interpolates and damps every line of channel c for one sample.
    static void readAllLines (CascadeKernelContext& b, int c, const Taps& t, F (&y)[kLaneGroups]) noexcept
    {
        float* const* lines = b.storage[c];

        for (int g = 0; g < kGroups; ++g)
        {
            F y0, y1, y2, y3;
            V::loadTaps (lines + g * kWidth, t.first + g * kWidth, y0, y1, y2, y3);
            auto out = Taps4::interpolate (y0, y1, y2, y3, V::load (t.fraction + g * kWidth));

            if (b.damped)
            {
                float* lowState = b.lowPassState[c] + g * kWidth;
                float* highState = b.highPassState[c] + g * kWidth;
                auto low = V::load (lowState);
                low = V::add (low, V::mul (V::sub (out, low), V::set1 (b.lowPassCoefficient)));
                V::store (lowState, low);
                const auto blend = V::mul (V::add (low, out), V::set1 (0.5f));
                auto high = V::load (highState);
                high = V::add (high, V::mul (V::sub (blend, high), V::set1 (b.highPassCoefficient)));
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

    static void writeSlot (const CascadeKernelContext& b, int c, int writePosition, const float* inputs) noexcept
    {
        float* const* lines = b.storage[c];

        for (int k = 0; k < kNumLines; ++k)
            lines[k][writePosition] = inputs[k];

        if (writePosition < DelayLineBank::kGuardSamples)
            for (int k = 0; k < kNumLines; ++k)
                lines[k][b.length + writePosition] = inputs[k];
    }

    static void countWrite (CascadeKernelContext& b, int c, bool written) noexcept
    {
        if (written)
            b.silentRun[c] = 0;
        else if (b.silentRun[c] < b.length)
            ++b.silentRun[c];
    }

    // The LFO excursion of the next sample not yet known, as
    // CascadeEngine::stepOscillator computes it.
    static void stepExcursion (CascadeKernelContext& b) noexcept
    {
        const int s = b.excursionReady;
        if (s < b.numSamples)
        {
            b.excursion[s] = b.oscillator->next (b.frequency[s]) * b.depth[s];
            b.excursionReady = s + 1;
        }
    }

    static void ensureExcursion (CascadeKernelContext& b, int end) noexcept
    {
        while (b.excursionReady < end)
            stepExcursion (b);
    }

    static int advance (const CascadeKernelContext& b, int position, int steps) noexcept
    {
        position += steps;
        return position >= b.length ? position - b.length : position;
    }

    // One sample of channel c with all reads first, then all writes.
    static void runLinesTogether (CascadeKernelContext& b, int c, int i, const Taps& t, float* row) noexcept
    {
        F y[kLaneGroups], in[kLaneGroups];
        readAllLines (b, c, t, y);

        const float firstInput = b.feedback[i] * *b.feedbackMemory[c] + b.send[c][i];
        const bool written = formInputs (y, b.feedback[i], firstInput, in);

        alignas (32) float inputs[kNumLines];
        storeRow (inputs, in);
        writeSlot (b, c, *b.writePosition[c], inputs);
        countWrite (b, c, written);

        *b.feedbackMemory[c] = V::last (y[kGroups - 1]);
        storeRow (row, y);
    }

    // The per-line order, for samples where a line reads the slot it writes.
    static void runLinesInOrder (CascadeKernelContext& b, int c, int i, const Taps& t, float* row) noexcept
    {
        float* const* lines = b.storage[c];
        float* lowState = b.lowPassState[c];
        float* highState = b.highPassState[c];
        const int writePosition = *b.writePosition[c];
        const float gain = b.feedback[i];
        float input = gain * *b.feedbackMemory[c] + b.send[c][i];
        bool written = false;

        for (int k = 0; k < kNumLines; ++k)
        {
            if (k > 0)
                input = gain * row[k - 1];

            written = written || input != 0.0f;
            float* ring = lines[k];
            ring[writePosition] = input;
            if (writePosition < DelayLineBank::kGuardSamples)
                ring[b.length + writePosition] = input;

            const float* y = ring + t.first[k];
            float out = ScalarTaps::interpolate (y[0], y[1], y[2], y[3], t.fraction[k]);

            if (b.damped)
            {
                lowState[k] = lowState[k] + (out - lowState[k]) * b.lowPassCoefficient;
                const float blend = (lowState[k] + out) * 0.5f;
                highState[k] = highState[k] + (blend - highState[k]) * b.highPassCoefficient;
                out = blend - highState[k];
            }

            row[k] = out;
        }

        *b.feedbackMemory[c] = row[kNumLines - 1];
        countWrite (b, c, written);
    }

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

    // A run of kRunSamples samples held as columns: kRunVectors vectors per
    // line, lanes = samples.
    struct RunColumns
    {
        alignas (32) float y[2][kNumLines][kRunLanes];
    };

    // Line k over the run when its taps move on by one slot per sample except
    // for steps of one slot more (forward) or less (back), all the same way, as
    // the excursion drifts the read against the write. Each vector's taps are
    // then overlapping vectors of the ring read from the run's first tap
    // (forward) or the slot before it (back), a lane taking the vector one slot
    // on where it lies past a forward step or before a backward one. False,
    // with nothing read, for other lines and where the reads (from ... from +
    // kRunSamples + 3) would leave the ring and its guard copies.
    KORVALIS_KERNEL_INLINE static bool readSteppedLine (const CascadeKernelContext& b, int k, int first,
                                                        const typename V::I (&whole)[kRunParts],
                                                        const typename V::I (&runIota)[kRunParts],
                                                        const F (&fraction)[kRunParts], int firstChannel,
                                                        int endChannel, RunColumns& run) noexcept
    {
        if (first < 1 || first + kRunSamples + 3 > b.length + DelayLineBank::kGuardSamples - 1)
            return false;

        const auto second = V::set1i (first + 1);
        const auto notOne = V::set1i (~1);
        const auto one = V::set1i (1);
        typename V::I offset[kRunParts];
        auto otherForward = V::set1i (0), otherBack = V::set1i (0);
        for (int s = 0; s < kRunVectors; ++s)
        {
            offset[s] = V::subi (whole[s], V::addi (second, runIota[s]));
            otherForward = V::ori (otherForward, V::andi (offset[s], notOne));
            otherBack = V::ori (otherBack, V::andi (V::addi (offset[s], one), notOne));
        }
        const bool forward = V::allZeroi (otherForward);
        if (!forward && !V::allZeroi (otherBack))
            return false;

        const int from = forward ? first : first - 1;
        const auto shift = V::set1i (forward ? 0 : 1);
        F later[kRunParts];
        for (int s = 0; s < kRunVectors; ++s)
            later[s] = V::greaterThan (V::toFloat (V::addi (offset[s], shift)), V::zero());

        for (int c = firstChannel; c < endChannel; ++c)
        {
            const float* ring = b.storage[c][k] + from;
            prefetchRun (ring, false);
            for (int s = 0; s < kRunVectors; ++s)
            {
                // Most vectors lie on one side of the step.
                const float* r = ring + s * kWidth;
                const int lanes = V::lanesSet (later[s]);
                F y0, y1, y2, y3;
                if (lanes == 0 || lanes == (1 << kWidth) - 1)
                {
                    const float* q = lanes == 0 ? r : r + 1;
                    y0 = V::load (q);
                    y1 = V::load (q + 1);
                    y2 = V::load (q + 2);
                    y3 = V::load (q + 3);
                }
                else
                {
                    const auto l1 = V::load (r + 1), l2 = V::load (r + 2), l3 = V::load (r + 3);
                    y0 = V::select (later[s], l1, V::load (r));
                    y1 = V::select (later[s], l2, l1);
                    y2 = V::select (later[s], l3, l2);
                    y3 = V::select (later[s], V::load (r + 4), l3);
                }
                V::store (run.y[c][k] + s * kWidth, Taps4::interpolate (y0, y1, y2, y3, fraction[s]));
            }
        }
        return true;
    }

    // Reads and interpolates every line of the given channels over the run from
    // sample i on, with the taps of each sample. True
    // when no line reads a slot that the run writes before that read.
    static bool readRunColumns (CascadeKernelContext& b, int i, int firstChannel, int endChannel,
                                RunColumns& run) noexcept
    {
        const int writeStart = *b.writePosition[firstChannel];
        const auto iota = V::iota();
        const auto lengthI = V::set1i (b.length);
        const auto sampleRate = V::set1 (b.sampleRate);
        const auto maxDelay = V::set1 (b.maxDelay);
        const auto lengthF = V::set1 ((float) b.length);
        F spreadTime[kRunParts], range[kRunParts], excursion[kRunParts], writeF[kRunParts];
        typename V::I runIota[kRunParts];
        for (int s = 0; s < kRunVectors; ++s)
        {
            runIota[s] = V::addi (iota, V::set1i (s * kWidth));
            const int j = i + s * kWidth;
            auto writeI = V::addi (V::set1i (writeStart + s * kWidth), iota);
            writeI = V::subi (writeI, V::andi (V::greaterThani (writeI, V::set1i (b.length - 1)), lengthI));
            writeF[s] = V::toFloat (writeI);
            spreadTime[s] = V::mul (V::load (b.deviation + j), V::load (b.range + j));
            range[s] = V::load (b.range + j);
            excursion[s] = V::load (b.excursion + j);
        }
        auto shortest = maxDelay;
        auto longest = V::zero();

        // Even lines add the excursion, odd lines subtract it: a pair per step
        // keeps that choice out of the loop.
        auto readLine = [&] (int k, auto odd) noexcept
        {
            // The next run's excursions, spread over the lines.
            if (k % (kNumLines / kRunSamples) == 0)
                stepExcursion (b);

            const auto offset = V::set1 (b.lineOffset[k]);
            typename V::I whole[kRunParts];
            F fraction[kRunParts];
            for (int s = 0; s < kRunVectors; ++s)
            {
                const auto base = V::add (V::mul (spreadTime[s], offset), range[s]);
                const auto d = Taps4::clamp (
                    V::mul (decltype (odd)::value ? V::sub (base, excursion[s]) : V::add (base, excursion[s]),
                            sampleRate),
                    maxDelay);
                shortest = V::min (shortest, d);
                longest = V::max (longest, d);
                Taps4::readPosition (d, writeF[s], lengthF, whole[s], fraction[s]);
            }

            // Usually the taps move on by exactly one sample per sample: then the
            // run's taps are overlapping vectors of the ring. (When the second
            // tap of the first sample is slot 0, the oldest wraps.)
            const int first = V::firstLane (whole[0]) - 1;
            const auto second = V::set1i (first + 1);
            auto apart = V::set1i (0);
            for (int s = 0; s < kRunVectors; ++s)
                apart = V::ori (apart, V::subi (whole[s], V::addi (second, runIota[s])));
            const bool contiguous = first >= 0 && V::allZeroi (apart);

            // With stepped lines read as vectors, the contiguous ones are still
            // the most: their path keeps the registers.
            if (V::readsSteppedRuns ? __builtin_expect (contiguous, 1) != 0 : contiguous)
            {
                for (int c = firstChannel; c < endChannel; ++c)
                {
                    const float* ring = b.storage[c][k] + first;
                    prefetchRun (ring, false);
                    for (int s = 0; s < kRunVectors; ++s)
                    {
                        const float* r = ring + s * kWidth;
                        V::store (run.y[c][k] + s * kWidth,
                                  Taps4::interpolate (V::load (r), V::load (r + 1), V::load (r + 2), V::load (r + 3),
                                                      fraction[s]));
                    }
                }
            }
            else if (!(V::readsSteppedRuns &&
                       readSteppedLine (b, k, first, whole, runIota, fraction, firstChannel, endChannel, run)))
            {
                for (int s = 0; s < kRunVectors; ++s)
                {
                    alignas (32) int firsts[kLanes];
                    V::storei (firsts, Taps4::previousTap (whole[s], lengthI));

                    for (int c = firstChannel; c < endChannel; ++c)
                    {
                        const float* rings[kLanes];
                        for (auto& r : rings)
                            r = b.storage[c][k];
                        if (s == 0)
                            prefetchRun (rings[0] + first, false);
                        F y0, y1, y2, y3;
                        V::loadTaps (rings, firsts, y0, y1, y2, y3);
                        V::store (run.y[c][k] + s * kWidth, Taps4::interpolate (y0, y1, y2, y3, fraction[s]));
                    }
                }
            }
        };

        for (int k = 0; k < kNumLines; k += 2)
        {
            readLine (k, std::false_type{});
            readLine (k + 1, std::true_type{});
        }

        // Sample j of the run must not read the slots written at samples 0 ... j:
        // its taps lie about d - 2 ... d + 2 samples behind its write (less
        // the ring's length when the read wraps), so only delays within a few
        // samples of zero or of the longest can. The margins cover the rounding
        // of the read position.
        const auto nearZero = V::lessThan (shortest, V::set1 ((float) (kRunSamples + 6)));
        const auto nearLongest = V::greaterThan (longest, V::sub (maxDelay, V::set1 (6.0f)));
        return !V::anyf (V::orf (nearZero, nearLongest));
    }

    // The damping stages of channel c over the run, sample after sample.
    static void dampRun (CascadeKernelContext& b, int c, RunColumns& run) noexcept
    {
        const auto lowCoefficient = V::set1 (b.lowPassCoefficient);
        const auto highCoefficient = V::set1 (b.highPassCoefficient);
        const auto half = V::set1 (0.5f);

        // The groups' filters side by side, so that one group's steps wait for
        // each other while the others' run.
        F low[kLaneGroups], high[kLaneGroups];
        for (int g = 0; g < kGroups; ++g)
        {
            low[g] = V::load (b.lowPassState[c] + g * kWidth);
            high[g] = V::load (b.highPassState[c] + g * kWidth);
        }

        for (int s = 0; s < kRunVectors; ++s)
        {
            // rows[g][j]: sample s * kWidth + j of lines g * kWidth ... (g + 1) * kWidth - 1.
            F rows[kLaneGroups][kLanes];
            for (int g = 0; g < kGroups; ++g)
            {
                for (int q = 0; q < kWidth; ++q)
                    rows[g][q] = V::load (run.y[c][g * kWidth + q] + s * kWidth);
                V::transpose (rows[g]);
            }

            for (int j = 0; j < kWidth; ++j)
                for (int g = 0; g < kGroups; ++g)
                {
                    const auto x = rows[g][j];
                    low[g] = V::add (low[g], V::mul (V::sub (x, low[g]), lowCoefficient));
                    const auto blend = V::mul (V::add (low[g], x), half);
                    high[g] = V::add (high[g], V::mul (V::sub (blend, high[g]), highCoefficient));
                    rows[g][j] = V::sub (blend, high[g]);
                }

            for (int g = 0; g < kGroups; ++g)
            {
                V::transpose (rows[g]);
                for (int q = 0; q < kWidth; ++q)
                    V::store (run.y[c][g * kWidth + q] + s * kWidth, rows[g][q]);
            }
        }

        for (int g = 0; g < kGroups; ++g)
        {
            V::store (b.lowPassState[c] + g * kWidth, low[g]);
            V::store (b.highPassState[c] + g * kWidth, high[g]);
        }
    }

    // The kWidth inputs of line k from sample start on, where they wrap or
    // reach the guard copies.
    static void writeColumnWrapped (const CascadeKernelContext& b, int c, int k, int start, F in) noexcept
    {
        float* ring = b.storage[c][k];
        alignas (32) float values[kLanes];
        V::store (values, in);
        for (int j = 0; j < kWidth; ++j)
        {
            const int position = advance (b, start, j);
            ring[position] = values[j];
            if (position < DelayLineBank::kGuardSamples)
                ring[b.length + position] = values[j];
        }
    }

    // The inputs of every line over the run: line k gets gain times line k - 1's
    // column, line 0 the last line's column one sample late plus the send.
    static void writeRunInputs (CascadeKernelContext& b, int c, int i, const RunColumns& run) noexcept
    {
        const int start = *b.writePosition[c];
        const bool contiguous = start >= DelayLineBank::kGuardSamples && start + kRunSamples <= b.length;
        const auto zero = V::zero();
        F gains[kRunParts], nonZero[kRunParts], firstIn[kRunParts];

        F previousLast = V::set1 (*b.feedbackMemory[c]);
        for (int s = 0; s < kRunVectors; ++s)
        {
            gains[s] = V::load (b.feedback + i + s * kWidth);
            const auto last = V::load (run.y[c][kNumLines - 1] + s * kWidth);
            const auto feedback = V::shiftUp (previousLast, last);
            previousLast = last;
            firstIn[s] = V::add (V::mul (gains[s], feedback), V::load (b.send[c] + i + s * kWidth));
            nonZero[s] = V::notEqual (firstIn[s], zero);
        }

        if (contiguous)
        {
            float* const* rings = b.storage[c];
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
                const int from = advance (b, start, s * kWidth);
                writeColumnWrapped (b, c, 0, from, firstIn[s]);
                for (int k = 1; k < kNumLines; ++k)
                {
                    const auto in = V::mul (gains[s], V::load (run.y[c][k - 1] + s * kWidth));
                    nonZero[s] = V::orf (nonZero[s], V::notEqual (in, zero));
                    writeColumnWrapped (b, c, k, from, in);
                }
            }
        }
        *b.feedbackMemory[c] = V::last (previousLast);

        int written = 0;
        for (int s = 0; s < kRunVectors; ++s)
            written |= V::lanesSet (nonZero[s]) << (s * kWidth);
        if (written == (1 << kRunSamples) - 1)
            b.silentRun[c] = 0;
        else
            for (int j = 0; j < kRunSamples; ++j)
                countWrite (b, c, ((written >> j) & 1) != 0);

        *b.writePosition[c] = advance (b, start, kRunSamples);
    }

    static void sumRun (CascadeKernelContext& b, int i, const RunColumns& run) noexcept
    {
        for (int s = 0; s < kRunVectors; ++s)
            sumVector (b, i + s * kWidth, s * kWidth, run);
    }

    // The wet sums of the run's samples from i on, lane 0 at column o.
    static void sumVector (CascadeKernelContext& b, int i, int o, const RunColumns& run) noexcept
    {
        auto left = V::zero();

        if (b.numChannels == 1)
        {
            for (int k = 0; k < kNumLines; ++k)
                left = V::add (left, V::load (run.y[0][k] + o));
            V::store (b.wet[0] + i, left);
            return;
        }

        const auto width = V::load (b.stereoWidth + i);
        auto right = V::zero();

        // With the spread table within -1 ... 1, a width within 0 ... 1 keeps every
        // position there; a width not near zero keeps every position on the
        // side of its line's spread (the smallest spread not zero is about
        // 2^-24, so no product underflows).
        const bool inside = b.lineSpreadWithinUnit && V::allInside (width, V::zero(), V::set1 (1.0f));

        if (inside && V::allInside (width, V::set1 (1.0e-20f), V::set1 (1.0f)))
        {
            const auto one = V::set1 (1.0f);
            for (int k = 0; k < kNumLines; ++k)
            {
                const auto p = V::mul (width, V::set1 (b.lineSpread[k]));
                const auto l = V::load (run.y[0][k] + o);
                const auto r = V::load (run.y[1][k] + o);
                if (b.lineSpread[k] > 0.0f)
                {
                    left = V::add (left, V::mul (l, V::sub (one, p)));
                    right = V::add (right, V::add (V::mul (l, p), r));
                }
                else if (b.lineSpread[k] < 0.0f)
                {
                    left = V::add (left, V::sub (l, V::mul (p, r)));
                    right = V::add (right, V::mul (V::add (p, one), r));
                }
                else
                {
                    left = V::add (left, l);
                    right = V::add (right, r);
                }
            }
        }
        else
        {
            for (int k = 0; k < kNumLines; ++k)
            {
                F newLeft, newRight;
                const auto p = V::mul (width, V::set1 (b.lineSpread[k]));
                if (inside)
                    spreadPairInside (p, V::load (run.y[0][k] + o), V::load (run.y[1][k] + o), newLeft, newRight);
                else
                    spreadPair (p, V::load (run.y[0][k] + o), V::load (run.y[1][k] + o), newLeft, newRight);
                left = V::add (left, newLeft);
                right = V::add (right, newRight);
            }
        }

        V::store (b.wet[0] + i, left);
        V::store (b.wet[1] + i, right);
    }

    // Spread and wet sums of one sample from its rows of line outputs.
    static void sumSample (CascadeKernelContext& b, int i, const float* leftRow, const float* rightRow) noexcept
    {
        float left = 0.0f;

        if (b.numChannels == 1)
        {
            for (int k = 0; k < kNumLines; ++k)
                left = left + leftRow[k];
            b.wet[0][i] = left;
            return;
        }

        float right = 0.0f;
        for (int k = 0; k < kNumLines; ++k)
        {
            float newLeft, newRight;
            korvalis::spreadPair (b.stereoWidth[i] * b.lineSpread[k], leftRow[k], rightRow[k], newLeft, newRight);
            left = left + newLeft;
            right = right + newRight;
        }
        b.wet[0][i] = left;
        b.wet[1][i] = right;
    }

    static bool filtersAreQuiet (const CascadeKernelContext& b, int c) noexcept
    {
        if (!b.damped)
            return true;

        for (int k = 0; k < kNumLines; ++k)
            if (b.lowPassState[c][k] != 0.0f || b.highPassState[c][k] != 0.0f)
                return false;

        return true;
    }

    static bool isIdle (const CascadeKernelContext& b, int c, int i, bool quiet) noexcept
    {
        return quiet && b.send[c][i] == 0.0f && *b.feedbackMemory[c] == 0.0f && b.silentRun[c] >= b.length;
    }

    // Which channels hold nothing but silence, and whether the piece keeps them
    // so: then it only moves the write positions on and outputs no wet signal.
    static bool skipIdlePiece (CascadeKernelContext& b, bool (&quiet)[2]) noexcept
    {
        const int n = b.numSamples;
        const int channels = b.numChannels;
        bool pieceIdle = true;

        for (int c = 0; c < channels; ++c)
        {
            quiet[c] = b.silentRun[c] >= b.length && *b.feedbackMemory[c] == 0.0f && filtersAreQuiet (b, c);
            if (pieceIdle && quiet[c])
                for (int i = 0; i < n && pieceIdle; ++i)
                    pieceIdle = b.send[c][i] == 0.0f;
            pieceIdle = pieceIdle && quiet[c];
        }

        if (!pieceIdle)
            return false;

        for (int c = 0; c < channels; ++c)
        {
            *b.writePosition[c] = advance (b, *b.writePosition[c], n % b.length);
            for (int i = 0; i < n; ++i)
                b.wet[c][i] = 0.0f;
        }
        b.idleSamples += (long long) n * channels;
        return true;
    }

    // One run of kRunSamples samples from sample i on, read ahead; false (with
    // nothing changed) when a line would read a slot the run writes first.
    static bool runAhead (CascadeKernelContext& b, int i, bool (&quiet)[2], RunColumns& run) noexcept
    {
        ensureExcursion (b, i + kRunSamples);
        const int channels = b.numChannels;
        bool clear = true;
        if (channels == 1 || *b.writePosition[0] == *b.writePosition[1])
            clear = readRunColumns (b, i, 0, channels, run);
        else
            for (int c = 0; c < channels && clear; ++c)
                clear = readRunColumns (b, i, c, c + 1, run);

        if (!clear)
            return false;

        for (int c = 0; c < channels; ++c)
        {
            if (b.damped)
                dampRun (b, c, run);
            writeRunInputs (b, c, i, run);
            // Filter states may have moved away from zero.
            quiet[c] = quiet[c] && !b.damped;
        }
        sumRun (b, i, run);
        return true;
    }

    // Sample i on its own: all lines together where no line reads the slot it
    // writes, else in the per-line order.
    static void runSample (CascadeKernelContext& b, int i, bool (&quiet)[2], Taps& taps,
                           float (&rows)[2][kNumLines]) noexcept
    {
        int tapsFor = -1;
        bool conflict = false;
        ensureExcursion (b, i + 1);

        for (int c = 0; c < b.numChannels; ++c)
        {
            float* row = rows[c];
            const int wp = *b.writePosition[c];

            if (isIdle (b, c, i, quiet[c]))
            {
                for (int k = 0; k < kNumLines; ++k)
                    row[k] = 0.0f;
                ++b.idleSamples;
            }
            else
            {
                if (tapsFor != wp)
                {
                    conflict = findAllTaps (b, i, wp, taps);
                    tapsFor = wp;
                }

                if (conflict)
                {
                    runLinesInOrder (b, c, i, taps, row);
                    ++b.plainOrderSamples;
                }
                else
                {
                    runLinesTogether (b, c, i, taps, row);
                }

                quiet[c] = quiet[c] && !b.damped;
            }

            *b.writePosition[c] = advance (b, wp, 1);
        }

        sumSample (b, i, rows[0], rows[1]);
    }

    // Runs read ahead wherever they can; samples one at a time where a channel
    // idles, at the end of the piece, and for kRunSamples samples after a run that
    // could not be read ahead.
    static void schedule (CascadeKernelContext& b, bool (&quiet)[2]) noexcept
    {
        Taps taps;
        RunColumns run;
        alignas (32) float rows[2][kNumLines];
        int singleSamplesLeft = 0;

        for (int i = 0; i < b.numSamples;)
        {
            bool anyIdle = false;
            for (int c = 0; c < b.numChannels; ++c)
                anyIdle = anyIdle || isIdle (b, c, i, quiet[c]);

            if (!anyIdle && singleSamplesLeft == 0 && i + kRunSamples <= b.numSamples)
            {
                if (runAhead (b, i, quiet, run))
                {
                    i += kRunSamples;
                    continue;
                }
                singleSamplesLeft = kRunSamples;
            }

            runSample (b, i, quiet, taps, rows);

            if (singleSamplesLeft > 0)
                --singleSamplesLeft;
            ++i;
        }
    }
};

template <typename V>
void CascadeKernel<V>::run (CascadeKernelContext& b) noexcept
{
    bool quiet[2] = {false, false};
    if (!skipIdlePiece (b, quiet))
        schedule (b, quiet);
    ensureExcursion (b, b.numSamples);
}
} // namespace korvalis

#undef KORVALIS_KERNEL_INLINE
