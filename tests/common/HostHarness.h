#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace rivulen::test
{
// The built bundle, "Rivulen v2.vst3".
juce::File bundle();

// The shared object inside the bundle.
juce::File bundleLibrary();

// Loads the bundle with the renderer's bundle loader: JUCE's VST 3 hosting,
// as a DAW does (scan, then instantiate the component and controller), only
// this product and only from this bundle. Fails the current test on error.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000.0, int blockSize = 512);

// Runs the message loop for a while, so asynchronous notifications arrive.
void pumpMessages (int milliseconds = 50);

// The instance's parameter with the given name (nullptr if none).
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);
} // namespace rivulen::test
