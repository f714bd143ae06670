// The kernel's helpers are always inlined: no AVX-512 value crosses a call.
// (To the end of this file, where the compiler reports it.)
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's AVX-512 intrinsics leave the unused lanes of a widened vector
// undefined on purpose, which its own check takes for a fault.
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "engine/kernel/KernelOps.h"

#include <immintrin.h>

// Only the code below is built for AVX-512, and it is called only after the
// processor reported AVX-512 F, DQ, BW and VL; what it includes is included
// above, so that no inline function shared with other files is built for
// AVX-512. FMA stays off: every product and sum is rounded on its own, as in
// the per-line code.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl,no-fma")

#include "engine/kernel/Avx512Ops.h"
#include "engine/kernel/CascadeKernel.h"

namespace korvalis
{
void runCascadeKernelAvx512 (CascadeKernelContext& context) noexcept
{
    CascadeKernel<Avx512Operations>::run (context);
}
} // namespace korvalis

#pragma GCC pop_options
