/*
 * Declares the audio processor that the host drives, together with the parameter tree, presets,
 * preferences and engine it owns. The tree holds the parameter values, and rawParameters links
 * each one to the engine field it feeds, so the audio thread needs neither a lookup nor a lock to
 * read them.
 */
#pragma once

#include "engine/CascadeEngine.h"
#include "parameters/ParameterSet.h"
#include "presets/PresetManager.h"
#include "state/PreferenceManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class KorvalisTemplateAudioProcessor : public juce::AudioProcessor
{
public:
    KorvalisTemplateAudioProcessor();
    ~KorvalisTemplateAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Must stay declared before presetManager, which keeps a reference to it, and before
    // rawParameters, which points into it. Members are destroyed in reverse order, so the tree
    // outlives both.
    juce::AudioProcessorValueTreeState valueTreeState;
    korvalis::PresetManager presetManager;
    korvalis::PreferenceManager preferenceManager;

private:
    // One parameter as the audio thread reads it: the tree's atomic raw value,
    // looked up once, and the engine's block value it drives.
    struct RawParameter
    {
        // Owned by the tree, and null until the constructor has registered the parameters.
        std::atomic<float>* value = nullptr;
        // A pointer to a member, not to an object: processBlock applies it to the EngineParameters
        // it creates for that block.
        float korvalis::EngineParameters::*engineField = nullptr;
    };

    // In the parameter table's order; read once per block.
    std::array<RawParameter, korvalis::kNumParameters> rawParameters;
    korvalis::CascadeEngine engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvalisTemplateAudioProcessor)
};
