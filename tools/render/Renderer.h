#pragma once

#include "render/AudioInput.h"
#include "render/OutputSummary.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace korvalis::render
{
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

// Where a render is, after each block.
struct RenderProgress
{
    double secondsDone = 0.0;
    double inputSeconds = 0.0;
    double tailLimitSeconds = 0.0; // the longest tail this render may have
    bool untilSilent = false;      // the tail ends when the echoes fade
    float blockPeak = 0.0f;        // of the block just rendered
};

using ProgressCallback = std::function<void (const RenderProgress&)>;

// Runs the source through the plug-in into the writer. The plug-in's
// parameters must already be set; it is prepared here.
bool render (juce::AudioPluginInstance& plugin, Source& source, const RenderSettings& settings,
             juce::AudioFormatWriter& writer, OutputSummary* summary, const ProgressCallback& progress,
             RenderResult& result, Failure& failure);
} // namespace korvalis::render
