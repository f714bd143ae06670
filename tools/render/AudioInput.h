#pragma once

#include "render/RenderTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace korvalis::render
{
// Where the input comes from: a file JUCE can decode, or a synthesised buffer.
class Source
{
public:
    // Messages name the file by its path, or by the name given.
    static std::unique_ptr<Source> fromFile (const juce::File& file, Failure& failure,
                                             const juce::String& shownName = {});

    // What standard input holds, kept in a temporary file while it is read:
    // audio formats need to seek, a pipe cannot.
    static std::unique_ptr<Source> fromStandardInput (Failure& failure);
    static std::unique_ptr<Source> fromBuffer (juce::AudioBuffer<float> buffer, double sampleRate);

    // Synthesised as it is read: memory stays the same whatever the length.
    static std::unique_ptr<Source> impulse (double seconds, double sampleRate);
    static std::unique_ptr<Source> pluckedPhrase (double seconds, double sampleRate);

    virtual ~Source() = default;

    virtual double getSampleRate() const = 0;
    virtual int getNumChannels() const = 0;
    virtual juce::int64 getLengthInSamples() const = 0;

    // Reads numSamples from start into the first channels of the destination.
    virtual void read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) = 0;

    // Something the user should know about the input, or nothing.
    juce::String warning;
};
} // namespace korvalis::render
