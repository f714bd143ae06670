#pragma once

#include "render/Options.h"
#include "render/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace korvalis::render
{
// Where the input comes from: a file JUCE can decode, or a synthesised buffer.
class Source
{
public:
    static std::unique_ptr<Source> fromFile (const juce::File& file, Failure& failure);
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

struct RenderSettings
{
    int outputChannels = 2;
    bool mixToMono = false;
    int blockSize = 512;
    TailMode tail = TailMode::none;
    double tailSeconds = 0.0;
};

struct RenderResult
{
    juce::int64 samplesWritten = 0;

    // The automatic tail reached its limit with the echoes still above the level.
    bool tailStoppedAtLimit = false;
    double tailLimitSeconds = 0.0;

    // Samples beyond full scale, which an integer output clips, and the peak.
    juce::int64 samplesBeyondFullScale = 0;
    float peak = 0.0f;
};

// The longest render the settings allow, in samples: the input and its tail.
juce::int64 longestRender (const Source& source, const RenderSettings& settings, double pluginTailSeconds);

// Set from a signal handler: the render stops at the next block.
extern std::atomic<bool> renderInterrupted;
extern std::atomic<int> interruptingSignal;

using ProgressCallback = std::function<void (double secondsDone, double secondsTotal, bool totalIsLimit)>;

// Runs the source through the plug-in into the writer. The plug-in's
// parameters must already be set; it is prepared here.
bool render (juce::AudioPluginInstance& plugin, Source& source, const RenderSettings& settings,
             juce::AudioFormatWriter& writer, OutputSummary* summary, const ProgressCallback& progress,
             RenderResult& result, Failure& failure);
} // namespace korvalis::render
