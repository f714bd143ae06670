#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's AVX-512 intrinsics leave the unused lanes of a widened vector
// undefined on purpose, which its own check takes for a fault.
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "engine/kernel/KernelOps.h"

#include <immintrin.h>

// As in the kernel: only what follows is built for AVX-512, and it runs only
// where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl,no-fma")

#include "KernelOpsProbe.h"
#include "engine/kernel/Avx512Ops.h"

namespace rivulen::test
{
void probeAvx512Operations (const OpInputs& in, OpResults& out) noexcept
{
    probeOperations<korvalis::Avx512Operations> (in, out);
}
} // namespace rivulen::test

#pragma GCC pop_options
