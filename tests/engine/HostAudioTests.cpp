// Echoes through the built bundle, in the three layouts a host can choose.

#include "common/HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rivulen::test;

namespace
{
// A BusesLayout holds a list of buses for each direction, so a single add to each gives exactly
// one input bus and one output bus.
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// The values here are normalised, 0 to 1, and not in the parameter's own unit. A fatal assertion
// leaves only this function: on an unknown name nothing is set and the test runs on, already
// marked as failed.
void set (juce::AudioPluginInstance& plugin, const char* name, float normalised)
{
    auto* p = findParameter (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (normalised);
}

// Range 53.75 ms (2580 whole samples at 48 kHz), no modulation, no spread, no damping,
// only the wet signal.
void bareEchoes (juce::AudioPluginInstance& plugin, float feedbackNormalised)
{
    // Range maps linearly from 5 to 200 ms, so 0.25 gives 5 + 195 * 0.25 = 53.75 ms. A whole
    // number of samples matters: the echoes then need no interpolation and can be compared sample
    // by sample.
    set (plugin, "Range", 0.25f);
    set (plugin, "Deviation", 0.0f);
    set (plugin, "Feedback", feedbackNormalised);
    // Damping runs from -100 to 100, so its neutral point is 0.5 and not 0.
    set (plugin, "Damping", 0.5f);
    set (plugin, "Stereo", 0.0f);
    set (plugin, "Depth", 0.0f);
    set (plugin, "Input", 0.0f);
    set (plugin, "Send", 1.0f);
    set (plugin, "Return", 1.0f);
}

struct Layout
{
    const char* name;
    juce::AudioChannelSet in, out;
};

const Layout layouts[] = {{"mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()},
                          {"monoToStereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()},
                          {"stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()}};

// Renders numBlocks blocks of 512 samples; input(channel, sample) gives the input.
template <typename Input>
std::vector<std::vector<float>> render (juce::AudioPluginInstance& plugin, const Layout& l, int numBlocks, Input input)
{
    // The fatal assertions of the test framework need a function returning void, so a refused
    // layout is only recorded here and rendering goes on.
    EXPECT_TRUE (plugin.setBusesLayout (layout (l.in, l.out)));
    plugin.prepareToPlay (48000.0, 512);
    plugin.reset(); // settled: the controls start at their values

    // processBlock works in place, so the buffer needs room for the larger side: two channels for
    // mono to stereo, with only the first one filled.
    const int channels = juce::jmax (l.in.size(), l.out.size());
    std::vector<std::vector<float>> out ((size_t) l.out.size());
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        // The buffer still holds the output of the previous block, which must not come back as
        // input on a channel the loop below leaves alone.
        buffer.clear();
        for (int c = 0; c < l.in.size(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, input (c, b * 512 + i));
        plugin.processBlock (buffer, midi);
        // Blocks are appended, so an index into out counts samples from the start of the render.
        for (int c = 0; c < l.out.size(); ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
    }
    plugin.releaseResources();
    return out;
}

TEST (HostAudio, ImpulseEchoesInEveryLayout)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    bareEchoes (*plugin, 0.5f);
    // The feedback gain is the fifth root of the setting: 0.5 gives about 0.871 for each line, and
    // five lines in series halve the signal.
    const float gain = std::pow (0.5f, 0.2f);

    for (const auto& l : layouts)
    {
        SCOPED_TRACE (l.name);
        // 170 blocks are 87040 samples, enough to reach the last one checked, 2580 * 33 + 1 =
        // 85141.
        const auto out = render (*plugin, l, 170, [] (int c, int i) { return i == 0 && c == 0 ? 1.0f : 0.0f; });

        // 32 echoes 2580 samples apart, each one feedback gain quieter, then the next trip.
        float expected = 1.0f;
        for (int k = 0; k < 32; ++k)
        {
            EXPECT_NEAR (out[0][(size_t) (2580 * (k + 1))], expected, 1.0e-5f * expected) << k;
            // An exact zero right after the echo shows that it is one sample wide and not smeared
            // by interpolation.
            EXPECT_EQ (out[0][(size_t) (2580 * (k + 1) + 1)], 0.0f) << k;
            expected *= gain;
        }
        // The way from the last line back to the first costs one extra sample, hence the + 1. The
        // level is then gain to the power 32, about 0.012.
        EXPECT_NEAR (out[0][2580 * 33 + 1], expected, 1.0e-5f * expected);

        if (l.out.size() == 2)
        {
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ (out[1][i], l.in.size() == 1 ? out[0][i] : 0.0f)
                    << i << ": a mono input feeds both sides; a left input stays left";
        }
    }
}

TEST (HostAudio, SineAndItsEchoWithTheDrySignal)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    // With no feedback only the first delay line receives a signal, which leaves a single echo.
    bareEchoes (*plugin, 0.0f);
    set (*plugin, "Input", 1.0f);
    // Return has a quadratic scale: the normalised value sqrt(0.25) = 0.5 is squared to 0.25, the
    // factor of the echo below.
    set (*plugin, "Return", std::sqrt (0.25f)); // Return 25 %

    // The sides differ in level and sign, so swapped or mixed channels would show.
    auto sine = [] (int c, int i) { return (c == 0 ? 0.5f : -0.25f) * std::sin (0.05f * (float) i); };
    for (const auto& l : layouts)
    {
        SCOPED_TRACE (l.name);
        const auto out = render (*plugin, l, 12, sine);
        for (int c = 0; c < l.out.size(); ++c)
        {
            const int source = l.in.size() == 1 ? 0 : c;
            for (int i = 0; i < 12 * 512; ++i)
            {
                // The first 2580 samples carry the dry signal alone, since the delay lines start
                // out silent.
                const float echo = i >= 2580 ? sine (source, i - 2580) : 0.0f;
                ASSERT_NEAR (out[(size_t) c][(size_t) i], sine (source, i) + 0.25f * echo, 1.0e-5f) << c << " " << i;
            }
        }
    }
}
} // namespace
