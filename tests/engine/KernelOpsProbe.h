/*
 * Runs each operation of one operation set V on shared inputs and stores every result as plain
 * arrays and scalars. OpInputs holds the operands and OpResults takes the answers, so the caller
 * compares the two without touching a vector type. probeOperations loads the operands once, then
 * feeds the same vectors and comparison masks into the later operations. Only the first V::width
 * entries of each lane array are written, so a reader must stop at OpResults::width.
 */
#pragma once

// Every operation of a kernel's operation set, applied to the same inputs
// and stored lane by lane, so that a test can hold each lane against the
// scalar operations. Include it where the operation set is built (inside the
// target region of its instruction set).

#include <cstddef>
#include <cstdint>

namespace rivulen::test
{
constexpr int kProbeLanes = 16;  // the widest operation set's
// Three more than the widest row, so a store that runs past its lanes lands in a gap between rows
// instead of in the next row.
constexpr int kProbeStride = 19; // floats between the rows of a block

struct OpInputs
{
    float a[kProbeLanes], b[kProbeLanes], c[kProbeLanes];
    float inRange[kProbeLanes]; // finite, within int32 when truncated
    int ia[kProbeLanes], ib[kProbeLanes];
    // 16 * 19 + 16 = 320 floats; the last row starts at 285, which leaves room behind it for tests
    // to notice stray writes.
    float block[kProbeLanes * kProbeStride + kProbeLanes]; // rows kProbeStride apart
    // For each line, the offset within its row of the first of four consecutive taps.
    int tapFirst[kProbeLanes];
    float scalar;
};

struct OpResults
{
    // Lanes that hold results; the arrays have no initialisers, so their entries from here on are
    // indeterminate.
    int width = 0;
    // Floats: arithmetic, masks (as bits), constructions.
    float add[kProbeLanes], sub[kProbeLanes], mul[kProbeLanes], min[kProbeLanes], max[kProbeLanes];
    float select[kProbeLanes], andf[kProbeLanes], orf[kProbeLanes];
    float lessThan[kProbeLanes], greaterThan[kProbeLanes], notEqual[kProbeLanes];
    float set1[kProbeLanes], zero[kProbeLanes], two[kProbeLanes], alternating[kProbeLanes];
    float loaded[kProbeLanes], streamed[kProbeLanes];
    float toFloat[kProbeLanes], castToFloat[kProbeLanes], selectByInts[kProbeLanes];
    float shiftUp[kProbeLanes], replaceFirst[kProbeLanes];
    float last = 0.0f;
    int anyLess = 0, anyNever = 0, lanesSet = 0;
    bool inside = false, insideWithNaN = false, insideNarrow = false;
    // Ints.
    int set1i[kProbeLanes], truncate[kProbeLanes], addi[kProbeLanes], subi[kProbeLanes], andi[kProbeLanes];
    int ori[kProbeLanes], lessThani[kProbeLanes], greaterThani[kProbeLanes], loadedi[kProbeLanes];
    int iota[kProbeLanes], broadcastFirst[kProbeLanes];
    int firstLane = 0;
    bool anyi = false, anyiOfZero = false, allZeroi = false, allZeroiOfZero = false;
    // Moving lanes: the block's rows transposed and back, and the taps.
    float transposed[kProbeLanes][kProbeLanes];
    float storedBack[kProbeLanes * kProbeStride + kProbeLanes];
    float taps[4][kProbeLanes];
};

// V::width must not exceed kProbeLanes, since every array here and in the two structures has that
// many lanes.
template <typename V>
void probeOperations (const OpInputs& in, OpResults& out) noexcept
{
    constexpr int w = V::width;
    using F = typename V::F;
    out.width = w;
    const F a = V::load (in.a), b = V::load (in.b), c = V::load (in.c);
    const auto ia = V::loadi (in.ia), ib = V::loadi (in.ib);

    V::store (out.add, V::add (a, b));
    V::store (out.sub, V::sub (a, b));
    V::store (out.mul, V::mul (a, b));
    V::store (out.min, V::min (a, b));
    V::store (out.max, V::max (a, b));
    const F less = V::lessThan (a, b);
    V::store (out.lessThan, less);
    V::store (out.greaterThan, V::greaterThan (a, b));
    V::store (out.notEqual, V::notEqual (a, b));
    V::store (out.select, V::select (less, a, c));
    V::store (out.andf, V::andf (less, c));
    // Both operands are comparison masks, so the result is a mask too and can be checked as one.
    V::store (out.orf, V::orf (less, V::notEqual (b, c)));
    out.anyLess = V::anyf (less) ? 1 : 0;
    // No value is less than itself, not even NaN, so this must find no lane set.
    out.anyNever = V::anyf (V::lessThan (a, a)) ? 1 : 0;
    out.lanesSet = V::lanesSet (less);
    out.inside = V::allInside (V::load (in.inRange), V::set1 (-1.0e9f), V::set1 (1.0e9f));
    // Lane 3 of the test's a is NaN, which puts one within the first four lanes and so within
    // reach of every width.
    out.insideWithNaN = V::allInside (a, V::set1 (-__FLT_MAX__), V::set1 (__FLT_MAX__));
    out.insideNarrow = V::allInside (V::load (in.inRange), V::set1 (-1.0f), V::set1 (1.0f));

    V::store (out.set1, V::set1 (in.scalar));
    V::store (out.zero, V::zero());
    V::store (out.two, V::two());
    V::store (out.alternating, V::setAlternating (in.scalar));
    V::store (out.loaded, a);
    // Non-temporal stores need an address aligned to the vector size, which OpResults does not
    // promise; 64 bytes suit the widest vector, and the lanes are copied out afterwards.
    alignas (64) float streamed[kProbeLanes];
    V::storeNonTemporal (streamed, b);
    for (int j = 0; j < w; ++j)
        out.streamed[j] = streamed[j];

    V::storei (out.set1i, V::set1i (-7));
    V::storei (out.truncate, V::truncate (V::load (in.inRange)));
    V::store (out.toFloat, V::toFloat (ia));
    V::storei (out.addi, V::addi (ia, ib));
    V::storei (out.subi, V::subi (ia, ib));
    V::storei (out.andi, V::andi (ia, ib));
    V::storei (out.ori, V::ori (ia, ib));
    const auto lessi = V::lessThani (ia, ib);
    V::storei (out.lessThani, lessi);
    V::storei (out.greaterThani, V::greaterThani (ia, ib));
    V::storei (out.loadedi, ia);
    V::storei (out.iota, V::iota());
    V::storei (out.broadcastFirst, V::broadcastFirst (ib));
    out.firstLane = V::firstLane (ib);
    out.anyi = V::anyi (lessi);
    out.anyiOfZero = V::anyi (V::set1i (0));
    out.allZeroi = V::allZeroi (ia);
    out.allZeroiOfZero = V::allZeroi (V::set1i (0));
    V::store (out.castToFloat, V::castToFloat (ia));
    // The integer mask is reinterpreted, not converted: -1 keeps its all-ones bits and works as a
    // float mask.
    V::store (out.selectByInts, V::select (V::castToFloat (lessi), a, c));

    V::store (out.shiftUp, V::shiftUp (a, b));
    V::store (out.replaceFirst, V::replaceFirst (b, in.scalar));
    out.last = V::last (c);

    F rows[(std::size_t) w];
    // Afterwards rows[j] holds element j of each block row, so lane r of it comes from in.block[r
    // * kProbeStride + j].
    V::loadTransposed (in.block, kProbeStride, rows);
    for (int j = 0; j < w; ++j)
        V::store (out.transposed[j], rows[j]);
    // Marks the whole target first, so that floats outside the w by w block can be checked for
    // being left alone.
    for (auto& x : out.storedBack)
        x = -1.0f;
    V::storeTransposed (out.storedBack, kProbeStride, rows);

    const float* lines[kProbeLanes];
    for (int k = 0; k < w; ++k)
        lines[k] = in.block + k * kProbeStride;
    F y[4];
    // y[t] gathers one float per line: lane k comes from lines[k][tapFirst[k] + t].
    V::loadTaps (lines, in.tapFirst, y[0], y[1], y[2], y[3]);
    for (int t = 0; t < 4; ++t)
        V::store (out.taps[t], y[t]);
}
} // namespace rivulen::test
