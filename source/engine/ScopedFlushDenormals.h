#pragma once

#include <xmmintrin.h>

namespace korvalis
{
// Sets flush-to-zero and denormals-are-zero for the scope, as the audio thread
// must not slow down on decaying tails; restores the previous mode.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
        : previous (_mm_getcsr())
    {
        _mm_setcsr (previous | 0x8040u);
    }
    ~ScopedFlushDenormals() noexcept { _mm_setcsr (previous); }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    unsigned int previous;
};
} // namespace korvalis
