#pragma once

// A deliberately plain model of the signal engine, written rule by rule and
// sharing no code with the plug-in. It is the oracle the engine is compared
// with, bit for bit, and the baseline of the benchmarks.

#include <vector>

namespace rivulen::test::reference
{
struct Parameters
{
    float range = 60.0f;
    float deviation = 150.0f;
    float feedback = 50.0f;
    float damping = 0.0f;
    float stereo = 50.0f;
    float frequency = 0.5f;
    float depth = 0.0f;
    float input = 100.0f;
    float send = 100.0f;
    float returnLevel = 25.0f;
};

class Model
{
public:
    Model();

    void prepare (double sampleRate, int maximumBlockSize);
    void reset();

    // channels: max (inputs, outputs) pointers; numSamples must not exceed
    // the prepared maximum.
    void process (const Parameters& parameters, float* const* channels, int numInputs, int numOutputs, int numSamples);

    static constexpr int numLines = 32;

    struct Smoother
    {
        float coefficient = 0.0f;
        float current = 0.0f;
        int state = -1;
    };

    struct Line
    {
        float sampleRate = 0.0f;
        std::vector<float> storage; // empty: never prepared
        float maxSeconds = 1.0f;
        float maxDelay = 0.0f;
        int writePosition = 0;
        int length = 0;
    };

    struct Bank
    {
        float w = 0.0f;
        float coefficient = 0.0f;
        float state[numLines] = {};
    };

    Smoother smoothers[9];
    float oscX = 0.0f, oscY = 0.75f, oscHalfStep = 0.0f;
    float lineOffset[numLines] = {};
    float lineSpread[numLines] = {};
    Line lines[2][numLines];
    Bank lowPass[2], highPass[2];
    float lineValue[2][numLines] = {};
    float feedbackMemory[2] = {};

private:
    std::vector<float> dry[2], smoothedControl[9], sendBuffer[2], lfo, lineTime[numLines], linePan[numLines],
        lineOutput[2][numLines], wet[2], out[2];
};
} // namespace rivulen::test::reference
