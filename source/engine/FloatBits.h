#pragma once

#include <cstdint>
#include <cstring>

namespace korvalis
{
// The bits of a float: what tells apart values that == does not (-0 and +0,
// one NaN from another) and shows the exponent.
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}
} // namespace korvalis
