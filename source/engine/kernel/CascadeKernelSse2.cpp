/*
 * Instantiates the cascade kernel on SSE2, part of baseline x86-64, so no target region surrounds
 * it.
 */
#include "engine/kernel/KernelOps.h"

#include "engine/kernel/CascadeKernel.h"
#include "engine/kernel/Sse2Ops.h"

namespace korvalis
{
void runCascadeKernelSse2 (CascadeKernelContext& context) noexcept
{
    CascadeKernel<Sse2Operations>::run (context);
}
} // namespace korvalis
