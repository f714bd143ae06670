/*
 * Builds a float parameter whose normalised and real values are converted by the pair of functions
 * its mapping selects, and whose text comes from its unit.
 */
#include "parameters/ParameterFactory.h"

namespace korvalis
{
std::unique_ptr<juce::RangedAudioParameter> createContinuousParameter (juce::String identifier,
                                                                        juce::String name,
                                                                        juce::Range<float> range,
                                                                        float defaultValue,
                                                                        ParameterUnit unit,
                                                                        ParameterMapping mapping)
{
    using Convert = float (*) (float, float, float);
    // Both directions must come from the same mapping, or a value would not survive the trip to
    // normalised and back. Quadratic gives the low end more travel: in a range of 0 to 100, 0.5
    // becomes 25, and 25 returns to 0.5.
    const Convert map   = mapping == ParameterMapping::quadratic ? korvalisQuadraticMapFunction : korvalisLinearMapFunction;
    const Convert unmap = mapping == ParameterMapping::quadratic ? korvalisQuadraticUnMapFunction : korvalisLinearUnMapFunction;

    // With no snapping function and no interval, values stay continuous within the range.
    juce::NormalisableRange<float> normalisableRange (range.getStart(), range.getEnd(), map, unmap, nullptr);

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { identifier, 0 },
                                                        name,
                                                        normalisableRange,
                                                        defaultValue,
                                                        juce::String(),
                                                        juce::AudioProcessorParameter::genericParameter,
                                                        getTextDisplayFunction (unit),
                                                        std::function<float (const juce::String&)>());
}
} // namespace korvalis
