#pragma once

// Only inside a region built for AVX2 without FMA (see KernelOps.h): every
// product and sum is rounded on its own, as in the per-line code.

#include <immintrin.h>

namespace korvalis
{
// The kernel's operations on AVX2.
struct Avx2Operations
{
    static constexpr int width = 8;
    // More vectors per run than this spill the registers.
    static constexpr int runSamples = 16;
    // Runs' ring writes past the cache: a ring is read again only many runs
    // later, and with many instances the cache holds none of it by then.
    static constexpr bool streamsRunWrites = true;
    using F = __m256;
    using I = __m256i;

    static F set1 (float x) noexcept { return _mm256_set1_ps (x); }
    // 2 where the compiler does not see it, so that a product by 2 stays
    // one (it would turn it into a sum).
    static F two() noexcept
    {
        F x = _mm256_set1_ps (2.0f);
        __asm__("" : "+x"(x));
        return x;
    }
    static F zero() noexcept { return _mm256_setzero_ps(); }
    static F setAlternating (float x) noexcept { return _mm256_set_ps (-x, x, -x, x, -x, x, -x, x); }
    static F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, F x) noexcept { _mm256_storeu_ps (p, x); }
    // p aligned to the vector; ordered against other threads only by a
    // store fence (see KernelCarry::streamedWrites).
    static void storeNonTemporal (float* p, F x) noexcept { _mm256_stream_ps (p, x); }
    static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    static F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    static F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
    static F select (F mask, F ifTrue, F ifFalse) noexcept { return _mm256_blendv_ps (ifFalse, ifTrue, mask); }
    static F andf (F mask, F x) noexcept { return _mm256_and_ps (mask, x); }
    static F lessThan (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static F greaterThan (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
    static F notEqual (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_NEQ_UQ); }
    static F orf (F a, F b) noexcept { return _mm256_or_ps (a, b); }
    static bool anyf (F a) noexcept { return _mm256_movemask_ps (a) != 0; }
    static int lanesSet (F a) noexcept { return _mm256_movemask_ps (a); }
    static bool allInside (F x, F low, F high) noexcept
    {
        const auto in = _mm256_and_ps (_mm256_cmp_ps (x, low, _CMP_GE_OQ), _mm256_cmp_ps (x, high, _CMP_LE_OQ));
        return _mm256_movemask_ps (in) == 0xff;
    }

    static I set1i (int x) noexcept { return _mm256_set1_epi32 (x); }
    static I truncate (F x) noexcept { return _mm256_cvttps_epi32 (x); }
    static F toFloat (I x) noexcept { return _mm256_cvtepi32_ps (x); }
    static I addi (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
    static I subi (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
    static I andi (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
    static I ori (I a, I b) noexcept { return _mm256_or_si256 (a, b); }
    static I lessThani (I a, I b) noexcept { return _mm256_cmpgt_epi32 (b, a); }
    static I greaterThani (I a, I b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
    static I loadi (const int* p) noexcept { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
    static void storei (int* p, I x) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x); }
    static bool anyi (I x) noexcept { return _mm256_movemask_epi8 (x) != 0; }
    static I iota() noexcept { return _mm256_set_epi32 (7, 6, 5, 4, 3, 2, 1, 0); }
    static int firstLane (I x) noexcept { return _mm_cvtsi128_si32 (_mm256_castsi256_si128 (x)); }
    static I broadcastFirst (I x) noexcept { return _mm256_broadcastd_epi32 (_mm256_castsi256_si128 (x)); }
    static bool allZeroi (I x) noexcept { return _mm256_testz_si256 (x, x) != 0; }
    static F castToFloat (I x) noexcept { return _mm256_castsi256_ps (x); }

    // Lane k of the result: lane k - 1 of current, lane 0: the last lane of previous.
    static F shiftUp (F previous, F current) noexcept
    {
        const auto rotate = _mm256_set_epi32 (6, 5, 4, 3, 2, 1, 0, 7);
        return _mm256_blend_ps (_mm256_permutevar8x32_ps (current, rotate), _mm256_permutevar8x32_ps (previous, rotate),
                                0x01);
    }
    static F replaceFirst (F x, float first) noexcept { return _mm256_blend_ps (x, _mm256_set1_ps (first), 0x01); }
    static float last (F x) noexcept { return _mm_cvtss_f32 (_mm_permute_ps (_mm256_extractf128_ps (x, 1), 0xff)); }
    // The 8 x 8 block whose rows lie stride floats apart, transposed: r[j]
    // holds element j of every row. Each vector is built from the halves of
    // two rows, so the transposition needs no shuffle across the halves.
    static void loadTransposed (const float* p, int stride, F (&r)[8]) noexcept
    {
        auto rows = [p, stride] (int q, int o)
        {
            return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p + q * stride + o)),
                                         _mm_loadu_ps (p + (q + 4) * stride + o), 1);
        };
        for (int h = 0; h < 2; ++h)
        {
            const F a = rows (0, 4 * h), b = rows (1, 4 * h), c = rows (2, 4 * h), d = rows (3, 4 * h);
            const F t0 = _mm256_unpacklo_ps (a, b), t1 = _mm256_unpackhi_ps (a, b);
            const F t2 = _mm256_unpacklo_ps (c, d), t3 = _mm256_unpackhi_ps (c, d);
            r[4 * h] = _mm256_shuffle_ps (t0, t2, 0x44);
            r[4 * h + 1] = _mm256_shuffle_ps (t0, t2, 0xee);
            r[4 * h + 2] = _mm256_shuffle_ps (t1, t3, 0x44);
            r[4 * h + 3] = _mm256_shuffle_ps (t1, t3, 0xee);
        }
    }

    // The inverse: element j of every row from r[j], stored as the rows.
    static void storeTransposed (float* p, int stride, const F (&r)[8]) noexcept
    {
        for (int h = 0; h < 2; ++h)
        {
            const F t0 = _mm256_unpacklo_ps (r[4 * h], r[4 * h + 1]), t1 = _mm256_unpackhi_ps (r[4 * h], r[4 * h + 1]);
            const F t2 = _mm256_unpacklo_ps (r[4 * h + 2], r[4 * h + 3]);
            const F t3 = _mm256_unpackhi_ps (r[4 * h + 2], r[4 * h + 3]);
            const F rows[4] = {_mm256_shuffle_ps (t0, t2, 0x44), _mm256_shuffle_ps (t0, t2, 0xee),
                               _mm256_shuffle_ps (t1, t3, 0x44), _mm256_shuffle_ps (t1, t3, 0xee)};
            for (int q = 0; q < 4; ++q)
            {
                _mm_storeu_ps (p + q * stride + 4 * h, _mm256_castps256_ps128 (rows[q]));
                _mm_storeu_ps (p + (q + 4) * stride + 4 * h, _mm256_extractf128_ps (rows[q], 1));
            }
        }
    }

    // The four adjacent taps of eight lines, turned into one vector per tap.
    static void loadTaps (const float* const* lines, const int* first, F& y0, F& y1, F& y2, F& y3) noexcept
    {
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
} // namespace korvalis
