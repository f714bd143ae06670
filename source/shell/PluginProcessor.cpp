#include "shell/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "parameters/Identifiers.h"
#include "parameters/ParameterFactory.h"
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
    struct Row
    {
        const juce::String& identifier;
        float minimum, maximum, defaultValue;
        ParameterUnit unit;
        ParameterMapping mapping;
    };

    const Row rows[] = {
        { kParameter_Range,     5.0f,   200.0f, 60.0f,  ParameterUnit::millisecond,    ParameterMapping::linear },
        { kParameter_Deviation, 0.0f,   300.0f, 150.0f, ParameterUnit::percent,        ParameterMapping::linear },
        { kParameter_Feedback,  0.0f,   100.0f, 50.0f,  ParameterUnit::percent,        ParameterMapping::linear },
        { kParameter_Damping,   -100.0f, 100.0f, 0.0f,  ParameterUnit::bipolarPercent, ParameterMapping::linear },
        { kParameter_Stereo,    0.0f,   100.0f, 50.0f,  ParameterUnit::percent,        ParameterMapping::linear },
        { kParameter_Frequency, 0.05f,  5.0f,   0.5f,   ParameterUnit::hz,             ParameterMapping::quadratic },
        { kParameter_Depth,     0.0f,   100.0f, 0.0f,   ParameterUnit::percent,        ParameterMapping::linear },
        { kParameter_Input,     0.0f,   100.0f, 100.0f, ParameterUnit::percent,        ParameterMapping::quadratic },
        { kParameter_Send,      0.0f,   100.0f, 100.0f, ParameterUnit::percent,        ParameterMapping::quadratic },
        { kParameter_Return,    0.0f,   100.0f, 25.0f,  ParameterUnit::percent,        ParameterMapping::quadratic },
    };

    for (const auto& row : rows)
        valueTreeState.createAndAddParameter (createContinuousParameter (row.identifier,
                                                                         row.identifier,
                                                                         { row.minimum, row.maximum },
                                                                         row.defaultValue,
                                                                         row.unit,
                                                                         row.mapping));

    valueTreeState.state = juce::ValueTree (juce::Identifier ("Parameters"));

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

juce::AudioProcessorEditor* KorvalisTemplateAudioProcessor::createEditor()
{
    return new KorvalisTemplateAudioProcessorEditor (*this);
}

bool KorvalisTemplateAudioProcessor::hasEditor() const { return true; }

int KorvalisTemplateAudioProcessor::getNumPrograms() { return 1; }
int KorvalisTemplateAudioProcessor::getCurrentProgram() { return 0; }
void KorvalisTemplateAudioProcessor::setCurrentProgram (int) {}
const juce::String KorvalisTemplateAudioProcessor::getProgramName (int) { return {}; }
void KorvalisTemplateAudioProcessor::changeProgramName (int, const juce::String&) {}

void KorvalisTemplateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeHostState (valueTreeState, presetManager, destData);
}

void KorvalisTemplateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    readHostState (valueTreeState, presetManager, data, sizeInBytes);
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
