#pragma once

namespace korvalis
{
// Moves a pair of line outputs (a left, b right) towards one side by the
// position p: -1 ... 1 blends, beyond that the pair lands wholly on one side,
// 0 keeps it as it is.
inline void spreadPair (float p, float a, float b, float& left, float& right) noexcept
{
    left = a;
    right = b;
    if (p > 1.0f)
    {
        left = 0.0f;
        right = a + b;
    }
    else if (p > 0.0f)
    {
        left = a * (1.0f - p);
        right = a * p + b;
    }
    else if (p < -1.0f)
    {
        left = a + b;
        right = 0.0f;
    }
    else if (p < 0.0f)
    {
        left = a - p * b;
        right = (p + 1.0f) * b;
    }
}
} // namespace korvalis
