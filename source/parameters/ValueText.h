#pragma once

#include "parameters/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace korvalis
{
// Normalised <-> real conversions in the shape of juce::NormalisableRange's
// conversion functions: (start, end, value).
float korvalisLinearMapFunction (float start, float end, float normalised);
float korvalisLinearUnMapFunction (float start, float end, float value);
float korvalisQuadraticMapFunction (float start, float end, float normalised);
float korvalisQuadraticUnMapFunction (float start, float end, float value);

// Value text. The maximum length is accepted for the framework's sake and ignored.
juce::String createHzValue (float value, int maximumLength);
juce::String createMillisecondValue (float value, int maximumLength);
juce::String createPercentValue (float value, int maximumLength);
juce::String createBipolarPercentValue (float value, int maximumLength);

std::function<juce::String (float, int)> getTextDisplayFunction (ParameterUnit unit);
} // namespace korvalis
