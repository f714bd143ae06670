/*
 * Lets tests load the built VST 3 bundle through the renderer's loader and drive the instance it
 * returns. The bundle path is fixed at compile time, and the library path derives from it. Linking
 * this in also registers a teardown that releases the loader's hosting after the last test.
 */
#include "common/HostHarness.h"

#include "render/BundleLoader.h"

#include <gtest/gtest.h>

namespace rivulen::test
{
namespace
{
    // The loader's hosting formats go before the framework shuts down.
    class ReleaseHosting final : public ::testing::Environment
    {
    public:
        void TearDown() override { korvalis::render::releaseHosting(); }
    };

    // Google Test takes ownership of the environment, so nothing here deletes it.
    [[maybe_unused]] auto* const releaseHosting = ::testing::AddGlobalTestEnvironment (new ReleaseHosting);
} // namespace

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
    korvalis::render::Failure failure;
    auto instance = korvalis::render::loadPlugin (bundle(), sampleRate, blockSize, failure);

    // This failure is non-fatal: the test runs on and receives nullptr, so callers must check the
    // result.
    if (instance == nullptr)
        ADD_FAILURE() << failure.message;

    return instance;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // Names are compared after a cut to 100 characters; the first match wins.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}
} // namespace rivulen::test
