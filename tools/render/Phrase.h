#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvalis::render
{
// A short plucked-string melody (Karplus-Strong), peaking near -6 dBFS. Uses
// its own noise generator, so it never touches the process-wide one the
// plug-in draws from.
juce::AudioBuffer<float> makePluckedPhrase (double seconds, double sampleRate);

// After this time every note of the phrase has ended: the rest is silence.
constexpr double kPluckedPhraseSoundSeconds = 4.25;
} // namespace korvalis::render
