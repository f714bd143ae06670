#include "engine/kernel/KernelOps.h"

#include "KernelOpsProbe.h"
#include "engine/kernel/Sse2Ops.h"

namespace rivulen::test
{
void probeSse2Operations (const OpInputs& in, OpResults& out) noexcept
{
    probeOperations<korvalis::Sse2Operations> (in, out);
}
} // namespace rivulen::test
