// Echoes through the built bundle, in the three layouts a host can choose.

#include "common/AddressSpaceLimit.h"
#include "common/HostHarness.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

using namespace rivulen::test;

namespace
{
// Feeds known signals through one loaded instance per test and compares the output, sample by
// sample, with echoes computed in the test. Parameters are set first through bareEchoes and then
// stay on the instance, while render carries out one complete prepare, reset, process and release
// cycle for a given layout. Because the instance is reused from layout to layout, each render has
// to start without echoes from the previous one. The last test runs in a child process, since it
// lowers a limit for the whole process, and reports through its exit code.
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// A failed ASSERT leaves only this helper, so the calling test runs on with that parameter
// unchanged but is still marked as failed.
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
    // Range runs linearly from 5 to 200 ms, so 0.25 gives 5 + 0.25 * 195 = 53.75 ms. A whole
    // number of samples lets the tests compare single samples.
    set (plugin, "Range", 0.25f);
    set (plugin, "Deviation", 0.0f);
    set (plugin, "Feedback", feedbackNormalised);
    // Damping is centred: 0.5 reads as 0.0 %, while 0 would be one end of its range.
    set (plugin, "Damping", 0.5f);
    set (plugin, "Stereo", 0.0f);
    set (plugin, "Depth", 0.0f);
    // This mutes the dry signal, so a test that needs it must set Input again after this call.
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
    // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The layout has to be in place before prepareToPlay.
    EXPECT_TRUE (plugin.setBusesLayout (layout (l.in, l.out)));
    plugin.prepareToPlay (48000.0, 512);
    plugin.reset(); // settled: the controls start at their values

    // processBlock works in place, so the buffer needs room for the wider side: mono to stereo
    // takes one channel in and two out.
    const int channels = juce::jmax (l.in.size(), l.out.size());
    std::vector<std::vector<float>> out ((size_t) l.out.size());
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        // The buffer still holds the previous output, and the loop below refills only the input
        // channels.
        buffer.clear();
        for (int c = 0; c < l.in.size(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, input (c, b * 512 + i));
        plugin.processBlock (buffer, midi);
        // Appending block by block keeps indices absolute: block 5, sample 20 becomes
        // out[c][2580], where the first echo is due.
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
    // The gain of one echo step is about 0.871, so five steps halve the level: k = 5, at sample
    // 15480, expects 0.5.
    const float gain = std::pow (0.5f, 0.2f);

    for (const auto& l : layouts)
    {
        SCOPED_TRACE (l.name);
        // 170 blocks give 87040 samples, enough for the last index read below, 85141.
        const auto out = render (*plugin, l, 170, [] (int c, int i) { return i == 0 && c == 0 ? 1.0f : 0.0f; });

        // 32 echoes 2580 samples apart, each one feedback gain quieter, then the next trip.
        float expected = 1.0f;
        for (int k = 0; k < 32; ++k)
        {
            // The tolerance scales with the echo, which has dropped to about 0.0136 by k = 31; a
            // fixed one would be too loose there.
            EXPECT_NEAR (out[0][(size_t) (2580 * (k + 1))], expected, 1.0e-5f * expected) << k;
            EXPECT_EQ (out[0][(size_t) (2580 * (k + 1) + 1)], 0.0f) << k;
            expected *= gain;
        }
        // The next trip takes one sample more, so echo 33 lands at 85141 instead of 85140, though
        // its level is still just one gain step lower.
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
    // Without feedback there is one echo only. The render is 6144 samples long, so a second one at
    // 5160 would show up as an error.
    bareEchoes (*plugin, 0.0f);
    set (*plugin, "Input", 1.0f);
    // The control follows a square law: 0.5 normalised is 0.5 * 0.5 = 0.25, the factor on the echo
    // below.
    set (*plugin, "Return", std::sqrt (0.25f)); // Return 25 %

    // The sides differ in level and sign, so swapped or mixed channels cannot pass.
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
                const float echo = i >= 2580 ? sine (source, i - 2580) : 0.0f;
                ASSERT_NEAR (out[(size_t) c][(size_t) i], sine (source, i) + 0.25f * echo, 1.0e-5f) << c << " " << i;
            }
        }
    }
}

// Samples that are not numbers, and samples so large that the lines overflow,
// at one second: the output stays finite, in every layout and at either end
// of Feedback.
TEST (HostAudio, NonFiniteAndHugeInputInEveryLayout)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    struct Bad
    {
        const char* name;
        float value;
        int length;
    };
    // 3.0e38 is still finite, but float ends near 3.4e38, so adding two such samples already
    // overflows.
    const Bad cases[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), 1},
                         {"infinity", std::numeric_limits<float>::infinity(), 1},
                         {"huge", 3.0e38f, 100}};
    constexpr int badFrom = 48000;
    constexpr int blocks = 235; // 2.5 s

    for (float feedback : {0.0f, 1.0f})
        for (const auto& bad : cases)
            for (const auto& l : layouts)
            {
                SCOPED_TRACE (testing::Message() << l.name << " feedback " << feedback << " " << bad.name);
                // bareEchoes turns Input down to 0, so the dry signal has to be switched on after
                // it.
                bareEchoes (*plugin, feedback);
                set (*plugin, "Input", 1.0f);

                // Builds two inputs that differ only in the bad span, so any difference between
                // their renders comes from those samples.
                auto input = [&bad] (float replacement)
                {
                    return [&bad, replacement] (int c, int i)
                    {
                        if (i >= badFrom && i < badFrom + bad.length)
                            return replacement;
                        // Silence after the bad span means that whatever sounds later can only be
                        // echoes.
                        return i < badFrom ? (c == 0 ? 0.5f : -0.25f) * std::sin (0.05f * (float) i) : 0.0f;
                    };
                };
                const auto out = render (*plugin, l, blocks, input (bad.value));

                for (const auto& channel : out)
                    for (size_t i = 0; i < channel.size(); ++i)
                        ASSERT_TRUE (std::isfinite (channel[i])) << i;

                // Only the huge case gets here. From 1.5 s on, half a second after the bad span,
                // the output must be exactly zero.
                if (std::isfinite (bad.value))
                {
                    // The overflow reached the first line's output and the lines started again.
                    for (const auto& channel : out)
                        for (size_t i = 72000; i < channel.size(); ++i)
                            ASSERT_EQ (channel[i], 0.0f) << i;
                }
                else
                {
                    // As if the host had sent silence there; the echoes before play on.
                    const auto silenced = render (*plugin, l, blocks, input (0.0f));
                    ASSERT_EQ (out, silenced);
                    if (feedback == 1.0f)
                    {
                        // Shows that the equality above did not merely compare two silent tails.
                        // Two samples 299 apart are added so that a zero crossing at one of them
                        // does no harm.
                        EXPECT_GT (std::abs (out[0].back()) + std::abs (out[0][out[0].size() - 300]), 0.0f);
                    }
                }
            }
}

// In a child process with 1 GiB more address space than it uses: a rate of
// 10 or 16.7 MHz asks for gigabytes, which the plug-in cannot get; it plays
// silence and echoes again after the next prepare at 48 kHz.
void absurdRatesThroughTheBundle()
{
    auto plugin = loadPlugin();
    // Each failure in the child has its own exit code, from 2 to 6, which tells the parent where
    // it stopped.
    if (plugin == nullptr)
        std::_Exit (2);
    bareEchoes (*plugin, 0.5f);
    set (*plugin, "Input", 1.0f);

    // Set after loading, so the 1 GiB is counted on top of what the loaded plug-in already
    // occupies.
    if (!limitAddressSpaceGrowth (1LL << 30))
        std::_Exit (3);

    juce::MidiBuffer midi;
    for (const auto& layoutCase : layouts)
    {
        if (!plugin->setBusesLayout (layout (layoutCase.in, layoutCase.out)))
            std::_Exit (4);

        for (double absurd : {10.0e6, 16.7e6})
        {
            plugin->prepareToPlay (absurd, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            for (int b = 0; b < 4; ++b)
            {
                // Refilled for every block, as processBlock overwrites it. A loud input with Input
                // at full level means that the dry path must fall silent too.
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 512);
                plugin->processBlock (buffer, midi);
                for (int c = 0; c < layoutCase.out.size(); ++c)
                    if (buffer.getMagnitude (c, 0, 512) != 0.0f)
                    {
                        std::fprintf (stderr, "%s: not silent at %g Hz\n", layoutCase.name, absurd);
                        std::_Exit (5);
                    }
            }
            plugin->releaseResources();
        }

        // Six blocks are 3072 samples; five would end at 2560, just short of the echo at 2580.
        const auto out = render (*plugin, layoutCase, 6, [] (int c, int i) { return i == 0 && c == 0 ? 1.0f : 0.0f; });
        if (std::abs (out[0][2580] - 1.0f) > 1.0e-5f || out[0][0] != 1.0f)
        {
            std::fprintf (stderr, "%s: no echo after the prepare at 48 kHz\n", layoutCase.name);
            std::_Exit (6);
        }
    }
    // EXPECT_EXIT looks for this text on stderr, in addition to exit code 0.
    std::fprintf (stderr, "echoes again\n");
    std::_Exit (0);
}

TEST (HostAudio, AbsurdSampleRatesUnderAnAddressSpaceLimit)
{
    // The threadsafe style starts the test binary afresh for the child instead of carrying on from
    // a bare fork, which matters once other threads may be running.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (absurdRatesThroughTheBundle(), testing::ExitedWithCode (0), "echoes again");
}
} // namespace
