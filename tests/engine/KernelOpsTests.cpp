// Each kernel operation set against the scalar operations, lane by lane and
// bit for bit, on inputs that include what the kernels meet at their edges:
// zeros of both signs, infinities, values that are not numbers, subnormals.

#include "KernelOpsProbe.h"
#include "engine/CascadeEngine.h"
#include "engine/DelayTaps.h"
#include "engine/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace rivulen::test
{
// The AVX2 and AVX-512 probes contain instructions the processor may lack, so call them only after
// the matching check in operationSets has passed.
void probeSse2Operations (const OpInputs& in, OpResults& out) noexcept;
void probeAvx2Operations (const OpInputs& in, OpResults& out) noexcept;
void probeAvx512Operations (const OpInputs& in, OpResults& out) noexcept;
} // namespace rivulen::test

using namespace rivulen::test;
using korvalis::bitsOf;
using korvalis::ScalarOps;

namespace
{
// Places the awkward pairs by lane: zeros of opposite sign in lanes 1 and 2, NaN against a number
// in 3 and 8, equal infinities in 4, subnormals in 6, NaN on both sides in 13. Narrow sets see
// only the first lanes, so a case that must reach all of them belongs in lanes 0 to 3.
OpInputs makeInputs()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float a[kProbeLanes] = {1.5f, -0.0f,   0.0f,      nan,   inf,  -inf, tiny, -2.0f,
                                  3.0f, 1.0e30f, -1.0e-30f, 7.25f, 0.0f, nan,  2.0f, -5.5f};
    const float b[kProbeLanes] = {2.5f, 0.0f,    -0.0f,     1.0f,   inf,  4.0f, -tiny, -2.0f,
                                  nan,  1.0e10f, -1.0e-30f, -7.25f, 1.0f, nan,  2.5f,  5.5f};
    const float c[kProbeLanes] = {-1.0f, 2.0f,  3.0f, 4.0f,  -0.0f, 6.0f,  7.0f, 8.0f,
                                  9.0f,  10.0f, nan,  12.0f, 13.0f, 14.0f, inf,  16.0f};
    const float inRange[kProbeLanes] = {0.5f,   -0.5f,  0.999f, -0.999f, 0.0f, -0.0f, 0.25f, 0.75f,
                                        -0.75f, 0.125f, 1.0f,   -1.0f,   0.9f, -0.9f, 0.01f, -0.01f};
    // Lanes 3 and 4 hold the largest and smallest int, so that subtraction overflows in both. The
    // smallest is written as a difference because 2147483648 does not fit an int.
    const int ia[kProbeLanes] = {0, 1, -1, 2147483647, -2147483647 - 1, 5, 6, -7, 8, 9, 10, -11, 12, 13, 14, 15};
    const int ib[kProbeLanes] = {3, 1, 0, -1, 1, 6, 5, -7, 0, 10, 9, 11, -12, 14, 13, 16};

    OpInputs in{};
    for (int j = 0; j < kProbeLanes; ++j)
    {
        in.a[j] = a[j];
        in.b[j] = b[j];
        in.c[j] = c[j];
        // Magnitudes reach 1000, which lies inside the probe's bounds of 1.0e9 but outside its
        // narrow bounds of 1.
        in.inRange[j] = inRange[j] * 1000.0f;
        in.ia[j] = ia[j];
        in.ib[j] = ib[j];
        // Gives 0, 5, 10, 0 and so on. The modulus of 15 keeps the first tap at 14 or below, so
        // the fourth stays within the 19 floats of its row.
        in.tapFirst[j] = (j * 5) % (kProbeStride - 4);
    }
    // Each float gets a different multiple of one half, which is exact in binary, so a misplaced
    // element shows up as a wrong value.
    for (size_t i = 0; i < std::size (in.block); ++i)
        in.block[i] = (float) i * 0.5f - 3.0f;
    in.scalar = -2.75f;
    return in;
}

// A set lane has all bits on, which read as a float is a NaN. It is therefore built from bits and
// has to be compared as bits.
float maskOf (bool set)
{
    std::uint32_t bits = set ? 0xffffffffu : 0u;
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

// Reinterprets rather than converts: 1 becomes the smallest subnormal, not 1.0f.
float floatFromBits (int x)
{
    float f;
    std::memcpy (&f, &x, sizeof (f));
    return f;
}

// Comparing bits tells -0.0f from 0.0f and lets a NaN match an identical NaN; comparing the floats
// would get both the other way round.
void expectLanes (const char* what, const float* actual, const float* expected, int width)
{
    for (int j = 0; j < width; ++j)
        EXPECT_EQ (bitsOf (actual[j]), bitsOf (expected[j]))
            << what << ", lane " << j << ": " << actual[j] << " instead of " << expected[j];
}

void expectLanes (const char* what, const int* actual, const int* expected, int width)
{
    for (int j = 0; j < width; ++j)
        EXPECT_EQ (actual[j], expected[j]) << what << ", lane " << j;
}

// What every lane must hold, from the scalar operations.
void expectScalarLanes (const OpInputs& in, const OpResults& out)
{
    const int w = out.width;
    float f[kProbeLanes];
    int n[kProbeLanes];

    // Works out the expected value of each lane with the given function, then compares. The buffer
    // f is reused by every call, so it holds only the latest expectation.
    auto floats = [&] (const char* what, const float* actual, auto lane)
    {
        for (int j = 0; j < w; ++j)
            f[j] = lane (j);
        expectLanes (what, actual, f, w);
    };
    auto ints = [&] (const char* what, const int* actual, auto lane)
    {
        for (int j = 0; j < w; ++j)
            n[j] = lane (j);
        expectLanes (what, actual, n, w);
    };

    floats ("add", out.add, [&] (int j) { return ScalarOps::add (in.a[j], in.b[j]); });
    floats ("sub", out.sub, [&] (int j) { return ScalarOps::sub (in.a[j], in.b[j]); });
    floats ("mul", out.mul, [&] (int j) { return ScalarOps::mul (in.a[j], in.b[j]); });
    floats ("min", out.min, [&] (int j) { return ScalarOps::min (in.a[j], in.b[j]); });
    floats ("max", out.max, [&] (int j) { return ScalarOps::max (in.a[j], in.b[j]); });
    floats ("lessThan", out.lessThan, [&] (int j) { return maskOf (ScalarOps::lessThan (in.a[j], in.b[j])); });
    floats ("greaterThan", out.greaterThan, [&] (int j) { return maskOf (in.a[j] > in.b[j]); });
    floats ("notEqual", out.notEqual, [&] (int j) { return maskOf (in.a[j] != in.b[j]); });
    floats ("select", out.select,
            [&] (int j) { return ScalarOps::select (ScalarOps::lessThan (in.a[j], in.b[j]), in.a[j], in.c[j]); });
    floats ("andf", out.andf,
            [&] (int j) { return ScalarOps::andf (ScalarOps::lessThan (in.a[j], in.b[j]), in.c[j]); });
    // The scalar form joins the two conditions first and then makes one mask, which equals the
    // bitwise or of two masks.
    floats ("orf", out.orf, [&] (int j) { return maskOf (in.a[j] < in.b[j] || in.b[j] != in.c[j]); });
    floats ("set1", out.set1, [&] (int) { return ScalarOps::set1 (in.scalar); });
    floats ("zero", out.zero, [&] (int) { return 0.0f; });
    floats ("two", out.two, [&] (int) { return ScalarOps::two(); });
    // Even lanes keep the sign and odd lanes flip it: -2.75, 2.75, -2.75 and so on.
    floats ("setAlternating", out.alternating, [&] (int j) { return (j & 1) == 0 ? in.scalar : -in.scalar; });
    floats ("load", out.loaded, [&] (int j) { return in.a[j]; });
    floats ("storeNonTemporal", out.streamed, [&] (int j) { return in.b[j]; });
    floats ("toFloat", out.toFloat, [&] (int j) { return ScalarOps::toFloat (in.ia[j]); });
    floats ("castToFloat", out.castToFloat, [&] (int j) { return floatFromBits (in.ia[j]); });
    floats ("select by int mask", out.selectByInts,
            [&] (int j) { return ScalarOps::lessThani (in.ia[j], in.ib[j]) != 0 ? in.a[j] : in.c[j]; });
    // b moves up by one lane and the last lane of a enters at the bottom. With four lanes the
    // result is a[3], b[0], b[1], b[2].
    floats ("shiftUp", out.shiftUp, [&] (int j) { return j == 0 ? in.a[w - 1] : in.b[j - 1]; });
    floats ("replaceFirst", out.replaceFirst, [&] (int j) { return j == 0 ? in.scalar : in.b[j]; });
    EXPECT_EQ (bitsOf (out.last), bitsOf (in.c[w - 1]));

    // Bit j stands for lane j. Among the first four lanes only 1.5 < 2.5 holds, which gives 1;
    // with eight lanes -inf < 4 in lane 5 adds 32, which gives 33.
    int lanes = 0;
    for (int j = 0; j < w; ++j)
        lanes |= (in.a[j] < in.b[j] ? 1 : 0) << j;
    EXPECT_EQ (out.lanesSet, lanes);
    EXPECT_EQ (out.anyLess, lanes != 0 ? 1 : 0);
    EXPECT_EQ (out.anyNever, 0);
    EXPECT_TRUE (out.inside);
    EXPECT_FALSE (out.insideWithNaN) << "a value that is not a number lies inside no range";
    EXPECT_FALSE (out.insideNarrow);

    ints ("set1i", out.set1i, [&] (int) { return ScalarOps::set1i (-7); });
    ints ("truncate", out.truncate, [&] (int j) { return ScalarOps::truncate (in.inRange[j]); });
    // Overflow of a signed int is undefined in C++, so the sum and the difference are formed as
    // unsigned, which wraps. In lane 3, 2147483647 minus -1 wraps to the smallest int.
    ints ("addi", out.addi, [&] (int j) { return (int) ((unsigned) in.ia[j] + (unsigned) in.ib[j]); });
    ints ("subi", out.subi, [&] (int j) { return (int) ((unsigned) in.ia[j] - (unsigned) in.ib[j]); });
    ints ("andi", out.andi, [&] (int j) { return ScalarOps::andi (in.ia[j], in.ib[j]); });
    ints ("ori", out.ori, [&] (int j) { return in.ia[j] | in.ib[j]; });
    ints ("lessThani", out.lessThani, [&] (int j) { return ScalarOps::lessThani (in.ia[j], in.ib[j]); });
    // A true lane is -1, all bits set, which is what lets the probe use an integer comparison as a
    // float mask.
    ints ("greaterThani", out.greaterThani, [&] (int j) { return in.ia[j] > in.ib[j] ? -1 : 0; });
    ints ("loadi", out.loadedi, [&] (int j) { return in.ia[j]; });
    ints ("iota", out.iota, [&] (int j) { return j; });
    ints ("broadcastFirst", out.broadcastFirst, [&] (int) { return in.ib[0]; });
    EXPECT_EQ (out.firstLane, in.ib[0]);
    // Lane 0 compares 0 with 3, so at least one lane is set at every width.
    EXPECT_TRUE (out.anyi);
    EXPECT_FALSE (out.anyiOfZero);
    // ia starts with 0 but has 1 in lane 1, so an operation that looked at the first lane alone
    // would fail here.
    EXPECT_FALSE (out.allZeroi);
    EXPECT_TRUE (out.allZeroiOfZero);

    // The indices swap sides: vector j, lane r must equal row r, element j.
    for (int r = 0; r < w; ++r)
        for (int j = 0; j < w; ++j)
            EXPECT_EQ (out.transposed[j][r], in.block[r * kProbeStride + j]) << "row " << r << ", element " << j;
    for (size_t i = 0; i < std::size (in.block); ++i)
    {
        // i / 19 is the row and i % 19 the column. With four lanes, float 22 is row 1, column 3
        // and must be stored; float 23 is column 4 and must still hold the probe's mark of -1.
        const bool inBlock = (int) (i % kProbeStride) < w && (int) (i / kProbeStride) < w;
        EXPECT_EQ (out.storedBack[i], inBlock ? in.block[i] : -1.0f) << "float " << i << " of the stored block";
    }
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < w; ++k)
            EXPECT_EQ (out.taps[t][k], in.block[k * kProbeStride + in.tapFirst[k] + t])
                << "tap " << t << ", line " << k;
}

// One row per instruction set. The width is stated here independently, so that a set reporting a
// wrong lane count fails instead of quietly checking fewer lanes.
struct OperationSet
{
    const char* name;
    void (*probe) (const OpInputs&, OpResults&) noexcept;
    bool (*supported)();
    int width;
};

// SSE2 needs no check at run time because it belongs to the x86-64 baseline.
const OperationSet operationSets[] = {
    {"sse2", probeSse2Operations, [] { return true; }, 4},
    {"avx2", probeAvx2Operations, [] { return korvalis::CascadeEngine::isAvx2Supported(); }, 8},
    {"avx512", probeAvx512Operations, [] { return korvalis::CascadeEngine::isAvx512Supported(); }, 16},
};

class KernelOperations : public ::testing::TestWithParam<OperationSet>
{
};

// The order matters: the support check comes before the probe, which would otherwise stop the
// program with an illegal instruction, and the width is asserted before the comparison, which uses
// it as its loop bound.
TEST_P (KernelOperations, MatchTheScalarOperationsLaneByLane)
{
    const auto& set = GetParam();
    if (!set.supported())
        GTEST_SKIP() << "this processor lacks " << set.name;

    const auto in = makeInputs();
    OpResults out;
    set.probe (in, out);
    ASSERT_EQ (out.width, set.width);
    expectScalarLanes (in, out);
}

// Uses the set's name as the test suffix, so a failure or a skip reads as sse2, avx2 or avx512
// instead of an index.
INSTANTIATE_TEST_SUITE_P (Sets, KernelOperations, ::testing::ValuesIn (operationSets),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
