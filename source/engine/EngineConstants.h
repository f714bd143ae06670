#pragma once

namespace korvalis
{
// Delay lines per channel, and the storage of every line in seconds.
constexpr int kNumLines = 32;
constexpr float kLineMaxSeconds = 1.0f;
} // namespace korvalis
