#include "engine/CascadeKernels.h"
#include "engine/DelayLine.h"

#include <immintrin.h>

// Only the code below is built for AVX2, and it is called only after the
// processor reported AVX2. FMA stays off: every product and sum is rounded on
// its own, as in the per-line code.
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")

namespace korvalis
{
namespace
{
    // The unnamed namespace keeps this type, and all built on it, local to this file, so the
    // linker cannot merge it with a same-named type of another instruction set.
    struct V
    {
        static constexpr int width = 8;
        using F = __m256;
        using I = __m256i;

        static F set1 (float x) noexcept { return _mm256_set1_ps (x); }
        static F zero() noexcept { return _mm256_setzero_ps(); }
        // The intrinsic lists the highest lane first, so lane 0 gets x and lane 1 gets -x.
        static F setAlternating (float x) noexcept { return _mm256_set_ps (-x, x, -x, x, -x, x, -x, x); }
        static F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
        static void store (float* p, F x) noexcept { _mm256_storeu_ps (p, x); }
        static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
        static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
        static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
        // Operand order matters here and in max: the second is returned when either is not a
        // number.
        static F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
        static F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
        // Looks only at the top bit of each mask lane.
        static F select (F mask, F ifTrue, F ifFalse) noexcept { return _mm256_blendv_ps (ifFalse, ifTrue, mask); }
        static F lessThan (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
        static F greaterThan (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
        // Unlike the two ordered comparisons above, true where either side is not a number.
        static F notEqual (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_NEQ_UQ); }
        static F orf (F a, F b) noexcept { return _mm256_or_ps (a, b); }
        static bool anyf (F a) noexcept { return _mm256_movemask_ps (a) != 0; }

        static I set1i (int x) noexcept { return _mm256_set1_epi32 (x); }
        // Rounds toward zero: 3.9 gives 3, -0.5 gives 0.
        static I truncate (F x) noexcept { return _mm256_cvttps_epi32 (x); }
        static F toFloat (I x) noexcept { return _mm256_cvtepi32_ps (x); }
        static I addi (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
        static I subi (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
        static I andi (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
        static I ori (I a, I b) noexcept { return _mm256_or_si256 (a, b); }
        static I lessThani (I a, I b) noexcept { return _mm256_cmpgt_epi32 (b, a); }
        static I greaterThani (I a, I b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
        static void storei (int* p, I x) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x); }
        // Meant for comparison masks: it tests the top bit of each byte, so a lane holding 1
        // counts as unset.
        static bool anyi (I x) noexcept { return _mm256_movemask_epi8 (x) != 0; }

        // The four adjacent taps of eight lines, turned into one vector per tap.
        static void loadTaps (float* const* lines, const int* first, F& y0, F& y1, F& y2, F& y3) noexcept
        {
            // Line k fills the low half and line k + 4 the high half, since the unpacks and
            // shuffles below work within each half. Four floats are read from first[k], which may
            // run past the ring's end into its guard samples.
            auto pair = [lines, first] (int k)
            {
                return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (lines[k] + first[k])),
                                             _mm_loadu_ps (lines[k + 4] + first[k + 4]), 1);
            };
            const F r0 = pair (0), r1 = pair (1), r2 = pair (2), r3 = pair (3);
            const F t0 = _mm256_unpacklo_ps (r0, r1);
            const F t1 = _mm256_unpackhi_ps (r0, r1);
            const F t2 = _mm256_unpacklo_ps (r2, r3);
            const F t3 = _mm256_unpackhi_ps (r2, r3);
            y0 = _mm256_shuffle_ps (t0, t2, 0x44);
            y1 = _mm256_shuffle_ps (t0, t2, 0xee);
            y2 = _mm256_shuffle_ps (t1, t3, 0x44);
            y3 = _mm256_shuffle_ps (t1, t3, 0xee);
        }
    };

#include "engine/CascadeKernelBody.h"
} // namespace

bool runCascadeKernelAvx2 (CascadeKernelBlock& block) noexcept
{
    return runKernel (block);
}

void spreadAndSumAvx2 (float* const (*lineOutput)[kNumLines], const float* stereoWidth, const float* lineSpread,
                       float* const* wet, int numChannels, int numSamples) noexcept
{
    spreadAndSum (lineOutput, stereoWidth, lineSpread, wet, numChannels, numSamples);
}
} // namespace korvalis

#pragma GCC pop_options
