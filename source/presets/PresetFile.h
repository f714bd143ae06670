#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvalis
{
// The preset file for the tree's current state: root "Korvalis" with the
// product and version, and the "Parameters" tree as its only child.
std::unique_ptr<juce::XmlElement> createPresetXml (juce::AudioProcessorValueTreeState& valueTreeState);

// Writes the current parameters as a preset file. The text goes to a
// temporary file beside the target, which replaces the target only when
// complete, so a failed save leaves an existing preset intact. Returns
// whether the preset was written; if not, *error (if given) says why when the
// system told it (a full disk).
bool writePresetFile (juce::AudioProcessorValueTreeState& valueTreeState, const juce::File& file,
                      juce::String* error = nullptr);
} // namespace korvalis
