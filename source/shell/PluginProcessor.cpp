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
}

KorvalisTemplateAudioProcessor::~KorvalisTemplateAudioProcessor() = default;

const juce::String KorvalisTemplateAudioProcessor::getName() const
{
    return kProductName;
}

void KorvalisTemplateAudioProcessor::prepareToPlay (double, int)
{
}

void KorvalisTemplateAudioProcessor::releaseResources()
{
}

void KorvalisTemplateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();

    // A mono input feeds both sides of a stereo output.
    for (int channel = numInputs; channel < numOutputs; ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
}

double KorvalisTemplateAudioProcessor::getTailLengthSeconds() const { return 300.0; }
bool KorvalisTemplateAudioProcessor::acceptsMidi() const { return false; }
bool KorvalisTemplateAudioProcessor::producesMidi() const { return false; }
bool KorvalisTemplateAudioProcessor::isMidiEffect() const { return false; }

void KorvalisTemplateAudioProcessor::reset()
{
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
