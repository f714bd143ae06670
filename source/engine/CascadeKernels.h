#pragma once

#include "engine/EngineConstants.h"

namespace korvalis
{
// Everything the fast cascade kernels read and write for one piece of a block.
// The kernels run all lines of a sample at once: a line's read never depends
// on the sample it writes in the same call unless its four taps include the
// write slot, and for such samples they fall back to the per-line order.
struct CascadeKernelBlock
{
    int numSamples = 0;
    int numChannels = 0; // 1 (left only) or 2
    bool damped = false;

    float sampleRate = 0.0f; // the lines' rate
    float maxDelay = 0.0f;
    int length = 0; // of every line

    const float* range = nullptr;
    const float* deviation = nullptr;
    const float* excursion = nullptr; // LFO output times depth, seconds
    const float* feedback = nullptr;
    const float* send[2] = {};
    const float* lineOffset = nullptr;

    float* storage[2][kNumLines] = {};
    int writePosition[2] = {};
    float* lineValue[2] = {};
    float* feedbackMemory[2] = {};
    float* lowPassState[2] = {};
    float* highPassState[2] = {};
    float lowPassCoefficient = 0.0f;
    float highPassCoefficient = 0.0f;

    // Consecutive samples whose writes were all exactly zero; a channel whose
    // count reached the line length holds nothing but zeros.
    int silentRun[2] = {};

    // Per channel, kNumLines outputs per sample, sample after sample.
    float* lineTile[2] = {};

    long long plainOrderSamples = 0;
    long long idleSamples = 0;
};

// Both give output identical to the per-line order, bit for bit. They return
// false when the whole piece was silent and wrote no line output.
bool runCascadeKernelSse2 (CascadeKernelBlock& block) noexcept;
bool runCascadeKernelAvx2 (CascadeKernelBlock& block) noexcept;

// Stereo spread and wet sums of the line tiles: wet[c][i] = the sum over k of
// line k's (spread) output at sample i.
void spreadAndSumSse2 (const float* const* lineTile, const float* stereoWidth, const float* lineSpread,
                       float* const* wet, int numChannels, int numSamples) noexcept;
void spreadAndSumAvx2 (const float* const* lineTile, const float* stereoWidth, const float* lineSpread,
                       float* const* wet, int numChannels, int numSamples) noexcept;
} // namespace korvalis
