#pragma once

namespace korvalis
{
// Delay lines per channel, and the storage of every line in seconds.
constexpr int kNumLines = 32;
constexpr float kLineMaxSeconds = 1.0f;

// The C library's rand() results, 0 to 2^31 - 1, scaled to 0..1 and to 0..2
// by one single-precision multiplication each (2^-31 and 2^-30).
constexpr float kRandomToOne = 0x1p-31f;
constexpr float kRandomToTwo = 0x1p-30f;
static_assert (kRandomToOne == 4.656613e-10f && kRandomToTwo == 9.313226e-10f,
               "the per-line random tables keep the values they had in decimal");
} // namespace korvalis
