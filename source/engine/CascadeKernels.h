#pragma once

#include "engine/EngineConstants.h"
#include "engine/FloatBits.h"
#include "engine/SineOscillator.h"

#include <cstddef>

namespace korvalis
{
// The stereo spread of every line for one width, kept from piece to piece so
// that short blocks need not find it again: which case of the spread applies
// and its two factors, each in every lane of the widest kernel.
struct CascadeSpreadTable
{
    static constexpr int kMaxLanes = 8;
    bool valid = false; // false where the lines' spreads changed
    float width = 0.0f;
    unsigned char kind[kNumLines] = {};
    alignas (32) float factor[kNumLines][2][kMaxLanes] = {};
};

// The oscillator's first steps of the next piece, taken beside the last run
// of a piece on the guess that the next starts at the frequency this one
// ends at, so that the next piece's first run need not wait for their chain.
// Used only where the oscillator is still where they started and the
// frequency is that guessed.
struct CascadeOscillatorGuess
{
    static constexpr int kMaxSteps = 16;
    bool valid = false; // false where the oscillator was prepared anew
    std::uint32_t frequencyBits = 0, fromXBits = 0, fromYBits = 0;
    SineOscillator after[kMaxSteps]; // after each step
};

// Everything the fast cascade kernels read and write. The kernels run all
// lines of a sample at once: a line's read never depends on the sample it
// writes in the same call unless its four taps include the write slot, and
// for such samples they fall back to the per-line order.
struct CascadeKernelContext
{
    // Set by the engine's prepare: where the work buffers, rings and states are.
    float sampleRate = 0.0f; // the lines' rate
    float maxDelay = 0.0f;
    int length = 0; // of every line

    const float* range = nullptr;
    const float* deviation = nullptr;
    // LFO output times depth, in seconds: the kernels step the oscillator
    // themselves, a sample at a time between the reads of a run, so that its
    // chain of dependent steps runs beside them.
    float* excursion = nullptr;
    SineOscillator* oscillator = nullptr;
    const float* frequency = nullptr;
    const float* depth = nullptr;
    const float* feedback = nullptr;
    const float* send[2] = {};
    const float* lineOffset = nullptr;
    const float* stereoWidth = nullptr;
    const float* lineSpread = nullptr;
    bool lineSpreadWithinUnit = false;

    float* storage[2][kNumLines] = {};
    // The rings of a channel lie evenly apart: storage[c][k] + ringStride[c]
    // is storage[c][k + 1].
    std::ptrdiff_t ringStride[2] = {};
    int* writePosition[2] = {}; // shared by the rings of a channel
    float* feedbackMemory[2] = {};
    float* lowPassState[2] = {};
    float* highPassState[2] = {};
    float* wet[2] = {}; // the wet sums, written for every sample

    // Set for every piece of a block.
    int numSamples = 0;
    int excursionReady = 0; // samples of the piece whose excursion is known
    int numChannels = 0;    // 1 (left only) or 2
    bool damped = false;
    float lowPassCoefficient = 0.0f;
    float highPassCoefficient = 0.0f;

    // Kept from piece to piece: consecutive samples whose writes were all
    // exactly zero; a channel whose count reached the line length holds
    // nothing but zeros.
    int silentRun[2] = {};
    CascadeSpreadTable spread;
    CascadeOscillatorGuess guess;
    // Set where ring writes went past the cache, as stores that other
    // threads may see only after a store fence: the engine fences them before
    // its block returns, since the next block may run on another thread.
    bool streamedWrites = false;
    // Whether the piece's runs may write past the cache: the kernel's own,
    // set once per piece.
    bool pieceStreams = false;
    long long plainOrderSamples = 0;
    long long idleSamples = 0;
};

// Both give output identical to the per-line order, bit for bit.
void runCascadeKernelSse2 (CascadeKernelContext& context) noexcept;
void runCascadeKernelAvx2 (CascadeKernelContext& context) noexcept;
} // namespace korvalis
