/*
 * Gives the engine tests a repeatable input and checks the engine against a reference model bit
 * for bit. SideBySide draws a block from its Signal, hands the same samples to both, lets them
 * process in place and stops at the first sample that sameBits rejects. Engine, model and signal
 * carry their state from one block to the next, so calls to run, reset and prepare form one
 * continuous history, and repeating a run from its start takes a new object.
 */
#pragma once

#include "EngineInspector.h"
#include "ReferenceModel.h"
#include "ReferenceParameters.h"
#include "engine/CascadeEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rivulen::test
{
// NaNs count as equal whatever their payload; otherwise the bits decide, so 0.0 and -0.0 differ
// although == would call them equal.
inline bool sameBits (float a, float b)
{
    if (std::isnan (a) && std::isnan (b))
        return true;
    std::uint32_t x, y;
    std::memcpy (&x, &a, 4);
    std::memcpy (&y, &b, 4);
    return x == y;
}

// Deterministic test programme: noise, silence, a sine and clicks in turn,
// different on the two channels.
class Signal
{
public:
    explicit Signal (double sampleRate)
        : sr (sampleRate)
    {
    }

    // Silence from `from` seconds on for `seconds` seconds.
    void silence (double from, double seconds)
    {
        silentFrom = from;
        silentUntil = from + seconds;
    }

    float next (int channel)
    {
        const double t = (double) position[channel] / sr;
        // Advances inside the silent window too, while the noise seed below stands still there, so
        // the segments keep their place in time.
        ++position[channel];
        if (t >= silentFrom && t < silentUntil)
            return 0.0f;
        // Quarter-second segments repeat every 1.25 s: at t = 0.6 the index is 2, the sine; 1 and
        // 4 are silent.
        const int segment = (int) (t / 0.25) % 5;
        seed[channel] = seed[channel] * 1664525u + 1013904223u + (unsigned) channel;
        // The top 24 bits convert to float exactly and map to [-1, 1).
        const float noise = (float) (seed[channel] >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;

        switch (segment)
        {
            case 0:
                return 0.5f * noise;
            case 2:
                return 0.7f * (float) std::sin (2.0 * 3.141592653589793 * (440.0 + 110.0 * channel) * t);
            case 3:
                // The position has already moved on, so remainder 1 puts the clicks at samples 0,
                // 4801, 9602 and so on.
                return position[channel] % 4801 == 1 ? 1.0f - 0.5f * (float) channel : 0.0f;
            default:
                return 0.0f;
        }
    }

private:
    double sr;
    double silentFrom = 0.0, silentUntil = 0.0;
    long long position[2] = {};
    unsigned seed[2] = {12345u, 999u};
};

// Runs the engine and the reference model side by side on the same input and
// reports the first sample where they differ.
class SideBySide
{
public:
    SideBySide (korvalis::EngineKernel kernel, double sampleRate, int blockSize, int numInputs, int numOutputs,
                unsigned seed = 7)
        : sr (sampleRate)
        , block (blockSize)
        , inputs (numInputs)
        , outputs (numOutputs)
        , signal (sampleRate)
    {
        engine.setKernel (kernel);
        prepare (seed);
        const auto channels = (size_t) std::max (inputs, outputs);
        engineBuffer.assign (channels, std::vector<float> ((size_t) block));
        modelBuffer.assign (channels, std::vector<float> ((size_t) block));
    }

    void prepare (unsigned seed)
    {
        // Seeding before both prepares gives each the same std::rand sequence, so whatever they
        // draw from it matches.
        std::srand (seed);
        engine.prepare (sr, block);
        std::srand (seed);
        model.prepare (sr, block);
    }

    void reset()
    {
        engine.reset();
        model.reset();
    }

    // Renders one block; false (with a test failure) at the first difference.
    bool run (const reference::Parameters& p, int numSamples = -1)
    {
        const int n = numSamples < 0 ? block : numSamples;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < inputs; ++c)
                engineBuffer[(size_t) c][(size_t) i] = modelBuffer[(size_t) c][(size_t) i] = signal.next (c);
        // Channels without an input get a constant, so any difference in how engine and model
        // treat them shows in the comparison.
        for (int c = inputs; c < (int) engineBuffer.size(); ++c)
            for (int i = 0; i < n; ++i)
                engineBuffer[(size_t) c][(size_t) i] = modelBuffer[(size_t) c][(size_t) i] = 0.25f;

        float* e[2] = {engineBuffer[0].data(), engineBuffer.size() > 1 ? engineBuffer[1].data() : nullptr};
        float* m[2] = {modelBuffer[0].data(), modelBuffer.size() > 1 ? modelBuffer[1].data() : nullptr};
        engine.process (toEngine (p), e, inputs, outputs, n);
        model.process (p, m, inputs, outputs, n);

        for (int c = 0; c < (int) engineBuffer.size(); ++c)
            for (int i = 0; i < n; ++i)
                if (!sameBits (engineBuffer[(size_t) c][(size_t) i], modelBuffer[(size_t) c][(size_t) i]))
                {
                    ADD_FAILURE() << "channel " << c << ", sample " << (samplesDone + i) << ": engine "
                                  << engineBuffer[(size_t) c][(size_t) i] << ", model "
                                  << modelBuffer[(size_t) c][(size_t) i];
                    return false;
                }

        samplesDone += n;
        return true;
    }

    double sr;
    int block, inputs, outputs;
    Signal signal;
    korvalis::CascadeEngine engine;
    reference::Model model;
    std::vector<std::vector<float>> engineBuffer, modelBuffer;
    long long samplesDone = 0;
};
} // namespace rivulen::test
