#pragma once

#include <emmintrin.h>

namespace korvalis
{
// The kernel's operations on SSE2, the baseline of every x86-64 processor.
struct Sse2Operations
{
    static constexpr int width = 4;
    // Four vectors per run: a line's work per run is shared by twice the
    // samples of two, which pays for the run's constants kept on the stack.
    static constexpr int runSamples = 16;
    // Runs' ring writes through the cache: the stores past it would need
    // more of this kernel's few registers.
    static constexpr bool streamsRunWrites = false;
    using F = __m128;
    using I = __m128i;

    static F set1 (float x) noexcept { return _mm_set1_ps (x); }
    // A plain 2: the compiler keeps the sum y2 + y2 here, which holds no 2
    // in one of the few registers.
    static F two() noexcept { return _mm_set1_ps (2.0f); }
    static F zero() noexcept { return _mm_setzero_ps(); }
    static F setAlternating (float x) noexcept { return _mm_set_ps (-x, x, -x, x); }
    static F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, F x) noexcept { _mm_storeu_ps (p, x); }
    // p aligned to the vector; ordered against other threads only by a
    // store fence (see KernelCarry::streamedWrites).
    static void storeNonTemporal (float* p, F x) noexcept { _mm_stream_ps (p, x); }
    static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
    static F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
    // Without blendps: the bits of ifFalse, flipped where they differ from
    // ifTrue's in the lanes set (one instruction less than and, andnot, or).
    static F select (F mask, F ifTrue, F ifFalse) noexcept
    {
        return _mm_xor_ps (ifFalse, _mm_and_ps (mask, _mm_xor_ps (ifTrue, ifFalse)));
    }
    static F andf (F mask, F x) noexcept { return _mm_and_ps (mask, x); }
    static F lessThan (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
    static F greaterThan (F a, F b) noexcept { return _mm_cmpgt_ps (a, b); }
    static F notEqual (F a, F b) noexcept { return _mm_cmpneq_ps (a, b); }
    static F orf (F a, F b) noexcept { return _mm_or_ps (a, b); }
    static bool anyf (F a) noexcept { return _mm_movemask_ps (a) != 0; }
    static int lanesSet (F a) noexcept { return _mm_movemask_ps (a); }
    static bool allInside (F x, F low, F high) noexcept
    {
        return _mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (x, low), _mm_cmple_ps (x, high))) == 0xf;
    }

    static I set1i (int x) noexcept { return _mm_set1_epi32 (x); }
    static I truncate (F x) noexcept { return _mm_cvttps_epi32 (x); }
    static F toFloat (I x) noexcept { return _mm_cvtepi32_ps (x); }
    static I addi (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    static I subi (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    static I andi (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    static I ori (I a, I b) noexcept { return _mm_or_si128 (a, b); }
    static I lessThani (I a, I b) noexcept { return _mm_cmplt_epi32 (a, b); }
    static I greaterThani (I a, I b) noexcept { return _mm_cmpgt_epi32 (a, b); }
    static I loadi (const int* p) noexcept { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); }
    static void storei (int* p, I x) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x); }
    static bool anyi (I x) noexcept { return _mm_movemask_epi8 (x) != 0; }
    static I iota() noexcept { return _mm_set_epi32 (3, 2, 1, 0); }
    static int firstLane (I x) noexcept { return _mm_cvtsi128_si32 (x); }
    static I broadcastFirst (I x) noexcept { return _mm_shuffle_epi32 (x, 0); }
    // Without ptest: the two halves or-ed together, tested as one integer.
    static bool allZeroi (I x) noexcept
    {
        return _mm_cvtsi128_si64 (_mm_or_si128 (x, _mm_shuffle_epi32 (x, _MM_SHUFFLE (1, 0, 3, 2)))) == 0;
    }
    static F castToFloat (I x) noexcept { return _mm_castsi128_ps (x); }

    // Lane k of the result: lane k - 1 of current, lane 0: the last lane of previous.
    static F shiftUp (F previous, F current) noexcept
    {
        // The last of previous and the first of current side by side, then
        // the rest of current after them: two shuffles.
        const F ends = _mm_shuffle_ps (previous, current, _MM_SHUFFLE (0, 0, 3, 3));
        return _mm_shuffle_ps (ends, current, _MM_SHUFFLE (2, 1, 2, 0));
    }
    static F replaceFirst (F x, float first) noexcept { return _mm_move_ss (x, _mm_set_ss (first)); }
    static float last (F x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 3, 3))); }
    // The 4 x 4 block whose rows lie stride floats apart, transposed: r[j]
    // holds element j of every row.
    static void loadTransposed (const float* p, int stride, F (&r)[4]) noexcept
    {
        for (int q = 0; q < 4; ++q)
            r[q] = _mm_loadu_ps (p + q * stride);
        _MM_TRANSPOSE4_PS (r[0], r[1], r[2], r[3]);
    }

    // The inverse: element j of every row from r[j], stored as the rows.
    static void storeTransposed (float* p, int stride, const F (&r)[4]) noexcept
    {
        F a = r[0], b = r[1], c = r[2], d = r[3];
        _MM_TRANSPOSE4_PS (a, b, c, d);
        _mm_storeu_ps (p, a);
        _mm_storeu_ps (p + stride, b);
        _mm_storeu_ps (p + 2 * stride, c);
        _mm_storeu_ps (p + 3 * stride, d);
    }

    // The four adjacent taps of four lines, turned into one vector per tap.
    static void loadTaps (const float* const* lines, const int* first, F& y0, F& y1, F& y2, F& y3) noexcept
    {
        F a = _mm_loadu_ps (lines[0] + first[0]);
        F b = _mm_loadu_ps (lines[1] + first[1]);
        F c = _mm_loadu_ps (lines[2] + first[2]);
        F d = _mm_loadu_ps (lines[3] + first[3]);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        y0 = a;
        y1 = b;
        y2 = c;
        y3 = d;
    }
};
} // namespace korvalis
