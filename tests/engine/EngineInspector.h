#pragma once

#include "engine/CascadeEngine.h"
#include "engine/ScopedFlushDenormals.h"

#include <chrono>
#include <cstddef>

namespace korvalis
{
// What the tests and the profiling tools look at inside an engine.
struct CascadeEngineInspector
{
    static int writePosition (const CascadeEngine& e, int channel) { return e.cascade[channel].getWritePosition(); }
    static int lineLength (const CascadeEngine& e, int channel) { return e.cascade[channel].getLength(); }
    static int workBufferLength (const CascadeEngine& e) { return e.maxBlockSize; }
    static size_t workBufferFloats (const CascadeEngine& e) { return e.workBufferFloats; }
    static const OnePoleBank& lowPass (const CascadeEngine& e, int channel) { return e.lowPass[channel]; }
    static const OnePoleBank& highPass (const CascadeEngine& e, int channel) { return e.highPass[channel]; }
    static const ParameterSmoother& smoother (const CascadeEngine& e, int index) { return e.smoothers[index]; }
    static float feedbackMemory (const CascadeEngine& e, int channel) { return e.feedbackMemory[channel]; }

    // How many channel-samples of the last blocks the vector kernels had to
    // run in the per-line order, and how many they skipped as idle.
    static long long plainOrderSamples (const CascadeEngine& e) { return e.kernelContext.counters.plainOrderSamples; }
    static long long idleSamples (const CascadeEngine& e) { return e.kernelContext.counters.idleSamples; }
    // How many blocks found their output not finite (an overflow in the
    // lines), played their dry signal alone and started the lines again from
    // silence.
    static long long recoveries (const CascadeEngine& e) { return e.recoveries; }

    enum Stage
    {
        captureStage,
        smoothStage,
        sendStage,
        linesStage,
        mixStage,
        numStages
    };

    // Renders one stereo block of at most the prepared size as process does,
    // adding each stage's time to seconds; for the benchmark. The lines stage
    // includes the oscillator, which the vector kernels step between their
    // reads.
    static void processTimed (CascadeEngine& e, const EngineParameters& p, float* const* channels, int n,
                              double (&seconds)[numStages])
    {
        using Clock = std::chrono::steady_clock;
        ScopedFlushDenormals flushDenormals;
        const auto controls = e.convertParameters (e.keepFinite (p));
        auto last = Clock::now();
        auto lap = [&] (Stage s)
        {
            const auto now = Clock::now();
            seconds[s] += std::chrono::duration<double> (now - last).count();
            last = now;
        };

        e.captureInput (channels, 2, true, n);
        lap (captureStage);
        e.smoothControls (controls, n);
        lap (smoothStage);
        e.formSend (true, n);
        lap (sendStage);
        e.setDampingCoefficients (controls.damping);
        if (e.usesVectorKernel())
            e.runVectorKernel (true, n);
        else
            e.runPlainCascades (true, n);
        lap (linesStage);
        e.mixOutput (channels, true, n);
        lap (mixStage);
    }
};
} // namespace korvalis
