#pragma once

#include "parameters/ParameterSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rivulen::test
{
// A processor that holds the plug-in's parameters and nothing else, for the
// tests of the subsystems below the shell: the tree and parameters are the
// plug-in's own, made by the same call as in the plug-in's processor.
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost()
        : valueTreeState (*this, nullptr)
    {
        korvalis::addParameters (valueTreeState);
    }

    const juce::String getName() const override { return "Parameter host"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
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
};
} // namespace rivulen::test
