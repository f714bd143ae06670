#pragma once

// Only inside a region built for AVX-512 F, DQ, BW and VL without FMA (see
// KernelOps.h): every product and sum is rounded on its own, as in the
// per-line code.

#include <immintrin.h>

namespace korvalis
{
// The kernel's operations on AVX-512: one vector holds every sample of a run,
// or half the lines of a sample. Masks are vectors of all-ones lanes, as on
// SSE, so that the stages can and, or and select with them alike.
struct Avx512Operations
{
    static constexpr int width = 16;
    // One vector per run: a run still fills one cache line of each ring.
    static constexpr int runSamples = 16;
    // Runs' ring writes past the cache: a ring is read again only many runs
    // later, and with many instances the cache holds none of it by then.
    static constexpr bool streamsRunWrites = true;
    using F = __m512;
    using I = __m512i;

    static __mmask16 maskOf (F x) noexcept { return _mm512_movepi32_mask (_mm512_castps_si512 (x)); }
    static F fromMask (__mmask16 m) noexcept { return _mm512_castsi512_ps (_mm512_movm_epi32 (m)); }
    static I fromMaski (__mmask16 m) noexcept { return _mm512_movm_epi32 (m); }

    static F set1 (float x) noexcept { return _mm512_set1_ps (x); }
    // 2 where the compiler does not see it, so that a product by 2 stays one
    // (it would turn it into a sum).
    static F two() noexcept
    {
        F x = _mm512_set1_ps (2.0f);
        __asm__("" : "+v"(x));
        return x;
    }
    static F zero() noexcept { return _mm512_setzero_ps(); }
    static F setAlternating (float x) noexcept
    {
        return _mm512_mask_blend_ps ((__mmask16) 0xaaaa, _mm512_set1_ps (x), _mm512_set1_ps (-x));
    }
    static F load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    static void store (float* p, F x) noexcept { _mm512_storeu_ps (p, x); }
    // p aligned to the vector; ordered against other threads only by a
    // store fence (see KernelCarry::streamedWrites).
    static void storeNonTemporal (float* p, F x) noexcept { _mm512_stream_ps (p, x); }
    static F add (F a, F b) noexcept { return _mm512_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm512_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm512_mul_ps (a, b); }
    static F min (F a, F b) noexcept { return _mm512_min_ps (a, b); }
    static F max (F a, F b) noexcept { return _mm512_max_ps (a, b); }
    static F select (F mask, F ifTrue, F ifFalse) noexcept
    {
        return _mm512_mask_blend_ps (maskOf (mask), ifFalse, ifTrue);
    }
    static F andf (F mask, F x) noexcept { return _mm512_and_ps (mask, x); }
    static F lessThan (F a, F b) noexcept { return fromMask (_mm512_cmp_ps_mask (a, b, _CMP_LT_OQ)); }
    static F greaterThan (F a, F b) noexcept { return fromMask (_mm512_cmp_ps_mask (a, b, _CMP_GT_OQ)); }
    static F notEqual (F a, F b) noexcept { return fromMask (_mm512_cmp_ps_mask (a, b, _CMP_NEQ_UQ)); }
    static F orf (F a, F b) noexcept { return _mm512_or_ps (a, b); }
    static bool anyf (F a) noexcept { return maskOf (a) != 0; }
    static int lanesSet (F a) noexcept { return (int) maskOf (a); }
    static bool allInside (F x, F low, F high) noexcept
    {
        return _mm512_mask_cmp_ps_mask (_mm512_cmp_ps_mask (x, low, _CMP_GE_OQ), x, high, _CMP_LE_OQ) == 0xffff;
    }

    static I set1i (int x) noexcept { return _mm512_set1_epi32 (x); }
    static I truncate (F x) noexcept { return _mm512_cvttps_epi32 (x); }
    static F toFloat (I x) noexcept { return _mm512_cvtepi32_ps (x); }
    static I addi (I a, I b) noexcept { return _mm512_add_epi32 (a, b); }
    static I subi (I a, I b) noexcept { return _mm512_sub_epi32 (a, b); }
    static I andi (I a, I b) noexcept { return _mm512_and_si512 (a, b); }
    static I ori (I a, I b) noexcept { return _mm512_or_si512 (a, b); }
    static I lessThani (I a, I b) noexcept { return fromMaski (_mm512_cmplt_epi32_mask (a, b)); }
    static I greaterThani (I a, I b) noexcept { return fromMaski (_mm512_cmpgt_epi32_mask (a, b)); }
    static I loadi (const int* p) noexcept { return _mm512_loadu_si512 (p); }
    static void storei (int* p, I x) noexcept { _mm512_storeu_si512 (p, x); }
    // Any byte's top bit, as SSE's byte mask tells it.
    static bool anyi (I x) noexcept { return _mm512_movepi8_mask (x) != 0; }
    static I iota() noexcept { return _mm512_set_epi32 (15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0); }
    static int firstLane (I x) noexcept { return _mm_cvtsi128_si32 (_mm512_castsi512_si128 (x)); }
    static I broadcastFirst (I x) noexcept { return _mm512_broadcastd_epi32 (_mm512_castsi512_si128 (x)); }
    static bool allZeroi (I x) noexcept { return _mm512_test_epi32_mask (x, x) == 0; }
    static F castToFloat (I x) noexcept { return _mm512_castsi512_ps (x); }

    // Lane k of the result: lane k - 1 of current, lane 0: the last lane of previous.
    static F shiftUp (F previous, F current) noexcept
    {
        return _mm512_castsi512_ps (
            _mm512_alignr_epi32 (_mm512_castps_si512 (current), _mm512_castps_si512 (previous), 15));
    }
    static F replaceFirst (F x, float first) noexcept
    {
        return _mm512_mask_mov_ps (x, (__mmask16) 1, _mm512_set1_ps (first));
    }
    static float last (F x) noexcept { return _mm_cvtss_f32 (_mm_permute_ps (_mm512_extractf32x4_ps (x, 3), 0xff)); }

    // r[j] := element j of every row r[0] ... r[15] (a 16 x 16 transposition).
    static void transpose (F (&r)[16]) noexcept
    {
        F t[16], u[16];
        for (int q = 0; q < 8; ++q)
        {
            t[2 * q] = _mm512_unpacklo_ps (r[2 * q], r[2 * q + 1]);
            t[2 * q + 1] = _mm512_unpackhi_ps (r[2 * q], r[2 * q + 1]);
        }
        // Block b of u[4 * q + m]: element 4 * b + m of rows 4 * q ... 4 * q + 3.
        for (int q = 0; q < 4; ++q)
        {
            u[4 * q] = _mm512_shuffle_ps (t[4 * q], t[4 * q + 2], 0x44);
            u[4 * q + 1] = _mm512_shuffle_ps (t[4 * q], t[4 * q + 2], 0xee);
            u[4 * q + 2] = _mm512_shuffle_ps (t[4 * q + 1], t[4 * q + 3], 0x44);
            u[4 * q + 3] = _mm512_shuffle_ps (t[4 * q + 1], t[4 * q + 3], 0xee);
        }
        for (int m = 0; m < 4; ++m)
        {
            const F low0 = _mm512_shuffle_f32x4 (u[m], u[4 + m], 0x44);
            const F high0 = _mm512_shuffle_f32x4 (u[m], u[4 + m], 0xee);
            const F low1 = _mm512_shuffle_f32x4 (u[8 + m], u[12 + m], 0x44);
            const F high1 = _mm512_shuffle_f32x4 (u[8 + m], u[12 + m], 0xee);
            r[m] = _mm512_shuffle_f32x4 (low0, low1, 0x88);
            r[4 + m] = _mm512_shuffle_f32x4 (low0, low1, 0xdd);
            r[8 + m] = _mm512_shuffle_f32x4 (high0, high1, 0x88);
            r[12 + m] = _mm512_shuffle_f32x4 (high0, high1, 0xdd);
        }
    }

    // The 16 x 16 block whose rows lie stride floats apart, transposed: r[j]
    // holds element j of every row.
    static void loadTransposed (const float* p, int stride, F (&r)[16]) noexcept
    {
        for (int q = 0; q < 16; ++q)
            r[q] = _mm512_loadu_ps (p + q * stride);
        transpose (r);
    }

    // The inverse: element j of every row from r[j], stored as the rows.
    static void storeTransposed (float* p, int stride, const F (&r)[16]) noexcept
    {
        F rows[16];
        for (int q = 0; q < 16; ++q)
            rows[q] = r[q];
        transpose (rows);
        for (int q = 0; q < 16; ++q)
            _mm512_storeu_ps (p + q * stride, rows[q]);
    }

    // The four adjacent taps of 16 lines, turned into one vector per tap.
    static void loadTaps (const float* const* lines, const int* first, F& y0, F& y1, F& y2, F& y3) noexcept
    {
        // Rows q, q + 4, q + 8 and q + 12 in the four blocks of r[q].
        F r[4];
        for (int q = 0; q < 4; ++q)
        {
            F x = _mm512_castps128_ps512 (_mm_loadu_ps (lines[q] + first[q]));
            x = _mm512_insertf32x4 (x, _mm_loadu_ps (lines[q + 4] + first[q + 4]), 1);
            x = _mm512_insertf32x4 (x, _mm_loadu_ps (lines[q + 8] + first[q + 8]), 2);
            r[q] = _mm512_insertf32x4 (x, _mm_loadu_ps (lines[q + 12] + first[q + 12]), 3);
        }
        const F t0 = _mm512_unpacklo_ps (r[0], r[1]);
        const F t1 = _mm512_unpackhi_ps (r[0], r[1]);
        const F t2 = _mm512_unpacklo_ps (r[2], r[3]);
        const F t3 = _mm512_unpackhi_ps (r[2], r[3]);
        y0 = _mm512_shuffle_ps (t0, t2, 0x44);
        y1 = _mm512_shuffle_ps (t0, t2, 0xee);
        y2 = _mm512_shuffle_ps (t1, t3, 0x44);
        y3 = _mm512_shuffle_ps (t1, t3, 0xee);
    }
};
} // namespace korvalis
