#pragma once

#include <cstdint>

namespace korvalis
{
// How a delay line reads: where its four taps lie for a delay in samples, and
// the Catmull-Rom curve through them. Written once for any lane type, so that
// the per-line code and every vector kernel round alike: Ops provides
// F (lanes of float), I (lanes of int) and set1, two (2 in every lane), set1i,
// add, sub, mul, min, max, lessThan, select, andf, truncate, toFloat, addi,
// subi, andi, lessThani, in the meaning of the SSE instructions of those names
// (min and max return their second operand when either is not a number).
// Always inlined, so that each kernel builds it for its own instruction set.
#define KORVALIS_TAPS_INLINE inline __attribute__ ((always_inline))

template <typename Ops>
struct DelayTaps
{
    using F = typename Ops::F;
    using I = typename Ops::I;

    // previous: index of the oldest of the four taps; fraction: position
    // between the second and the third. A delay that is not a number reads
    // the longest delay.
    KORVALIS_TAPS_INLINE static void locate (F delaySamples, F writePosition, F maxDelay, F lengthF, I length,
                                             I& previous, F& fraction) noexcept
    {
        locateClamped (clamp (delaySamples, maxDelay), writePosition, lengthF, length, previous, fraction);
    }

    // The delay that is read: 0 ... maxDelay.
    KORVALIS_TAPS_INLINE static F clamp (F delaySamples, F maxDelay) noexcept
    {
        return Ops::max (Ops::min (delaySamples, maxDelay), Ops::set1 (0.0f));
    }

    KORVALIS_TAPS_INLINE static void locateClamped (F d, F writePosition, F lengthF, I length, I& previous,
                                                    F& fraction) noexcept
    {
        I whole;
        readPosition (d, writePosition, lengthF, whole, fraction);
        previous = previousTap (whole, length);
    }

    // whole: the slot of the second tap; fraction: the position past it.
    KORVALIS_TAPS_INLINE static void readPosition (F d, F writePosition, F lengthF, I& whole, F& fraction) noexcept
    {
        splitPosition (wrapPosition (Ops::sub (writePosition, d), lengthF), whole, fraction);
    }

    // The read position before the ring's start (writePosition less the
    // delay: negative where the read wraps, never -0) moved into the ring.
    // Adding +0 where the read does not wrap leaves the position as it is, so
    // where no lane wraps this may be skipped.
    KORVALIS_TAPS_INLINE static F wrapPosition (F position, F lengthF) noexcept
    {
        return Ops::add (position, Ops::andf (Ops::lessThan (position, Ops::set1 (0.0f)), lengthF));
    }

    KORVALIS_TAPS_INLINE static void splitPosition (F position, I& whole, F& fraction) noexcept
    {
        whole = Ops::truncate (position);
        fraction = Ops::sub (position, Ops::toFloat (whole));
    }

    // The oldest tap: the slot before whole, wrapped.
    KORVALIS_TAPS_INLINE static I previousTap (I whole, I length) noexcept
    {
        const auto previous = Ops::subi (whole, Ops::set1i (1));
        return Ops::addi (previous, Ops::andi (Ops::lessThani (previous, Ops::set1i (0)), length));
    }

    KORVALIS_TAPS_INLINE static F interpolate (F y0, F y1, F y2, F y3, F frac) noexcept
    {
        const auto half = Ops::set1 (0.5f);
        const auto c1 = Ops::mul (Ops::sub (y2, y0), half);
        // y2 * 2 is exactly y2 + y2; as a product it leaves an adder free for
        // the sums, which outnumber the products.
        const auto c2 = Ops::add (Ops::sub (Ops::mul (y2, Ops::two()), Ops::mul (y3, half)),
                                  Ops::sub (y0, Ops::mul (y1, Ops::set1 (2.5f))));
        const auto c3 = Ops::add (Ops::mul (Ops::sub (y3, y0), half), Ops::mul (Ops::sub (y1, y2), Ops::set1 (1.5f)));
        return Ops::add (Ops::mul (Ops::add (Ops::mul (Ops::add (Ops::mul (c3, frac), c2), frac), c1), frac), y1);
    }
};

// One lane: the per-line code.
struct ScalarOps
{
    using F = float;
    using I = std::int32_t;

    static F set1 (float x) noexcept { return x; }
    static F two() noexcept { return 2.0f; }
    static I set1i (int x) noexcept { return x; }
    static F add (F a, F b) noexcept { return a + b; }
    static F sub (F a, F b) noexcept { return a - b; }
    static F mul (F a, F b) noexcept { return a * b; }
    static F min (F a, F b) noexcept { return a < b ? a : b; }
    static F max (F a, F b) noexcept { return a > b ? a : b; }
    static bool lessThan (F a, F b) noexcept { return a < b; }
    static F select (bool mask, F ifTrue, F ifFalse) noexcept { return mask ? ifTrue : ifFalse; }
    static F andf (bool mask, F x) noexcept { return mask ? x : 0.0f; }
    static I truncate (F x) noexcept { return (I) x; }
    static F toFloat (I x) noexcept { return (F) x; }
    static I addi (I a, I b) noexcept { return a + b; }
    static I subi (I a, I b) noexcept { return a - b; }
    static I andi (I a, I b) noexcept { return a & b; }
    static I lessThani (I a, I b) noexcept { return a < b ? -1 : 0; }
};

using ScalarTaps = DelayTaps<ScalarOps>;

#undef KORVALIS_TAPS_INLINE
} // namespace korvalis
