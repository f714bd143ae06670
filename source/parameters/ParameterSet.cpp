/*
 * Expands the constexpr table once into rows with juce::String identifiers, then answers lookups
 * and creates the host's parameters from those same rows.
 */
#include "parameters/ParameterSet.h"

#include "parameters/ParameterFactory.h"

#include <utility>

namespace korvalis
{
namespace
{
    struct ParameterRowTable
    {
        // A row holds a reference, so the array cannot be default-constructed and filled later;
        // the index pack initialises each row in place, in table order.
        template <size_t... index>
        explicit ParameterRowTable (std::index_sequence<index...>)
            : rows{{kParameterDefinitions[index].identifier, kParameterDefinitions[index]}...}
        {
        }

        ParameterRows rows;
    };
} // namespace

const ParameterRows& getParameterRows()
{
    // Built on the first call, so kParameterRows binds to finished rows in whichever translation
    // unit is initialised first.
    static const ParameterRowTable table{std::make_index_sequence<kNumParameters>()};
    return table.rows;
}

const ParameterRow* findParameterRow (const juce::String& identifier)
{
    for (const auto& row : kParameterRows)
        if (row.identifier == identifier)
            return &row;

    return nullptr;
}

float EngineParameters::*getEngineField (const juce::String& identifier)
{
    const auto* row = findParameterRow (identifier);
    return row != nullptr ? row->definition.engineField : nullptr;
}

void addParameters (juce::AudioProcessorValueTreeState& valueTreeState)
{
    for (const auto& row : kParameterRows)
    {
        const auto& definition = row.definition;
        valueTreeState.createAndAddParameter (
            createContinuousParameter (row.identifier, row.identifier, {definition.minimum, definition.maximum},
                                       definition.defaultValue, definition.unit, definition.mapping));
    }

    // Set last, so that JUCE connects the parameters added above to the new tree.
    valueTreeState.state = juce::ValueTree (juce::Identifier ("Parameters"));
}
} // namespace korvalis
