#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/kernel/KernelOps.h"

#include <immintrin.h>

// As in the kernel: only what follows is built for AVX2, and it runs only
// where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")

#include "KernelOpsProbe.h"
#include "engine/kernel/Avx2Ops.h"

namespace rivulen::test
{
void probeAvx2Operations (const OpInputs& in, OpResults& out) noexcept
{
    probeOperations<korvalis::Avx2Operations> (in, out);
}
} // namespace rivulen::test

#pragma GCC pop_options
