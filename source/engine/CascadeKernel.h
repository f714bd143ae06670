#pragma once

#include "engine/CascadeKernels.h"
#include "engine/DelayLineBank.h"
#include "engine/DelayTaps.h"
#include "engine/FloatBits.h"
#include "engine/SineOscillator.h"
#include "engine/StereoSpread.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace korvalis
{
// What a kernel needs of its instruction set: V::width lanes of float32 in
// V::F and of int32 in V::I, V::runSamples samples per run read ahead,
// V::streamsRunWrites (whether runs write their rings past the cache) and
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
        decltype ((void) std::integral_constant<bool, V::streamsRunWrites>{}),
        // construction and memory
        decltype ((void) V::set1 (0.0f)), decltype ((void) V::zero()), decltype ((void) V::setAlternating (0.0f)),
        decltype ((void) V::two()), decltype ((void) V::load (std::declval<const float*>())),
        decltype ((void) V::store (std::declval<float*>(), V::zero())),
        decltype ((void) V::storeNonTemporal (std::declval<float*>(), V::zero())),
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
        decltype ((void) V::loadi (std::declval<const int*>())), decltype ((void) bool (V::anyi (V::set1i (0)))),
        decltype ((void) V::iota()), decltype ((void) int (V::firstLane (V::set1i (0)))),
        decltype ((void) V::broadcastFirst (V::set1i (0))), decltype ((void) bool (V::allZeroi (V::set1i (0)))),
        decltype ((void) V::select (V::castToFloat (V::set1i (0)), V::zero(), V::zero())),
        // moving lanes
        decltype ((void) V::shiftUp (V::zero(), V::zero())), decltype ((void) V::replaceFirst (V::zero(), 0.0f)),
        decltype ((void) float (V::last (V::zero()))),
        decltype ((void) V::loadTransposed (std::declval<const float*>(), 0,
                                            *static_cast<typename V::F (*)[V::width]> (nullptr))),
        decltype ((void) V::storeTransposed (std::declval<float*>(), 0,
                                             *static_cast<typename V::F (*)[V::width]> (nullptr)))>> : std::true_type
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
        // SSE2: one per run (a line's runs follow each other through its
        // ring, so each cache line is still fetched once); the second spent
        // more of this kernel's issue slots than it saved.
        const int step = V::width == 4 ? kRunSamples : 8;
        for (int o = 0; o < kRunSamples; o += step)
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

    // Where spreadPair puts each line for one stereo width: which of its cases
    // applies and the factors it uses (each in every lane), kept while the width
    // stays the same.
    enum class Spread
    {
        keep,
        positive,
        negative,
        allRight,
        allLeft
    };

    using SpreadTable = CascadeSpreadTable;
    static_assert (kWidth <= SpreadTable::kMaxLanes, "the spread table must fill every lane");

    // A run of kRunSamples samples held as columns: kRunVectors vectors per
    // line, lanes = samples.
    struct RunColumns
    {
        alignas (32) float y[2][kNumLines][kRunLanes];
    };

    using Ints = typename V::I;

    // Where the taps of every line lie over a run: per line, the position
    // past the second tap of each sample and that tap, and the oldest tap of
    // the first sample.
    struct RunTaps
    {
        alignas (32) float fraction[kNumLines][kRunLanes];
        alignas (32) int whole[kNumLines][kRunLanes];
        int first[kNumLines];
    };
    // Sets of lines, bit k for line k (such as the lines that read steadily).
    static_assert (kNumLines <= 32, "the lines must fit a bit each");
    static constexpr std::uint32_t kAllLines = ~0u >> (32 - kNumLines);
    // The lanes of a run's vectors but each vector's last, bit s * kWidth + j
    // for lane j of vector s (as lanesSet gives them).
    static constexpr int innerLanes() noexcept
    {
        int lanes = 0;
        for (int s = 0; s < kRunVectors; ++s)
            lanes |= ((1 << (kWidth - 1)) - 1) << (s * kWidth);
        return lanes;
    }

    // The lowest line of lines, removed from them.
    static int takeLowest (std::uint32_t& lines) noexcept
    {
        const int k = __builtin_ctz (lines);
        lines &= lines - 1;
        return k;
    }

    // Line k of channels firstChannel ... firstChannel + channels - 1, tap by
    // tap: whole holds the second tap of each sample. For runs that wrap or
    // whose taps drift by more than a slot; kept out of the common path.
    template <int channels>
    __attribute__ ((noinline)) static void readLineGathered (const CascadeKernelContext& b, int firstChannel, int k,
                                                             const int* whole, const float* fraction,
                                                             RunColumns& run) noexcept
    {
        const auto lengthI = V::set1i (b.length);
        for (int s = 0; s < kRunVectors; ++s)
        {
            alignas (32) int firsts[kLanes];
            V::storei (firsts, Taps4::previousTap (V::loadi (whole + s * kWidth), lengthI));

            for (int c = firstChannel; c < firstChannel + channels; ++c)
            {
                const float* rings[kLanes];
                for (auto& r : rings)
                    r = b.storage[c][k];
                if (s == 0)
                    prefetchRun (rings[0] + firsts[0], false);
                F y0, y1, y2, y3;
                V::loadTaps (rings, firsts, y0, y1, y2, y3);
                V::store (run.y[c][k] + s * kWidth,
                          Taps4::interpolate (y0, y1, y2, y3, V::load (fraction + s * kWidth)));
            }
        }
    }

    // The drifting lines of a run. Where the delay drifts, the taps of some
    // samples lie one slot past (or short of) those of a steady step from the
    // first sample: they come from the next (or previous) overlapping vector,
    // lane by lane. Each line's reads and lanes are found one line ahead of
    // its reads, so that their loads need not wait for that search.
    template <int channels>
    static void readDriftingLines (const CascadeKernelContext& b, int firstChannel, std::uint32_t lines,
                                   const RunTaps& taps, RunColumns& run) noexcept
    {
        if (lines == 0)
            return;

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
        auto findDriftingLine = [&](DriftingLine & line) noexcept __attribute__ ((always_inline))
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
                line.rings[c - firstChannel] = b.storage[c][k] + line.from;
            for (int s = 0; s < kRunVectors; ++s)
                line.lower[s] = V::castToFloat (V::subi (apart[s], V::set1i (up)));
        };

        DriftingLine next;
        findDriftingLine (next);
        for (bool more = true; more;)
        {
            const DriftingLine line = next;
            more = lines != 0;
            if (more)
                findDriftingLine (next);

            const int k = line.k;
            if (!line.overlapping)
            {
                readLineGathered<channels> (b, firstChannel, k, taps.whole[k], taps.fraction[k], run);
                continue;
            }

            // Without a blend a select takes three instructions: with four
            // vectors per run, most of a drifting line's vectors take all
            // their lanes from one of the two and read as steady ones.
            if constexpr (V::width == 4)
                if (readUniformVectors<channels> (b, firstChannel, k, line.from, line.lower, taps, run))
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

    // Where Range and Deviation rest over the piece, each line's delay in
    // seconds before the excursion is one value: base, found once, with the
    // lowest and highest of the lines that add the excursion (even) and of
    // those that subtract it (odd).
    struct LineBases
    {
        alignas (32) float base[kNumLines];
        float lowest[2], highest[2];
        bool resting = false;
    };

    static void findLineBases (const CascadeKernelContext& b, LineBases& bases) noexcept
    {
        bases.resting = false;
        const int n = b.numSamples;
        if (n <= 0)
            return;
        // Equal as floats is enough: a zero of the other sign changes no delay
        // the runs read (those within a few samples of zero run one at a time).
        const float range = b.range[0], deviation = b.deviation[0];
        const auto ranges = V::set1 (range), deviations = V::set1 (deviation);
        int j = 0;
        for (; j + kWidth <= n; j += kWidth)
            if (!V::allInside (V::load (b.range + j), ranges, ranges) ||
                !V::allInside (V::load (b.deviation + j), deviations, deviations))
                return;
        for (; j < n; ++j)
            if (!(b.range[j] == range && b.deviation[j] == deviation))
                return;

        // The per-sample operations of the runs, in their order. Lanes keep
        // the parity of their lines.
        const auto spreadTime = V::mul (deviations, ranges);
        const auto largest = V::set1 (__FLT_MAX__), lowestFinite = V::set1 (-__FLT_MAX__);
        F low = V::zero(), high = V::zero();
        bool finite = true;
        for (int g = 0; g < kGroups; ++g)
        {
            const auto base = V::add (V::mul (spreadTime, V::load (b.lineOffset + g * kWidth)), ranges);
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
    KORVALIS_KERNEL_INLINE static bool readUniformVectors (const CascadeKernelContext& b, int firstChannel, int k,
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
            rings[c] = b.storage[firstChannel + c][k] + from;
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

    // Reads and interpolates every line of channels firstChannel ...
    // firstChannel + channels - 1 (which share their write position) over the
    // run from sample i on, with the taps of each sample. True when no line
    // reads a slot that the run writes before that read.
    //
    // The taps of all lines are found first, then read: the reads of the
    // lines, not waiting for each other's tap search, then overlap.
    template <int channels>
    static bool readRunColumns (CascadeKernelContext& b, int i, int firstChannel, const LineBases& bases,
                                RunColumns& run) noexcept
    {
        const int writeStart = *b.writePosition[firstChannel];
        const auto iota = V::iota();
        const auto lengthI = V::set1i (b.length);
        const auto sampleRate = V::set1 (b.sampleRate);
        const auto maxDelay = V::set1 (b.maxDelay);
        const auto lengthF = V::set1 ((float) b.length);
        F spreadTime[kRunParts], range[kRunParts], excursion[kRunParts], writeF[kRunParts];
        Ints runIota[kRunParts];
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

        // Sample j of the run must not read the slots written at samples 0 ... j:
        // its taps lie about d - 2 ... d + 2 samples behind its write (less
        // the ring's length when the read wraps), so only delays within a few
        // samples of zero or of the longest can. The margins cover the rounding
        // of the read position.
        auto conflicts = [&]() noexcept __attribute__ ((always_inline))
        {
            const auto nearZero = V::lessThan (shortest, V::set1 ((float) (kRunSamples + 6)));
            const auto nearLongest = V::greaterThan (longest, V::sub (maxDelay, V::set1 (6.0f)));
            return V::anyf (V::orf (nearZero, nearLongest));
        };

        // With resting bases, a sum and a product with the (positive) rate
        // never reverse an order: every line's delays lie between those of the
        // lowest and highest bases with the run's smallest and largest
        // excursions, known before any line's. Within the margins they need
        // no clamp either. (An excursion that is not a number would read the
        // longest delay: such a run, too, runs one sample at a time.)
        if (bases.resting)
        {
            auto smallest = excursion[0], largest = excursion[0];
            auto unordered = V::notEqual (excursion[0], excursion[0]);
            for (int s = 1; s < kRunVectors; ++s)
            {
                smallest = V::min (smallest, excursion[s]);
                largest = V::max (largest, excursion[s]);
                unordered = V::orf (unordered, V::notEqual (excursion[s], excursion[s]));
            }
            const auto delay = [&](float base, F e, bool odd) noexcept __attribute__ ((always_inline))
            {
                const auto b0 = V::set1 (base);
                return Taps4::clamp (V::mul (odd ? V::sub (b0, e) : V::add (b0, e), sampleRate), maxDelay);
            };
            shortest = V::min (delay (bases.lowest[0], smallest, false), delay (bases.lowest[1], largest, true));
            longest = V::max (delay (bases.highest[0], largest, false), delay (bases.highest[1], smallest, true));
            if (V::anyf (unordered) || conflicts())
                return false;
        }

        // No read wraps past the ring's start where the run's writes do not
        // and its longest delay reaches no further back than its first write.
        const bool mayWrap = !bases.resting || writeStart + kRunSamples > b.length ||
                             V::anyf (V::greaterThan (longest, V::set1 ((float) writeStart)));

        RunTaps taps;
        std::uint32_t steadyLines = 0;
        int firsts = 0; // or-ed: negative where a line's is

        // Even lines add the excursion, odd lines subtract it: a pair per step
        // keeps that choice out of the loop.
        auto findLine = [&](int k, auto odd, auto resting, auto wrapping) noexcept __attribute__ ((always_inline))
        {
            const auto offset = V::set1 (decltype (resting)::value ? bases.base[k] : b.lineOffset[k]);
            Ints whole[kRunParts];
            F position[kRunParts];
            for (int s = 0; s < kRunVectors; ++s)
            {
                const auto base =
                    decltype (resting)::value ? offset : V::add (V::mul (spreadTime[s], offset), range[s]);
                auto d = V::mul (decltype (odd)::value ? V::sub (base, excursion[s]) : V::add (base, excursion[s]),
                                 sampleRate);
                if (!decltype (resting)::value)
                {
                    d = Taps4::clamp (d, maxDelay);
                    shortest = V::min (shortest, d);
                    longest = V::max (longest, d);
                }
                position[s] = V::sub (writeF[s], d);
            }
            // The sign bits tell where a read wraps: a line's reads of a run
            // rarely do, those of many runs one after another alike.
            if (decltype (wrapping)::value)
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
            // reads a few runs on, fetched by the reads, are not there yet at
            // the start of a block when other instances ran in between. (The
            // 19 floats of a steady read span two cache lines, rarely three:
            // with the rings on huge pages, a fetch of the middle one as well
            // measured slower.)
            for (int c = firstChannel; c < firstChannel + channels; ++c)
            {
                const float* ring = b.storage[c][k] + first;
                __builtin_prefetch (ring);
                __builtin_prefetch (ring + 18);
            }
            steadyLines |= (std::uint32_t) steady << k;
        };

        const std::true_type yes;
        const std::false_type no;
        if (bases.resting && !mayWrap)
            for (int k = 0; k < kNumLines; k += 2)
            {
                findLine (k, no, yes, no);
                findLine (k + 1, yes, yes, no);
            }
        else if (bases.resting)
            for (int k = 0; k < kNumLines; k += 2)
            {
                findLine (k, no, yes, yes);
                findLine (k + 1, yes, yes, yes);
            }
        else
        {
            for (int k = 0; k < kNumLines; k += 2)
            {
                findLine (k, no, no, yes);
                findLine (k + 1, yes, no, yes);
            }
            if (conflicts())
                return false;
        }

        // The lines whose oldest tap of the first sample wraps read tap by tap.
        if (firsts < 0)
            for (int k = 0; k < kNumLines; ++k)
                if (taps.first[k] < 0)
                    steadyLines &= ~(1u << k);

        // The next run's excursions, a step per line read: the oscillator's
        // chain of dependent steps runs beside the reads.
        SineOscillator oscillator = *b.oscillator;
        int ready = b.excursionReady;
        const int stepsEnd = ready + kRunSamples < b.numSamples ? ready + kRunSamples : b.numSamples;

        // A steady line and where its reads start in each channel's ring,
        // found one line ahead of its reads, so that their loads need not wait
        // for that search.
        struct SteadyLine
        {
            int k;
            const float* rings[2];
        };
        auto findSteadyLine = [&](std::uint32_t & lines, SteadyLine & line) noexcept __attribute__ ((always_inline))
        {
            line.k = takeLowest (lines);
            for (int c = firstChannel; c < firstChannel + channels; ++c)
                line.rings[c - firstChannel] = b.storage[c][line.k] + taps.first[line.k];
        };

        auto readSteadyLine = [&](const SteadyLine& line) noexcept __attribute__ ((always_inline))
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
                    readOverlapping (ring + s * kWidth, fraction[s], run.y[c][k] + s * kWidth);
            }
        };

        std::uint32_t unread = steadyLines;
        if (unread != 0)
        {
            SteadyLine next;
            findSteadyLine (unread, next);
            bool more = true;
            auto readNext = [&]() noexcept __attribute__ ((always_inline))
            {
                const SteadyLine line = next;
                more = unread != 0;
                if (more)
                    findSteadyLine (unread, next);
                readSteadyLine (line);
            };

            // The steps beside the first lines' reads, so that the others need no check.
            for (; ready < stepsEnd && more; ++ready)
            {
                b.excursion[ready] = oscillator.next (b.frequency[ready]) * b.depth[ready];
                readNext();
            }
            while (more)
                readNext();
        }

        readDriftingLines<channels> (b, firstChannel, kAllLines & ~steadyLines, taps, run);

        for (; ready < stepsEnd; ++ready)
            b.excursion[ready] = oscillator.next (b.frequency[ready]) * b.depth[ready];
        *b.oscillator = oscillator;
        b.excursionReady = ready;

        return true;
    }

    // The damping stages of channel c over the run, sample after sample.
    static void dampRun (CascadeKernelContext& b, int c, RunColumns& run) noexcept
    {
        for (int g = 0; g < kGroups; g += kDampedGroups)
            dampGroups (b, c, g, run);
    }

    // Groups whose filters run side by side, so that one group's steps wait
    // for each other while the others' run; four at a time keep their filter
    // states in registers (with eight, SSE2's spilled on every step).
    static constexpr int kDampedGroups = kGroups < 4 ? kGroups : 4;
    static constexpr std::size_t kDampedParts = (std::size_t) kDampedGroups;
    static_assert (kGroups % kDampedGroups == 0, "the groups must split evenly");

    KORVALIS_KERNEL_INLINE static void dampGroups (CascadeKernelContext& b, int c, int first, RunColumns& run) noexcept
    {
        const auto lowCoefficient = V::set1 (b.lowPassCoefficient);
        const auto highCoefficient = V::set1 (b.highPassCoefficient);
        const auto half = V::set1 (0.5f);
        float* lowState = b.lowPassState[c] + first * kWidth;
        float* highState = b.highPassState[c] + first * kWidth;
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

    // Line 0's inputs over the run: the gain times the last line's column one
    // sample late, plus the send. Keeps the last line's last output for the
    // next run.
    static void formFirstInputs (CascadeKernelContext& b, int c, int i, const RunColumns& run,
                                 F (&in)[kRunParts]) noexcept
    {
        F previousLast = V::set1 (*b.feedbackMemory[c]);
        for (int s = 0; s < kRunVectors; ++s)
        {
            const auto last = V::load (run.y[c][kNumLines - 1] + s * kWidth);
            const auto feedback = V::shiftUp (previousLast, last);
            previousLast = last;
            in[s] =
                V::add (V::mul (V::load (b.feedback + i + s * kWidth), feedback), V::load (b.send[c] + i + s * kWidth));
        }
        *b.feedbackMemory[c] = V::last (previousLast);
    }

    // The inputs of every line over the run: line k gets gain times line k - 1's
    // column, line 0 the last line's column one sample late plus the send.
    static void writeRunInputs (CascadeKernelContext& b, int c, int i, const RunColumns& run) noexcept
    {
        const int start = *b.writePosition[c];
        const bool contiguous = start >= DelayLineBank::kGuardSamples && start + kRunSamples <= b.length;
        const auto zero = V::zero();
        F gains[kRunParts], nonZero[kRunParts], firstIn[kRunParts];

        formFirstInputs (b, c, i, run, firstIn);
        for (int s = 0; s < kRunVectors; ++s)
        {
            gains[s] = V::load (b.feedback + i + s * kWidth);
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

        int written = 0;
        for (int s = 0; s < kRunVectors; ++s)
            written |= V::lanesSet (nonZero[s]) << (s * kWidth);
        countRunWrites (b, c, written);

        *b.writePosition[c] = advance (b, start, kRunSamples);
    }

    static void countRunWrites (CascadeKernelContext& b, int c, int written) noexcept
    {
        if (written == (1 << kRunSamples) - 1)
            b.silentRun[c] = 0;
        else
            for (int j = 0; j < kRunSamples; ++j)
                countWrite (b, c, ((written >> j) & 1) != 0);
    }

    // Every lane of the widest kernel, so that a switch of kernels finds it whole.
    static void fillSpreadTable (const CascadeKernelContext& b, float width, SpreadTable& t) noexcept
    {
        t.valid = true;
        t.width = width;
        for (int k = 0; k < kNumLines; ++k)
        {
            const float p = width * b.lineSpread[k];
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
            for (int j = 0; j < SpreadTable::kMaxLanes; ++j)
            {
                t.factor[k][0][j] = first;
                t.factor[k][1][j] = second;
            }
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
    sumLine (const CascadeKernelContext& b, const SpreadTable& table, int k, const F (&widths)[kRunParts],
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
            const float spread = b.lineSpread[k];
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
            const auto oneLess = V::load (table.factor[k][0]), p = V::load (table.factor[k][1]);
            for (int s = 0; s < kRunVectors; ++s)
            {
                left[s] = V::add (left[s], V::mul (l[s], oneLess));
                right[s] = V::add (right[s], V::add (V::mul (l[s], p), r[s]));
            }
        }
        else if (kind == Spread::negative)
        {
            const auto p = V::load (table.factor[k][0]), onePlus = V::load (table.factor[k][1]);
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
    // them, stored as those columns are summed; with tracked, the bits of the
    // inputs or-ed into written (zero, of either sign, only where every input
    // is); with streaming, stored past the cache (see streamsWrites).
    template <SpreadFrom from, bool tracked, bool guessing, bool streaming>
    static void writeAndSumLines (const CascadeKernelContext& b, int i, const RunColumns& run, const int (&start)[2],
                                  F (&written)[2][kRunParts], CascadeOscillatorGuess& guess) noexcept
    {
        constexpr int channels = from == SpreadFrom::mono ? 1 : 2;
        const auto zero = V::zero();
        F gains[kRunParts], widths[kRunParts], left[kRunParts], right[kRunParts];
        // Line 1's rings, moved on a ring per line.
        float* rings[2] = {b.storage[0][1] + start[0], b.storage[channels - 1][1] + start[channels - 1]};
        const std::ptrdiff_t strides[2] = {b.ringStride[0], b.ringStride[channels - 1]};
        const SpreadTable& table = b.spread;

        for (int s = 0; s < kRunVectors; ++s)
        {
            gains[s] = V::load (b.feedback + i + s * kWidth);
            widths[s] = from == SpreadFrom::widths ? V::load (b.stereoWidth + i + s * kWidth) : zero;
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

        // The guessed steps, one per line, beside the lines' work.
        SineOscillator oscillator = *b.oscillator;
        const float guessedFrequency = guessing ? b.frequency[b.numSamples - 1] : 0.0f;

        for (int k = 0; k < kNumLines - 1; ++k)
        {
            if (guessing && k < kRunSamples)
            {
                oscillator.next (guessedFrequency);
                guess.after[k] = oscillator;
            }
            loadLine (k);
            for (int c = 0; c < channels; ++c)
            {
                float* ring = rings[c];
                rings[c] += strides[c];
                if (!streaming)
                    prefetchRun (ring, true);
                for (int s = 0; s < kRunVectors; ++s)
                {
                    const auto in = V::mul (gains[s], c == 0 ? l[s] : r[s]);
                    if (tracked)
                        written[c][s] = V::orf (written[c][s], in);
                    if (streaming)
                        V::storeNonTemporal (ring + s * kWidth, in);
                    else
                        V::store (ring + s * kWidth, in);
                }
            }
            sumLine<from> (b, table, k, widths, l, r, left, right);
        }
        loadLine (kNumLines - 1);
        sumLine<from> (b, table, kNumLines - 1, widths, l, r, left, right);

        for (int s = 0; s < kRunVectors; ++s)
        {
            V::store (b.wet[0] + i + s * kWidth, left[s]);
            if (channels == 2)
                V::store (b.wet[1] + i + s * kWidth, right[s]);
        }
    }

    // Pieces at least this long write most runs past the cache.
    static constexpr int kStreamingPiece = 128;

    static constexpr std::uintptr_t kCacheLineBytes = 64;

    // Whether the piece's runs may write lines 1 ... kNumLines - 1 past the
    // cache: each run fills one whole cache line of each ring, which the cache
    // would first fetch from memory only to overwrite it, and which is read
    // again only after many runs. Not for short pieces, whose closing fence
    // would wait for more than they gain. Which runs do, where they start
    // (see streamsWrites).
    static bool pieceMayStream (const CascadeKernelContext& b) noexcept
    {
        static_assert (kRunSamples * sizeof (float) == kCacheLineBytes, "a run fills a cache line of each ring");
        if (!V::streamsRunWrites || b.numSamples < kStreamingPiece)
            return false;
        std::uintptr_t offsets = 0;
        for (int c = 0; c < b.numChannels; ++c)
            offsets |=
                reinterpret_cast<std::uintptr_t> (b.storage[c][1]) | (std::uintptr_t) b.ringStride[c] * sizeof (float);
        return (offsets & (kCacheLineBytes - 1)) == 0;
    }

    // Whether the run's writes start on a cache line, in a piece that may stream.
    static bool streamsWrites (const CascadeKernelContext& b, const int (&start)[2]) noexcept
    {
        constexpr int lineSamples = (int) (kCacheLineBytes / sizeof (float));
        return V::streamsRunWrites && b.pieceStreams &&
               ((start[0] | start[b.numChannels - 1]) & (lineSamples - 1)) == 0;
    }

    // The writes and the wet sums of the run in one pass over the columns, for
    // rings written without wrapping.
    template <SpreadFrom from>
    static void writeAndSumRun (CascadeKernelContext& b, int i, const RunColumns& run, const int (&start)[2]) noexcept
    {
        constexpr int channels = from == SpreadFrom::mono ? 1 : 2;
        constexpr int allLanes = (1 << kRunSamples) - 1;
        const auto zero = V::zero();
        F written[2][kRunParts];
        bool tracked = false;

        for (int c = 0; c < channels; ++c)
        {
            int firstLanes = 0;
            formFirstInputs (b, c, i, run, written[c]);
            for (int s = 0; s < kRunVectors; ++s)
            {
                firstLanes |= V::lanesSet (V::notEqual (written[c][s], zero)) << (s * kWidth);
                V::store (b.storage[c][0] + start[c] + s * kWidth, written[c][s]);
            }
            // Where every first input is not zero, the others need no check.
            tracked = tracked || firstLanes != allLanes;
        }

        // After the piece's last run, with the oscillator at the piece's end.
        auto& guess = b.guess;
        const bool guessing = i + kRunSamples == b.numSamples && b.excursionReady == b.numSamples;

        // Runs whose inputs need no tracking (nearly all) may write past the cache.
        const bool streaming = !tracked && streamsWrites (b, start);
        b.streamedWrites = b.streamedWrites || streaming;

        if (guessing)
        {
            if (tracked)
                writeAndSumLines<from, true, true, false> (b, i, run, start, written, guess);
            else if (streaming)
                writeAndSumLines<from, false, true, true> (b, i, run, start, written, guess);
            else
                writeAndSumLines<from, false, true, false> (b, i, run, start, written, guess);
            guess.valid = true;
            guess.frequencyBits = bitsOf (b.frequency[b.numSamples - 1]);
            guess.fromXBits = bitsOf (b.oscillator->getX());
            guess.fromYBits = bitsOf (b.oscillator->getY());
        }
        else if (tracked)
            writeAndSumLines<from, true, false, false> (b, i, run, start, written, guess);
        else if (streaming)
            writeAndSumLines<from, false, false, true> (b, i, run, start, written, guess);
        else
            writeAndSumLines<from, false, false, false> (b, i, run, start, written, guess);

        for (int c = 0; c < channels; ++c)
        {
            prefetchRun (b.storage[c][0] + start[c], true);
            int lanes = allLanes;
            if (tracked)
            {
                lanes = 0;
                for (int s = 0; s < kRunVectors; ++s)
                    lanes |= V::lanesSet (V::notEqual (written[c][s], zero)) << (s * kWidth);
            }
            countRunWrites (b, c, lanes);
            *b.writePosition[c] = advance (b, start[c], kRunSamples);
        }
    }

    // Writes the run's line inputs and sums its wet signal, in one pass where
    // the rings take the run without wrapping and the stereo positions allow.
    static void writeAndSumRun (CascadeKernelContext& b, int i, RunColumns& run) noexcept
    {
        const int channels = b.numChannels;
        int start[2] = {};
        bool onePass = true;
        for (int c = 0; c < channels; ++c)
        {
            start[c] = *b.writePosition[c];
            onePass = onePass && start[c] >= DelayLineBank::kGuardSamples && start[c] + kRunSamples <= b.length;
        }

        if (onePass && channels == 1)
        {
            writeAndSumRun<SpreadFrom::mono> (b, i, run, start);
            return;
        }

        if (onePass)
        {
            // One width over the run: the table, filled for it where it holds
            // another (a width still over a run has mostly come to rest, so
            // the table then serves many runs and blocks).
            const float width = b.stereoWidth[i];
            const auto widths = V::set1 (width);
            bool still = true;
            for (int s = 0; s < kRunVectors; ++s)
                still = still && V::allInside (V::load (b.stereoWidth + i + s * kWidth), widths, widths);
            if (still)
            {
                if (!(b.spread.valid && b.spread.width == width))
                    fillSpreadTable (b, width, b.spread);
                writeAndSumRun<SpreadFrom::table> (b, i, run, start);
                return;
            }

            // A width not near zero keeps every position on the side of its
            // line's spread (the smallest spread not zero is about 2^-24, so
            // no product underflows).
            bool sided = b.lineSpreadWithinUnit;
            for (int s = 0; s < kRunVectors; ++s)
                sided = sided &&
                        V::allInside (V::load (b.stereoWidth + i + s * kWidth), V::set1 (1.0e-20f), V::set1 (1.0f));
            if (sided)
            {
                writeAndSumRun<SpreadFrom::widths> (b, i, run, start);
                return;
            }
        }

        for (int c = 0; c < channels; ++c)
            writeRunInputs (b, c, i, run);
        sumRun (b, i, run);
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
        // position there. (Most runs take the one-pass sums, which know each
        // line's side and skip the selects; these serve the runs that wrap.)
        const bool inside = b.lineSpreadWithinUnit && V::allInside (width, V::zero(), V::set1 (1.0f));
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

    // The piece's first excursions from the guess of the piece before, as far
    // as they hold.
    static void takeGuess (CascadeKernelContext& b) noexcept
    {
        auto& g = b.guess;
        if (!g.valid)
            return;
        g.valid = false;
        if (bitsOf (b.oscillator->getX()) != g.fromXBits || bitsOf (b.oscillator->getY()) != g.fromYBits)
            return;

        const int n = b.numSamples < kRunSamples ? b.numSamples : kRunSamples;
        int s = 0;
        for (; s < n && bitsOf (b.frequency[s]) == g.frequencyBits; ++s)
            b.excursion[s] = g.after[s].getX() * b.depth[s];
        if (s > 0)
        {
            *b.oscillator = g.after[s - 1];
            b.excursionReady = s;
        }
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
    static bool runAhead (CascadeKernelContext& b, int i, bool (&quiet)[2], const LineBases& bases,
                          RunColumns& run) noexcept
    {
        ensureExcursion (b, i + kRunSamples);
        const int channels = b.numChannels;
        bool clear = true;
        if (channels == 2 && *b.writePosition[0] == *b.writePosition[1])
            clear = readRunColumns<2> (b, i, 0, bases, run);
        else
            for (int c = 0; c < channels && clear; ++c)
                clear = readRunColumns<1> (b, i, c, bases, run);

        if (!clear)
            return false;

        // Both channels' filters first, so that the second channel's need not
        // wait behind the first channel's ring writes.
        if (b.damped)
            for (int c = 0; c < channels; ++c)
                dampRun (b, c, run);
        for (int c = 0; c < channels; ++c)
        {
            // Filter states may have moved away from zero.
            quiet[c] = quiet[c] && !b.damped;
        }
        writeAndSumRun (b, i, run);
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
        LineBases bases;
        findLineBases (b, bases);
        if (V::streamsRunWrites)
            b.pieceStreams = pieceMayStream (b);
        alignas (32) float rows[2][kNumLines];
        int singleSamplesLeft = 0;

        for (int i = 0; i < b.numSamples;)
        {
            bool anyIdle = false;
            for (int c = 0; c < b.numChannels; ++c)
                anyIdle = anyIdle || isIdle (b, c, i, quiet[c]);

            if (!anyIdle && singleSamplesLeft == 0 && i + kRunSamples <= b.numSamples)
            {
                if (runAhead (b, i, quiet, bases, run))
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
    static_assert (kRunSamples <= CascadeOscillatorGuess::kMaxSteps, "a guess must cover a run");
    takeGuess (b);
    bool quiet[2] = {false, false};
    if (!skipIdlePiece (b, quiet))
        schedule (b, quiet);
    ensureExcursion (b, b.numSamples);
}
} // namespace korvalis

#undef KORVALIS_KERNEL_INLINE
