#include "parameters/ParameterSet.h"

#include "parameters/Identifiers.h"
#include "parameters/ParameterFactory.h"

namespace korvalis
{
void addParameters (juce::AudioProcessorValueTreeState& valueTreeState)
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
} // namespace korvalis
