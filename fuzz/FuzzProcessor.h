#pragma once

// The smallest processor that owns what the host state and the preset loader
// touch: the ten parameters, built by the plug-in's own factory with the
// plug-in's ranges, and the preset manager. No engine, no editor.

#include "parameters/Identifiers.h"
#include "parameters/ParameterFactory.h"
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
        using korvalis::ParameterMapping;
        using korvalis::ParameterUnit;

        struct Row
        {
            const juce::String& identifier;
            float minimum, maximum, defaultValue;
            ParameterUnit unit;
            ParameterMapping mapping;
        };

        const Row rows[] = {
            { korvalis::kParameter_Range, 5.0f, 200.0f, 60.0f, ParameterUnit::millisecond, ParameterMapping::linear },
            { korvalis::kParameter_Deviation, 0.0f, 300.0f, 150.0f, ParameterUnit::percent, ParameterMapping::linear },
            { korvalis::kParameter_Feedback, 0.0f, 100.0f, 50.0f, ParameterUnit::percent, ParameterMapping::linear },
            { korvalis::kParameter_Damping, -100.0f, 100.0f, 0.0f, ParameterUnit::bipolarPercent, ParameterMapping::linear },
            { korvalis::kParameter_Stereo, 0.0f, 100.0f, 50.0f, ParameterUnit::percent, ParameterMapping::linear },
            { korvalis::kParameter_Frequency, 0.05f, 5.0f, 0.5f, ParameterUnit::hz, ParameterMapping::quadratic },
            { korvalis::kParameter_Depth, 0.0f, 100.0f, 0.0f, ParameterUnit::percent, ParameterMapping::linear },
            { korvalis::kParameter_Input, 0.0f, 100.0f, 100.0f, ParameterUnit::percent, ParameterMapping::quadratic },
            { korvalis::kParameter_Send, 0.0f, 100.0f, 100.0f, ParameterUnit::percent, ParameterMapping::quadratic },
            { korvalis::kParameter_Return, 0.0f, 100.0f, 25.0f, ParameterUnit::percent, ParameterMapping::quadratic },
        };

        for (const auto& row : rows)
            valueTreeState.createAndAddParameter (korvalis::createContinuousParameter (
                row.identifier, row.identifier, { row.minimum, row.maximum }, row.defaultValue, row.unit, row.mapping));

        valueTreeState.state = juce::ValueTree (juce::Identifier ("Parameters"));
        presetManager.setAlertPresenter ([] (const korvalis::PresetAlert&) {});
    }

    // Aborts unless every parameter holds a finite value inside its range.
    void checkParameters()
    {
        for (const auto& id : korvalis::kParameterIDs)
        {
            const auto value = valueTreeState.getRawParameterValue (id)->load();
            const auto range = valueTreeState.getParameterRange (id);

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

    juce::AudioProcessorValueTreeState valueTreeState;
    korvalis::PresetManager presetManager;
};
} // namespace rivulen::fuzz
