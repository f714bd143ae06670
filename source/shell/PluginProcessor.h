#pragma once

#include "engine/CascadeEngine.h"
#include "presets/PresetManager.h"
#include "state/PreferenceManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

    juce::AudioProcessorValueTreeState valueTreeState;
    korvalis::PresetManager presetManager;
    korvalis::PreferenceManager preferenceManager;

private:
    // The parameters' atomic raw values, looked up once; read once per block.
    struct RawParameterValues
    {
        std::atomic<float>* range = nullptr;
        std::atomic<float>* deviation = nullptr;
        std::atomic<float>* feedback = nullptr;
        std::atomic<float>* damping = nullptr;
        std::atomic<float>* stereo = nullptr;
        std::atomic<float>* frequency = nullptr;
        std::atomic<float>* depth = nullptr;
        std::atomic<float>* input = nullptr;
        std::atomic<float>* send = nullptr;
        std::atomic<float>* returnLevel = nullptr;
    };

    RawParameterValues rawValues;
    korvalis::CascadeEngine engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvalisTemplateAudioProcessor)
};
