#pragma once

#include "parameters/ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace korvalis
{
// The one factory of the plug-in's parameters.
std::unique_ptr<juce::RangedAudioParameter> createContinuousParameter (juce::String identifier,
                                                                        juce::String name,
                                                                        juce::Range<float> range,
                                                                        float defaultValue,
                                                                        ParameterUnit unit,
                                                                        ParameterMapping mapping);
} // namespace korvalis
