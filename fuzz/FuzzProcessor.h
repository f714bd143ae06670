#pragma once

// The smallest processor that owns what the host state and the preset loader
// touch: the plug-in's own ten parameters and the preset manager. No engine,
// no editor.

#include "parameters/ParameterSet.h"
#include "presets/PresetManager.h"

#include <cmath>

namespace rivulen::fuzz
{
class FuzzProcessor : public juce::AudioProcessor
{
public:
    FuzzProcessor()
        : valueTreeState (*this, nullptr), presetManager (valueTreeState)
    {
        korvalis::addParameters (valueTreeState);
    }

    // Aborts unless every parameter holds a finite value inside its range.
    void checkParameters()
    {
        for (const auto& row : korvalis::kParameterRows)
        {
            const auto& id = row.identifier;
            const auto value = valueTreeState.getRawParameterValue (id)->load();
            const auto range = valueTreeState.getParameterRange (id);

            // Every comparison with NaN is false, so the range tests alone would let it through.
            if (! std::isfinite (value) || value < range.start || value > range.end)
                __builtin_trap();

            if (! std::isfinite (valueTreeState.getParameter (id)->getValue()))
                __builtin_trap();
        }
    }

    const juce::String getName() const override { return "Fuzz"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Must stay declared before presetManager, which is constructed from it and has to be
    // destroyed first.
    juce::AudioProcessorValueTreeState valueTreeState;
    korvalis::PresetManager presetManager;
};
} // namespace rivulen::fuzz
