/*
 * Binds the engine's buffers, delay rings and filter states to one shared kernel context, then
 * hands each piece of samples to the kernel chosen for this CPU. connectKernel sets what stays
 * fixed between pieces, so it must run before runVectorKernel, which adds only the per-piece
 * values. setKernel decides which branch runVectorKernel takes.
 */
#include "engine/CascadeEngine.h"

namespace korvalis
{
void CascadeEngine::connectKernel() noexcept
{
    auto& k = kernelContext;
    k.lines.sampleRate = sampleRate;
    k.lines.maxDelay = cascade[0].getMaxDelay();
    k.lines.length = cascade[0].getLength();
    k.buffers.range = smoothed[smoothRange];
    k.buffers.deviation = smoothed[smoothDeviation];
    k.buffers.excursion = lfoBuffer;
    k.buffers.oscillator = &oscillator;
    k.buffers.frequency = smoothed[smoothFrequency];
    k.buffers.depth = smoothed[smoothDepth];
    k.buffers.feedback = smoothed[smoothFeedback];
    k.lines.lineOffset = lineOffset;
    k.buffers.stereoWidth = smoothed[smoothStereo];
    k.lines.lineSpread = lineSpread;
    k.lines.lineSpreadWithinUnit = true;
    // The spread table is refilled only when the stereo width changes, so new line spreads at an
    // unchanged width would otherwise keep using old factors.
    k.kept.spread.valid = false;
    k.kept.guess.valid = false;
    // One spread outside -1 to 1, say 1.2, clears the flag for all lines and rules out the shorter
    // stereo formulas.
    for (auto spread : lineSpread)
        k.lines.lineSpreadWithinUnit = k.lines.lineSpreadWithinUnit && spread >= -1.0f && spread <= 1.0f;

    for (int c = 0; c < 2; ++c)
    {
        k.buffers.send[c] = sendBuffer[c];
        for (int line = 0; line < kNumLines; ++line)
            k.lines.storage[c][line] = cascade[c].getRings()[line];
        k.lines.ringStride[c] = cascade[c].getRingSpacing();
        k.lines.writePosition[c] = &cascade[c].position();
        k.lines.feedbackMemory[c] = &feedbackMemory[c];
        k.lines.lowPassState[c] = lowPass[c].getStates();
        k.lines.highPassState[c] = highPass[c].getStates();
        k.buffers.wet[c] = wetBuffer[c];
    }
}

// The vector kernels step through runs of 16 samples and rely on rings far
// longer than that.
bool CascadeEngine::usesVectorKernel() const noexcept
{
    return activeKernel != EngineKernel::plain && cascade[0].getLength() >= 64;
}

// The line times, cascades, spread and wet sums, all lines of a sample at once.
void CascadeEngine::runVectorKernel (bool stereo, int n) noexcept
{
    auto& k = kernelContext;
    k.piece.numSamples = n;
    // Excursions left from the previous piece would otherwise pass as this one's.
    k.piece.excursionReady = 0;
    k.piece.numChannels = stereo ? 2 : 1;
    k.piece.damped = dampingAmount != 0.0f;
    // Channel 0's coefficients serve both channels.
    k.piece.lowPassCoefficient = lowPass[0].getCoefficient();
    k.piece.highPassCoefficient = highPass[0].getCoefficient();

    if (activeKernel == EngineKernel::avx512)
        runCascadeKernelAvx512 (k);
    else if (activeKernel == EngineKernel::avx2)
        runCascadeKernelAvx2 (k);
    else
        runCascadeKernelSse2 (k);
}

void CascadeEngine::setKernel (EngineKernel requested) noexcept
{
    kernel = requested;

    activeKernel = requested;
    // The AVX2 check must come last: a request for AVX-512 on a CPU with neither set becomes avx2
    // here, then sse2 below. A request for plain passes through unchanged.
    if (requested == EngineKernel::automatic || (requested == EngineKernel::avx512 && !isAvx512Supported()))
        activeKernel = EngineKernel::avx2;
    if (requested == EngineKernel::automatic && isAvx512Supported())
        activeKernel = EngineKernel::avx512;
    if (activeKernel == EngineKernel::avx2 && !isAvx2Supported())
        activeKernel = EngineKernel::sse2;

    markLinesUnknown();
}

bool CascadeEngine::isAvx2Supported() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}

bool CascadeEngine::isAvx512Supported() noexcept
{
    __builtin_cpu_init();
    // All four subsets are required; a CPU with avx512f alone counts as unsupported.
    return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512dq") != 0 &&
           __builtin_cpu_supports ("avx512bw") != 0 && __builtin_cpu_supports ("avx512vl") != 0;
}
} // namespace korvalis
