/*
 * Connects the host's calls to the audio engine and to the saved state. The constructor registers
 * the parameters and pairs each one's live value with the engine field it feeds, so that
 * processBlock needs no lookup by name. Each block then copies those values into a fresh parameter
 * struct and hands it to the engine with the host's buffer. Saving and restoring go through the
 * value tree and the preset manager, and stop exceptions before they reach the host.
 */
#include "shell/PluginProcessor.h"

#include "parameters/ParameterSet.h"
#include "state/HostState.h"

using namespace korvalis;

KorvalisTemplateAudioProcessor::KorvalisTemplateAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , valueTreeState (*this, nullptr)
    , presetManager (valueTreeState)
    , preferenceManager()
{
    // The parameters must exist before the loop below: the tree returns a null pointer for an
    // identifier it doesn't know, and processBlock reads these pointers unchecked.
    addParameters (valueTreeState);

    for (size_t i = 0; i < rawParameters.size(); ++i)
    {
        const auto& row = kParameterRows[i];
        rawParameters[i] = {valueTreeState.getRawParameterValue (row.identifier), row.definition.engineField};
        jassert (rawParameters[i].value != nullptr && rawParameters[i].engineField != nullptr);
    }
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

void KorvalisTemplateAudioProcessor::releaseResources() {}

// The engine flushes denormals for the block itself.
void KorvalisTemplateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    EngineParameters parameters;
    // Each value is read once, so it holds for the whole block. Relaxed order is enough because no
    // other data is published through these atomics, though a block may see some parameters of a
    // change before the rest.
    for (const auto& raw : rawParameters)
        parameters.*raw.engineField = raw.value->load (std::memory_order_relaxed);

    const auto numChannels = buffer.getNumChannels();
    // Both counts are capped by the buffer, so the engine gets no channel index past its end. Mono
    // in and stereo out with a two-channel buffer gives 1 and 2.
    engine.process (parameters, buffer.getArrayOfWritePointers(), juce::jmin (getTotalNumInputChannels(), numChannels),
                    juce::jmin (getTotalNumOutputChannels(), numChannels), buffer.getNumSamples());
}

double KorvalisTemplateAudioProcessor::getTailLengthSeconds() const
{
    return 300.0;
}
bool KorvalisTemplateAudioProcessor::acceptsMidi() const
{
    return false;
}
bool KorvalisTemplateAudioProcessor::producesMidi() const
{
    return false;
}
bool KorvalisTemplateAudioProcessor::isMidiEffect() const
{
    return false;
}

void KorvalisTemplateAudioProcessor::reset()
{
    engine.reset();
}

bool KorvalisTemplateAudioProcessor::hasEditor() const
{
    return true;
}

int KorvalisTemplateAudioProcessor::getNumPrograms()
{
    // JUCE asks for at least one program, as some hosts cope badly with zero.
    return 1;
}
int KorvalisTemplateAudioProcessor::getCurrentProgram()
{
    return 0;
}
void KorvalisTemplateAudioProcessor::setCurrentProgram (int) {}
const juce::String KorvalisTemplateAudioProcessor::getProgramName (int)
{
    return {};
}
void KorvalisTemplateAudioProcessor::changeProgramName (int, const juce::String&) {}

void KorvalisTemplateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        writeHostState (valueTreeState, presetManager, destData);
    }
    catch (...)
    {
        // Drops anything already written, so a failed save leaves an empty block rather than half
        // a state.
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

    // Stereo into mono is refused, and so is a disabled main bus, whose empty channel set equals
    // neither mono nor stereo.
    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvalisTemplateAudioProcessor();
}
