#pragma once

#include "render/RenderTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvalis::render
{
// A parameter's range in its own unit, read from the plug-in's value text at
// both ends of its travel.
struct ParameterRange
{
    double minimum = 0.0;
    double maximum = 1.0;
    juce::String unit;
};

ParameterRange rangeOf (const juce::AudioProcessorParameter& parameter);

// The plug-in's own parameters (not the host's bypass).
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin);

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

// Checks that the file is a preset of this product and sets the plug-in's
// parameters from it. Changes nothing when the file is refused.
bool applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, Failure& failure);

// Sets one parameter from a value in its own unit ("120", "120 ms", "-25 %").
bool applySetting (juce::AudioPluginInstance& plugin, const ParameterSetting& setting, Failure& failure);

// "Range 5 to 200 ms, default 60 ms", one line per parameter.
juce::String describeParameters (juce::AudioPluginInstance& plugin);

// "Range 120 ms, Feedback 70.0 %, ...": the current values as the plug-in shows them.
juce::String currentSettings (juce::AudioPluginInstance& plugin);
} // namespace korvalis::render
