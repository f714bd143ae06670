// The kernel's helpers are always inlined: no AVX value crosses a call. (To
// the end of this file, where the compiler reports it.)
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/kernel/KernelOps.h"

#include <immintrin.h>

// Only the code below is built for AVX2, and it is called only after the
// processor reported AVX2; what it includes is included above, so that no
// inline function shared with other files is built for AVX2. FMA stays off:
// every product and sum is rounded on its own, as in the per-line code.
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")

#include "engine/kernel/Avx2Ops.h"
#include "engine/kernel/CascadeKernel.h"

namespace korvalis
{
void runCascadeKernelAvx2 (CascadeKernelContext& context) noexcept
{
    CascadeKernel<Avx2Operations>::run (context);
}
} // namespace korvalis

#pragma GCC pop_options
