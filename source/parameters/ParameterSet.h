#pragma once

#include "parameters/Identifiers.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvalis
{
// A row of the parameter table with its identifier as JUCE's parameters and
// trees take it.
struct ParameterRow
{
    juce::String identifier;
    const ParameterDefinition& definition;
};

using ParameterRows = ParameterRow[kNumParameters];
const ParameterRows& getParameterRows();

// The parameter table's rows, in host order.
static const ParameterRows& kParameterRows = getParameterRows();

// The row of the parameter with this identifier, or nullptr.
const ParameterRow* findParameterRow (const juce::String& identifier);

// The engine's block value that the parameter with this identifier drives, or
// nullptr.
float EngineParameters::*getEngineField (const juce::String& identifier);

// Creates the parameters in host order, adds them to the tree (and so to its
// processor) and gives the tree a fresh "Parameters" state.
void addParameters (juce::AudioProcessorValueTreeState& valueTreeState);
} // namespace korvalis
