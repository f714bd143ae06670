#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvalis
{
// Creates the ten parameters in host order, adds them to the tree (and so to
// its processor) and gives the tree a fresh "Parameters" state.
void addParameters (juce::AudioProcessorValueTreeState& valueTreeState);
} // namespace korvalis
