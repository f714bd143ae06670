#pragma once

#include <xmmintrin.h>

namespace korvalis
{
// Sets flush-to-zero and denormals-are-zero for the scope, as the audio thread
// must not slow down on decaying tails; restores the previous mode. Where the
// host's thread runs in that mode already, the control register (whose writes
// wait for the instructions before them) is only read.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
        : previous (_mm_getcsr())
    {
        if ((previous & kFlushBits) != kFlushBits)
            _mm_setcsr (previous | kFlushBits);
    }
    ~ScopedFlushDenormals() noexcept
    {
        if ((previous & kFlushBits) != kFlushBits)
            _mm_setcsr (previous);
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned int kFlushBits = 0x8040u;
    unsigned int previous;
};
} // namespace korvalis
