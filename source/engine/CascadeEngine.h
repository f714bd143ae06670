#pragma once

#include "engine/DelayLineBank.h"
#include "engine/EngineConstants.h"
#include "engine/OnePoleBank.h"
#include "engine/ParameterSmoother.h"
#include "engine/SineOscillator.h"
#include "engine/kernel/KernelContext.h"
#include "parameters/ParameterTable.h"

#include <cstddef>
#include <memory>

namespace korvalis
{
// Which implementation runs the line cascades. All of them give the same
// output, bit for bit; automatic picks the fastest the processor supports.
enum class EngineKernel
{
    automatic,
    plain,
    sse2,
    avx2,
    avx512
};

// The signal engine: 2 × 32 modulated delay lines in feedback cascades, with
// damping, stereo spread and the dry/wet mix.
class CascadeEngine
{
public:
    // Longer host blocks are processed in pieces of this size.
    static constexpr int kLargestBlock = 16384;

    CascadeEngine();
    ~CascadeEngine();

    // Acquires all memory and sets the sample-rate dependent values. Not
    // real-time safe. Draws the per-line random tables from the C library's
    // rand(). False, with all memory released, when the rate is not a positive
    // number or the memory cannot be had: the engine then outputs silence
    // until a prepare succeeds.
    bool prepare (double sampleRate, int maximumBlockSize) noexcept;

    // Silences the engine without releasing or resizing anything.
    void reset() noexcept;

    // Renders one block in place. channels holds max (inputs, outputs)
    // channel pointers; inputs come first. Real-time safe.
    void process (const EngineParameters& parameters, float* const* channels, int numInputChannels,
                  int numOutputChannels, int numSamples) noexcept;

    // Message thread only, outside processing.
    void setKernel (EngineKernel requested) noexcept;
    EngineKernel getKernel() const noexcept { return kernel; }
    // What runs: automatic resolved, a kernel the processor lacks replaced by
    // the widest below it that it has.
    EngineKernel getActiveKernel() const noexcept { return activeKernel; }
    static bool isAvx2Supported() noexcept;
    // AVX-512 F, DQ, BW and VL, all that its kernel uses.
    static bool isAvx512Supported() noexcept;

    bool isPrepared() const noexcept { return workBuffers != nullptr; }

    enum SmootherIndex
    {
        smoothRange,
        smoothDeviation,
        smoothFeedback,
        smoothStereo,
        smoothFrequency,
        smoothDepth,
        smoothInput,
        smoothSend,
        smoothReturn,
        numSmoothers
    };

    // Dry and send per channel, the smoothed controls, the LFO, time and pan
    // per line, every line's output per channel, wet and output per channel.
    static constexpr int kNumWorkBuffers = 2 + 2 + numSmoothers + 1 + kNumLines + kNumLines + 2 * kNumLines + 2 + 2;

private:
    friend struct CascadeEngineInspector; // the tests' view of the inside

    struct Controls
    {
        float value[numSmoothers];
        float damping;
    };

    EngineParameters keepFinite (const EngineParameters& p) noexcept;
    static Controls convertParameters (const EngineParameters& p) noexcept;

    void processPiece (const Controls& controls, float* const* channels, int numInputChannels, bool stereo,
                       int numSamples) noexcept;

    void captureInput (float* const* channels, int numInputChannels, bool stereo, int n) noexcept;
    void smoothControls (const Controls& controls, int n) noexcept;
    void formSend (bool stereo, int n) noexcept;
    void stepOscillator (int n) noexcept;
    void setDampingCoefficients (float damping) noexcept;
    bool usesVectorKernel() const noexcept;
    void runVectorKernel (bool stereo, int n) noexcept;
    void runPlainCascades (bool stereo, int n) noexcept;
    void spreadLines (int n) noexcept;
    void runCascade (int channel, int n) noexcept;
    void spreadStereo (int n) noexcept;
    void sumWet (bool stereo, int n) noexcept;
    void mixOutput (float* const* channels, bool stereo, int n) noexcept;
    void dropWet (bool stereo, int n) noexcept;
    void clearCascades() noexcept;
    void markLinesUnknown() noexcept;

    void connectKernel() noexcept;
    void assignWorkBuffers (int stride) noexcept;
    void drawRandomTables() noexcept;
    void release() noexcept;

    ParameterSmoother smoothers[numSmoothers];
    SineOscillator oscillator;
    float lineOffset[kNumLines] = {};
    float lineSpread[kNumLines] = {};
    DelayLineBank cascade[2];
    OnePoleBank lowPass[2];
    OnePoleBank highPass[2];
    float lineValue[2][kNumLines] = {};
    float feedbackMemory[2] = {};
    float dampingAmount = 0.0f;
    float sampleRate = 0.0f;

    std::unique_ptr<float[]> workBuffers;
    size_t workBufferFloats = 0;
    int maxBlockSize = 0;

    float* dryBuffer[2] = {};
    float* smoothed[numSmoothers] = {};
    float* sendBuffer[2] = {};
    float* lfoBuffer = nullptr;
    float* lineTime[kNumLines] = {};
    float* linePan[kNumLines] = {};
    float* lineOutput[2][kNumLines] = {};
    float* wetBuffer[2] = {};
    float* outBuffer[2] = {};

    EngineKernel kernel = EngineKernel::automatic;
    EngineKernel activeKernel = EngineKernel::plain;
    // Where the vector kernels find everything; also keeps, per channel, how
    // many consecutive samples every line wrote exactly zero (the line length
    // means: all storage is zero).
    CascadeKernelContext kernelContext;
    long long recoveries = 0;
    EngineParameters lastParameters;

    // What a block repeats of the block before need not be worked out again:
    // the controls of the same parameters, the filter coefficients of the
    // same damping, and a control buffer that already holds the value its
    // smoother rests at.
    EngineParameters convertedParameters;
    Controls converted{};
    bool conversionKnown = false;
    float coefficientsDamping = 0.0f;
    bool coefficientsKnown = false;
    float restingValue[numSmoothers] = {};
    int restingLength[numSmoothers] = {};
    // The longest block for which every control buffer already holds its
    // resting value, while the targets stay those of the last block.
    int allRestingLength = 0;
};
} // namespace korvalis
