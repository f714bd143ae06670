#include "parameters/ParameterSet.h"

#include "parameters/ParameterFactory.h"

namespace korvalis
{
const ParameterRow* findParameterRow (const juce::String& identifier)
{
    for (const auto& row : kParameterRows)
        if (row.identifier == identifier)
            return &row;

    return nullptr;
}

void addParameters (juce::AudioProcessorValueTreeState& valueTreeState)
{
    for (const auto& row : kParameterRows)
        valueTreeState.createAndAddParameter (createContinuousParameter (
            row.identifier, row.identifier, {row.minimum, row.maximum}, row.defaultValue, row.unit, row.mapping));

    valueTreeState.state = juce::ValueTree (juce::Identifier ("Parameters"));
}
} // namespace korvalis
