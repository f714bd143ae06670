#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace korvalis::render
{
// The rendered output, reduced to one peak per short frame: enough to draw it
// and to find its echoes, whatever the length of the render.
class OutputSummary
{
public:
    OutputSummary (double sampleRate, int numChannels);

    void add (const juce::AudioBuffer<float>& block, int numSamples);

    double getSampleRate() const { return sampleRate; }
    int getFrameLength() const { return frameLength; }
    int getNumChannels() const { return (int) minima.size(); }
    int getNumFrames() const { return (int) peaks.size(); }
    double getLengthSeconds() const { return (double) numSamplesSeen / sampleRate; }

    float getMinimum (int channel, int frame) const { return minima[(size_t) channel][(size_t) frame]; }
    float getMaximum (int channel, int frame) const { return maxima[(size_t) channel][(size_t) frame]; }

    // Largest magnitude of any channel in the frame.
    float getPeak (int frame) const { return peaks[(size_t) frame]; }

    struct Echo
    {
        double seconds;
        float decibels;
    };

    // The local maxima of the peak envelope above the floor, each the loudest
    // point within the given distance on either side.
    std::vector<Echo> findEchoes (float floorDecibels, double separationSeconds) const;

private:
    // Long renders keep a coarser summary rather than an ever larger one.
    static constexpr size_t kMaxFrames = 1 << 19;

    void halveResolution();

    double sampleRate;
    int frameLength;
    juce::int64 numSamplesSeen = 0;
    int positionInFrame = 0;
    std::vector<std::vector<float>> minima, maxima;
    std::vector<float> peaks;
};

float toDecibels (float gain);
} // namespace korvalis::render
