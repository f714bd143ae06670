/*
 * Loads the built VST 3 bundle through JUCE's hosting classes, and lets tests run the message loop
 * and look up parameters. A failed load is recorded as a non-fatal GoogleTest failure and returns
 * nullptr. The test therefore keeps running, and callers must check the pointer before using it.
 */
#include "common/HostHarness.h"

#include <gtest/gtest.h>

namespace rivulen::test
{
juce::File bundle()
{
    return juce::File (RIVULEN_VST3_BUNDLE);
}

juce::File bundleLibrary()
{
    return bundle().getChildFile ("Contents/x86_64-linux/Rivulen v2.so");
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());

    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << bundle().getFullPathName();
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate: " << error;

    return instance;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The first exact, case-sensitive match wins; 100 is the maximum name length requested.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}
} // namespace rivulen::test
