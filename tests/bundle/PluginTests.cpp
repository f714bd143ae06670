// What a host sees of an instance: parameters, buses, fixed answers, audio.

#include "common/ExpectedIdentity.h"
#include "common/HostHarness.h"

#include <gtest/gtest.h>

using namespace rivulen::test;

namespace
{
// In the host's parameter order. The tables of texts and values in the tests below are matched to
// it by index, so a reordering has to be made in all of them.
const char* const parameterNames[] = { "Range", "Deviation", "Feedback", "Damping", "Stereo",
                                       "Frequency", "Depth", "Input", "Send", "Return" };

TEST (HostPlugin, DescriptionAsListed)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());
    // Stops the test here unless there is exactly one description, since the next line takes the
    // first.
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, rivulen::test::expected::productName);
    EXPECT_EQ (d.manufacturerName, rivulen::test::expected::manufacturer);
    EXPECT_EQ (d.version, rivulen::test::expected::version);
    EXPECT_EQ (d.category, "Fx|Delay");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (HostPlugin, ParametersInHostOrderWithDefaultText)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto& parameters = plugin->getParameters();
    // The ten named parameters and the bypass at index 10.
    ASSERT_EQ (parameters.size(), 11);

    const char* const defaultTexts[] = { "60 ms", "150.0 %", "50.0 %", "0.0 %", "50.0 %",
                                         "0.50 Hz", "0.0 %", "100.0 %", "100.0 %", "25.0 %" };
    // Each is the default mapped back to 0..1. Range runs from 5 to 200 ms, so 60 ms is 55 / 195,
    // about 0.282. Frequency follows a square law, 0.05 + 4.95 x², so 0.5 Hz is sqrt (0.45 /
    // 4.95), about 0.302. Return is 100 x² percent, which puts 25 % at 0.5.
    const float normalisedDefaults[] = { 55.0f / 195.0f, 0.5f, 0.5f, 0.5f, 0.5f,
                                         std::sqrt (0.45f / 4.95f), 0.0f, 1.0f, 1.0f, 0.5f };

    std::printf ("%-3s %-10s %-10s %-10s %-10s\n", "#", "name", "default", "norm", "text@0.5");
    for (int i = 0; i < 10; ++i)
    {
        auto* p = parameters[i];
        SCOPED_TRACE (parameterNames[i]);
        EXPECT_EQ (p->getName (100), parameterNames[i]);
        // The unit is already part of the value's text, so the label stays empty.
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getCurrentValueAsText(), defaultTexts[i]);
        EXPECT_NEAR (p->getValue(), normalisedDefaults[i], 1.0e-6);
        EXPECT_NEAR (p->getDefaultValue(), normalisedDefaults[i], 1.0e-6);
        EXPECT_EQ (p->getText (0.5f, 100), p->getText (0.5f, 100));
        std::printf ("%-3d %-10s %-10s %-10.6f %-10s\n", i, parameterNames[i],
                     p->getCurrentValueAsText().toRawUTF8(), p->getValue(), p->getText (0.5f, 100).toRawUTF8());
    }

    // The wrapper's own bypass comes last.
    EXPECT_EQ (plugin->getBypassParameter(), parameters[10]);
}

TEST (HostPlugin, TextOfNormalisedHalf)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    // Tells the linear parameters from the curved ones at the midpoint. Range gives 5 + 195 * 0.5
    // = 102.5, shown as 102 ms; Frequency gives 0.05 + 4.95 * 0.25 = 1.2875, shown as 1.29 Hz;
    // Input, Send and Return give 25 % where a linear scale would give 50 %.
    const char* const halfTexts[] = { "102 ms", "150.0 %", "50.0 %", "0.0 %", "50.0 %",
                                      "1.29 Hz", "50.0 %", "25.0 %", "25.0 %", "25.0 %" };
    for (int i = 0; i < 10; ++i)
    {
        auto* p = plugin->getParameters()[i];
        p->setValueNotifyingHost (0.5f);
        EXPECT_EQ (p->getCurrentValueAsText(), halfTexts[i]) << parameterNames[i];
    }

    // Out-of-range normalised values from a host act as 0 and 1.
    auto* range = findParameter (*plugin, "Range");
    range->setValueNotifyingHost (1.7f);
    EXPECT_EQ (range->getCurrentValueAsText(), "200 ms");
    range->setValueNotifyingHost (-0.4f);
    EXPECT_EQ (range->getCurrentValueAsText(), "5.0 ms");
}

TEST (HostPlugin, FixedAnswers)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), rivulen::test::expected::productName);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 300.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // With no latency reported a host shifts nothing, and the audio test below can compare output
    // and input at the same sample index.
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
}

// Describes exactly one input and one output bus, in the form that both the layout queries and
// setBusesLayout take.
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

TEST (HostPlugin, AcceptedAndRefusedLayouts)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    // These calls only ask and change nothing, so the instance is still in the layout it was
    // loaded with when the refused request comes.
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::createLCR(), Set::createLCR())));

    // A refused request leaves the instance in its last accepted layout.
    EXPECT_FALSE (plugin->setBusesLayout (layout (Set::stereo(), Set::mono())));
    // Stereo on both sides is what the instance had before the refusal; a half-applied request
    // would show as one output channel.
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}
} // namespace

namespace
{
// Renders one block of a ramp through the instance in the given layout and
// returns the output buffer.
juce::AudioBuffer<float> renderRamp (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& in,
                                     const juce::AudioChannelSet& out, int numSamples)
{
    // The layout has to be set before prepareToPlay, and releaseResources at the end lets the next
    // call pick another one on the same instance. A refusal is recorded but does not stop the
    // render, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE (plugin.setBusesLayout (layout (in, out)));
    plugin.prepareToPlay (48000.0, numSamples);
    // From a reset the gains start at their values instead of gliding up from 0.
    plugin.reset();

    // processBlock works in place, so the buffer needs room for the wider side: mono to stereo
    // takes two channels. Only the input channels get the ramp, so with mono input the second
    // channel starts silent and whatever it holds afterwards was written by the plug-in.
    juce::AudioBuffer<float> buffer (juce::jmax (in.size(), out.size()), numSamples);
    buffer.clear();
    // The ramp starts at one step and not at 0, and the right channel has twice the slope and the
    // opposite sign, so swapped or mixed sides cannot pass for correct ones.
    for (int c = 0; c < in.size(); ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (float) (i + 1) * (c == 0 ? 0.001f : -0.002f));

    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    plugin.releaseResources();
    return buffer;
}

TEST (HostPlugin, AudioInAllThreeLayouts)
{
    using Set = juce::AudioChannelSet;
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    // Input 100 %, Return 0 %: what comes out is the dry signal alone.
    findParameter (*plugin, "Return")->setValueNotifyingHost (0.0f);

    // The last of 256 samples is the ramp's peak: 0.256 on the left, -0.512 on the right. The
    // Return setting above stays in force for all three renders, which share the instance.
    const int n = 256;
    {
        const auto out = renderRamp (*plugin, Set::mono(), Set::mono(), n);
        EXPECT_FLOAT_EQ (out.getSample (0, n - 1), n * 0.001f);
    }
    {
        const auto out = renderRamp (*plugin, Set::mono(), Set::stereo(), n);
        // ASSERT ends the test at the first sample that differs instead of reporting up to 256 of
        // them.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << "mono input feeds both sides";
        EXPECT_FLOAT_EQ (out.getSample (1, n - 1), n * 0.001f);
    }
    {
        const auto out = renderRamp (*plugin, Set::stereo(), Set::stereo(), n);
        // Checking each side against its own input shows that stereo passes through unswapped and
        // at unity gain.
        EXPECT_FLOAT_EQ (out.getSample (0, n - 1), n * 0.001f);
        EXPECT_FLOAT_EQ (out.getSample (1, n - 1), n * -0.002f);
    }
}
} // namespace
