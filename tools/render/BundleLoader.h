#pragma once

#include "render/RenderTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace korvalis::render
{
// The bundle to use when none is named: the installed one, else the given
// fallback (the build tree's).
juce::File defaultPluginBundle (const juce::File& fallback);

// Loads a .vst3 or .lv2 bundle through JUCE's plug-in hosting, as a DAW does:
// exactly the plug-in of that bundle (an LV2 bundle is searched for alone, in
// a private folder; an installed copy loaded instead is refused), and only
// this product by this maker. What the hosting libraries print while loading
// joins the one-line failure.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       Failure& failure);

// The unit symbol the last loaded LV2 bundle declares for the control port of
// that name ("ms"); empty for none. The framework's LV2 hosting shows bare
// numbers.
juce::String lv2UnitOf (const juce::String& parameterName);

// Frees the hosting formats; call after every instance is gone.
void releaseHosting();
} // namespace korvalis::render
