#include "shell/PluginProcessor.h"

#include "parameters/Identifiers.h"
#include "parameters/ParameterSet.h"
#include "state/HostState.h"

using namespace korvalis;

KorvalisTemplateAudioProcessor::KorvalisTemplateAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr),
      presetManager (valueTreeState),
      preferenceManager()
{
    addParameters (valueTreeState);

    rawValues.range = valueTreeState.getRawParameterValue (kParameter_Range);
    rawValues.deviation = valueTreeState.getRawParameterValue (kParameter_Deviation);
    rawValues.feedback = valueTreeState.getRawParameterValue (kParameter_Feedback);
    rawValues.damping = valueTreeState.getRawParameterValue (kParameter_Damping);
    rawValues.stereo = valueTreeState.getRawParameterValue (kParameter_Stereo);
    rawValues.frequency = valueTreeState.getRawParameterValue (kParameter_Frequency);
    rawValues.depth = valueTreeState.getRawParameterValue (kParameter_Depth);
    rawValues.input = valueTreeState.getRawParameterValue (kParameter_Input);
    rawValues.send = valueTreeState.getRawParameterValue (kParameter_Send);
    rawValues.returnLevel = valueTreeState.getRawParameterValue (kParameter_Return);
}

KorvalisTemplateAudioProcessor::~KorvalisTemplateAudioProcessor() = default;

const juce::String KorvalisTemplateAudioProcessor::getName() const
{
    return kProductName;
}

// Nothing thrown below may reach the host, which would abort: what cannot be
// done (no memory for an absurd sample rate or state block) is left undone,
// and an engine without its memory plays silence until a prepare succeeds.
void KorvalisTemplateAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void KorvalisTemplateAudioProcessor::releaseResources()
{
}

void KorvalisTemplateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    EngineParameters parameters;
    parameters.range = rawValues.range->load (std::memory_order_relaxed);
    parameters.deviation = rawValues.deviation->load (std::memory_order_relaxed);
    parameters.feedback = rawValues.feedback->load (std::memory_order_relaxed);
    parameters.damping = rawValues.damping->load (std::memory_order_relaxed);
    parameters.stereo = rawValues.stereo->load (std::memory_order_relaxed);
    parameters.frequency = rawValues.frequency->load (std::memory_order_relaxed);
    parameters.depth = rawValues.depth->load (std::memory_order_relaxed);
    parameters.input = rawValues.input->load (std::memory_order_relaxed);
    parameters.send = rawValues.send->load (std::memory_order_relaxed);
    parameters.returnLevel = rawValues.returnLevel->load (std::memory_order_relaxed);

    const auto numChannels = buffer.getNumChannels();
    engine.process (parameters,
                    buffer.getArrayOfWritePointers(),
                    juce::jmin (getTotalNumInputChannels(), numChannels),
                    juce::jmin (getTotalNumOutputChannels(), numChannels),
                    buffer.getNumSamples());
}

double KorvalisTemplateAudioProcessor::getTailLengthSeconds() const { return 300.0; }
bool KorvalisTemplateAudioProcessor::acceptsMidi() const { return false; }
bool KorvalisTemplateAudioProcessor::producesMidi() const { return false; }
bool KorvalisTemplateAudioProcessor::isMidiEffect() const { return false; }

void KorvalisTemplateAudioProcessor::reset()
{
    engine.reset();
}

bool KorvalisTemplateAudioProcessor::hasEditor() const { return true; }

int KorvalisTemplateAudioProcessor::getNumPrograms() { return 1; }
int KorvalisTemplateAudioProcessor::getCurrentProgram() { return 0; }
void KorvalisTemplateAudioProcessor::setCurrentProgram (int) {}
const juce::String KorvalisTemplateAudioProcessor::getProgramName (int) { return {}; }
void KorvalisTemplateAudioProcessor::changeProgramName (int, const juce::String&) {}

void KorvalisTemplateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        writeHostState (valueTreeState, presetManager, destData);
    }
    catch (...)
    {
        destData.reset();
    }
}

void KorvalisTemplateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        readHostState (valueTreeState, presetManager, data, sizeInBytes);
    }
    catch (...)
    {
    }
}

bool KorvalisTemplateAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvalisTemplateAudioProcessor();
}
