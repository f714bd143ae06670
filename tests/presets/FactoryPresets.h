#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace rivulen::test
{
// One factory preset: its file name without ".kp" and the real values of the
// parameters it changes from their defaults.
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

const std::vector<FactoryPreset>& factoryPresets();

// Writes the preset with the plug-in's own writer into the folder, from a
// fresh processor with the preset's values set. Returns whether it was written.
bool writeFactoryPreset (const FactoryPreset& preset, const juce::File& folder);
} // namespace rivulen::test
