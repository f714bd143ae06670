#pragma once

#include "engine/EngineConstants.h"
#include "engine/SineOscillator.h"

#include <cstddef>
#include <cstdint>

namespace korvalis
{
// Where the lines of both channels are, set by the engine's prepare: their
// rings, write positions, feedback memories and filter states, and the
// per-line tables.
struct KernelLines
{
    float sampleRate = 0.0f; // the lines' rate
    float maxDelay = 0.0f;
    int length = 0; // of every line

    float* storage[2][kNumLines] = {};
    // The rings of a channel lie evenly apart: storage[c][k] + ringStride[c]
    // is storage[c][k + 1].
    std::ptrdiff_t ringStride[2] = {};
    int* writePosition[2] = {}; // shared by the rings of a channel
    float* feedbackMemory[2] = {};
    float* lowPassState[2] = {};
    float* highPassState[2] = {};

    const float* lineOffset = nullptr;
    const float* lineSpread = nullptr;
    bool lineSpreadWithinUnit = false;
};

// The per-sample buffers the kernel reads and writes, set by the engine's
// prepare; each holds the samples of the piece.
struct KernelBuffers
{
    const float* range = nullptr;
    const float* deviation = nullptr;
    // LFO output times depth, in seconds: the kernel steps the oscillator
    // itself, a sample at a time between the reads of a run, so that its
    // chain of dependent steps runs beside them.
    float* excursion = nullptr;
    SineOscillator* oscillator = nullptr;
    const float* frequency = nullptr;
    const float* depth = nullptr;
    const float* feedback = nullptr;
    const float* send[2] = {};
    const float* stereoWidth = nullptr;
    float* wet[2] = {}; // the wet sums, written for every sample
};

// One piece of a block: what the engine sets before each, and where the
// kernel has got to within it.
struct KernelPiece
{
    int numSamples = 0;
    int numChannels = 0; // 1 (left only) or 2
    bool damped = false;
    float lowPassCoefficient = 0.0f;
    float highPassCoefficient = 0.0f;

    int excursionReady = 0; // samples of the piece whose excursion is known
    // Whether the piece's runs may write past the cache (see RunWrites).
    bool streams = false;
};

// The stereo spread of every line for one width, kept from piece to piece so
// that short blocks need not find it again: which case of the spread applies
// and its two factors.
struct KernelSpreadTable
{
    bool valid = false; // false where the lines' spreads changed
    float width = 0.0f;
    unsigned char kind[kNumLines] = {};
    float factor[kNumLines][2] = {};
};

// The oscillator's first steps of the next piece, taken beside the last run
// of a piece on the guess that the next starts at the frequency this one
// ends at, so that the next piece's first run need not wait for their chain.
// Used only where the oscillator is still where they started and the
// frequency is that guessed.
struct KernelOscillatorGuess
{
    static constexpr int kMaxSteps = 16;
    bool valid = false; // false where the oscillator was prepared anew
    std::uint32_t frequencyBits = 0, fromXBits = 0, fromYBits = 0;
    SineOscillator after[kMaxSteps]; // after each step
};

// What the kernel keeps from piece to piece.
struct KernelCarry
{
    // Consecutive samples whose writes were all exactly zero; a channel whose
    // count reached the line length holds nothing but zeros.
    int silentRun[2] = {};
    KernelSpreadTable spread;
    KernelOscillatorGuess guess;
    // Set where ring writes went past the cache, as stores that other
    // threads may see only after a store fence: the engine fences them before
    // its block returns, since the next block may run on another thread.
    bool streamedWrites = false;
};

// How the kernel spent its samples, for the tests.
struct KernelCounters
{
    long long plainOrderSamples = 0;
    long long idleSamples = 0;
};

// Everything the fast cascade kernels read and write. The kernels run all
// lines of a sample at once: a line's read never depends on the sample it
// writes in the same call unless its four taps include the write slot, and
// for such samples they fall back to the per-line order.
struct CascadeKernelContext
{
    KernelLines lines;
    KernelBuffers buffers;
    KernelPiece piece;
    KernelCarry kept;
    KernelCounters counters;
};

// Each gives output identical to the per-line order, bit for bit.
void runCascadeKernelSse2 (CascadeKernelContext& context) noexcept;
void runCascadeKernelAvx2 (CascadeKernelContext& context) noexcept;
void runCascadeKernelAvx512 (CascadeKernelContext& context) noexcept;
} // namespace korvalis
