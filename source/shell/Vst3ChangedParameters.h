#pragma once

// The VST 3 wrapper reports the parameters that changed since the last block
// to the host at the end of each block, by scanning a flag for every
// parameter. A flag for all of them, raised after any parameter's own, lets
// the many blocks in which nothing changed skip the scan. A change that
// races with a block is reported with the next, as before.

#include <atomic>

namespace korvalis
{
struct Vst3ChangedParameters
{
    // Whether any parameter may have changed; lowers the flag.
    static bool takeAny (std::atomic<bool>& anyChanged) noexcept
    {
        return anyChanged.load (std::memory_order_acquire) && anyChanged.exchange (false, std::memory_order_acq_rel);
    }
};
} // namespace korvalis
