/*
 * Condenses audio of any length into a bounded list of short frames, with a minimum and maximum
 * per channel and one peak across channels. add() can be called block after block, as a frame may
 * span blocks; when the list is full, neighbouring frames are merged and the frame length doubles.
 * findEchoes() then searches the peaks.
 */
#include "render/OutputSummary.h"

#include <cmath>

namespace korvalis::render
{
// A frame is half a millisecond: 24 samples at 48000 Hz. It is at least 1, because add() takes a
// remainder by it.
OutputSummary::OutputSummary (double rate, int numChannels)
    : sampleRate (rate)
    , frameLength (juce::jmax (1, (int) std::lround (rate * 0.0005)))
    , minima ((size_t) numChannels)
    , maxima ((size_t) numChannels)
{
}

void OutputSummary::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto numChannels = getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        // Merging is done only between frames, when each stored frame is complete.
        if (positionInFrame == 0)
        {
            if (peaks.size() == kMaxFrames)
                halveResolution();

            for (int channel = 0; channel < numChannels; ++channel)
            {
                // Starting from zero keeps minima at or below 0 and maxima at or above it.
                minima[(size_t) channel].push_back (0.0f);
                maxima[(size_t) channel].push_back (0.0f);
            }

            peaks.push_back (0.0f);
        }

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto sample = block.getSample (channel, i);
            auto& low = minima[(size_t) channel].back();
            auto& high = maxima[(size_t) channel].back();
            low = juce::jmin (low, sample);
            high = juce::jmax (high, sample);
            peaks.back() = juce::jmax (peaks.back(), std::abs (sample));
        }

        positionInFrame = (positionInFrame + 1) % frameLength;
    }

    numSamplesSeen += numSamples;
}

void OutputSummary::halveResolution()
{
    auto merge = [] (std::vector<float>& frames, auto combine)
    {
        // Reads stay at or ahead of writes, so merging in place works. An unpaired last frame
        // would be dropped.
        for (size_t i = 0; i < frames.size() / 2; ++i)
            frames[i] = combine (frames[2 * i], frames[2 * i + 1]);

        frames.resize (frames.size() / 2);
    };

    auto lower = [] (float a, float b) { return juce::jmin (a, b); };
    auto higher = [] (float a, float b) { return juce::jmax (a, b); };

    for (auto& channel : minima)
        merge (channel, lower);

    for (auto& channel : maxima)
        merge (channel, higher);

    merge (peaks, higher);
    frameLength *= 2;
}

std::vector<OutputSummary::Echo> OutputSummary::findEchoes (float floorDecibels, double separationSeconds) const
{
    std::vector<Echo> echoes;
    const auto floor = juce::Decibels::decibelsToGain (floorDecibels);
    // At 48000 Hz with 24-sample frames, 0.05 s is 100 frames.
    const auto reach = juce::jmax (1, (int) std::lround (separationSeconds * sampleRate / frameLength));
    const auto numFrames = getNumFrames();

    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto peak = peaks[(size_t) frame];

        if (peak < floor)
            continue;

        // The frame passes its own comparison as an equal that is not earlier. With a reach of 1,
        // peaks 0.2, 0.8, 0.8, 0.3 give one echo, at the first 0.8.
        bool isLoudest = true;

        for (int other = juce::jmax (0, frame - reach); other <= juce::jmin (numFrames - 1, frame + reach) && isLoudest;
             ++other)
        {
            const auto otherPeak = peaks[(size_t) other];
            // Ties go to the earliest frame.
            isLoudest = otherPeak < peak || (otherPeak == peak && other >= frame);
        }

        if (isLoudest)
            echoes.push_back ({(double) frame * frameLength / sampleRate, toDecibels (peak)});
    }

    return echoes;
}

float toDecibels (float gain)
{
    // Zero gain gives -200 instead of minus infinity.
    return juce::Decibels::gainToDecibels (gain, -200.0f);
}
} // namespace korvalis::render
