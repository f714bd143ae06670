// A host that sends a block longer than the largest it promised in
// setupProcessing: the bundle processes it as if the host had cut it into
// pieces of the promised size, with each parameter point in the piece its
// offset falls in. Compared sample for sample with a second instance, on the
// same random line tables, that gets the cut calls. And a host that hands
// the plug-in its input in the buffers it is to write, or crossed between
// them: the same sound as in buffers of their own.

#include "Vst3Host.h"
#include "common/AddressSpaceLimit.h"
#include "common/HermeticEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace rivulen;

namespace
{
constexpr double sampleRate = 48000.0;

// What the plug-in prepares for when a host promises blocks of no samples.
constexpr int fallbackMaximum = 1024;

struct Point
{
    size_t parameter;
    Steinberg::int32 offset;
    double value;
};

// Automation that moves within the block: every point lands at its own
// sample, so a point applied in the wrong piece changes the sound.
std::vector<Point> automation (int block, int numSamples)
{
    std::vector<Point> points;
    for (size_t p : {0u, 2u, 3u, 4u, 9u})
        for (int k = 0; k < 4; ++k)
            points.push_back ({p, (Steinberg::int32) ((numSamples - 1) * k / 3),
                               0.5 + 0.45 * std::sin (0.7 * block + 1.3 * k + (double) p)});
    return points;
}

void fillInput (test::Plugin& plugin, long long firstSample, int from, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) (firstSample + i) / sampleRate;
        plugin.inputLeft[(size_t) (from + i)] = (float) (0.3 * std::sin (2.0 * M_PI * 220.0 * t) * std::sin (7.0 * t));
        plugin.inputRight[(size_t) (from + i)] = (float) (0.3 * std::sin (2.0 * M_PI * 347.0 * t));
    }
}

struct Output
{
    std::vector<float> left, right;
};

struct Instance
{
    Instance (int promised, int inputs, int outputs, int largestBlock)
        : plugin (test::bundleLibrary(), sampleRate, promised)
    {
        EXPECT_TRUE (plugin.ok()) << plugin.error;
        plugin.resizeChannels (largestBlock);
        // Both instances draw the same random line tables.
        std::srand (7);
        EXPECT_TRUE (plugin.startProcessing (inputs, outputs));
    }

    test::Plugin plugin;
    test::ParameterChanges changes;
};

// The blocks as the host sends them.
Output processWhole (Instance& instance, const std::vector<int>& blocks)
{
    Output out;
    long long at = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const auto n = blocks[b];
        fillInput (instance.plugin, at, 0, n);
        instance.changes.clear();
        for (const auto& point : automation ((int) b, n))
            instance.changes.add (instance.plugin.parameterIDs[point.parameter], point.value, point.offset);

        EXPECT_EQ (instance.plugin.process (&instance.changes, n), Steinberg::kResultTrue);
        out.left.insert (out.left.end(), instance.plugin.outputLeft.begin(), instance.plugin.outputLeft.begin() + n);
        out.right.insert (out.right.end(), instance.plugin.outputRight.begin(),
                          instance.plugin.outputRight.begin() + n);
        at += n;
    }
    return out;
}

// The same blocks as a host that keeps its promise cuts them.
Output processCut (Instance& instance, const std::vector<int>& blocks, int pieceSize)
{
    Output out;
    long long at = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const auto n = blocks[b];
        const auto points = automation ((int) b, n);

        for (int start = 0; start < n; start += pieceSize)
        {
            const auto length = std::min (pieceSize, n - start);
            fillInput (instance.plugin, at + start, 0, length);
            instance.changes.clear();
            for (const auto& point : points)
                if (point.offset >= start && point.offset < start + length)
                    instance.changes.add (instance.plugin.parameterIDs[point.parameter], point.value,
                                          point.offset - start);

            EXPECT_EQ (instance.plugin.process (&instance.changes, length), Steinberg::kResultTrue);
            out.left.insert (out.left.end(), instance.plugin.outputLeft.begin(),
                             instance.plugin.outputLeft.begin() + length);
            out.right.insert (out.right.end(), instance.plugin.outputRight.begin(),
                              instance.plugin.outputRight.begin() + length);
        }
        at += n;
    }
    return out;
}

struct LongBlockCase
{
    const char* name;
    int promised;
    std::vector<int> blocks;
    int inputs, outputs;
};

TEST (HostLongBlocks, AreProcessedAsTheCutCallsWouldBe)
{
    const LongBlockCase cases[] = {
        {"one sample more than promised", 512, {513, 513}, 2, 2},
        {"128 times the promise", 64, {8192}, 2, 2},
        {"a promise of no samples", 0, {512, 3000}, 2, 2},
        {"long and promised blocks mixed, mono in", 512, {300, 1537, 512, 4000}, 1, 2},
        {"mono in and out, a promise that divides nothing", 7, {100, 7, 1}, 1, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::HermeticEnvironment home;
        const auto largest = *std::max_element (c.blocks.begin(), c.blocks.end());

        Instance whole (c.promised, c.inputs, c.outputs, largest);
        Instance cut (c.promised, c.inputs, c.outputs, largest);
        ASSERT_EQ (whole.plugin.parameterIDs.size(), (size_t) test::numParameters);

        const auto expected = processCut (cut, c.blocks, c.promised > 0 ? c.promised : fallbackMaximum);
        const auto actual = processWhole (whole, c.blocks);

        ASSERT_EQ (actual.left.size(), expected.left.size());
        EXPECT_TRUE (actual.left == expected.left);
        EXPECT_TRUE (actual.right == expected.right);

        // Not silence: the comparison compares sound.
        EXPECT_TRUE (std::any_of (actual.left.begin(), actual.left.end(), [] (float x) { return x != 0.0f; }));
    }
}
// A negative length is a block of no samples: the host's buffers are left
// alone, and the next block plays as it would have.
TEST (HostLongBlocks, ANegativeLengthIsNoSamples)
{
    test::HermeticEnvironment home;
    Instance hostile (512, 2, 2, 512);
    Instance kept (512, 2, 2, 512);

    std::fill (hostile.plugin.outputLeft.begin(), hostile.plugin.outputLeft.end(), 2.0f);
    std::fill (hostile.plugin.inputLeft.begin(), hostile.plugin.inputLeft.end(), 2.0f);
    EXPECT_EQ (hostile.plugin.process (nullptr, -512), Steinberg::kResultTrue);
    EXPECT_EQ (std::count (hostile.plugin.outputLeft.begin(), hostile.plugin.outputLeft.end(), 2.0f), 512);

    EXPECT_TRUE (processWhole (hostile, {512, 512}).left == processWhole (kept, {512, 512}).left);
}

// A promise of 2^31 - 1 samples is kept as far as memory allows: the bundle
// prepares for no more than a block any host sends and cuts the rest. Under
// an address space limit, so that the fault fails the test and not the machine.
void hugePromisesThroughTheBundle()
{
    if (!test::limitAddressSpaceGrowth (4ll << 30))
        std::_Exit (3);

    for (const auto promise : {2147483647, 100000000})
    {
        Instance huge (promise, 2, 2, 70000);
        Instance cut (65536, 2, 2, 70000);
        if (processWhole (huge, {512, 70000}).left != processCut (cut, {512, 70000}, 65536).left)
            std::_Exit (4);
    }

    std::fprintf (stderr, "prepared\n");
    std::_Exit (0);
}

TEST (HostLongBlocks, AHugePromiseIsPreparedWithinMemory)
{
    test::HermeticEnvironment home;
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (hugePromisesThroughTheBundle(), testing::ExitedWithCode (0), "prepared");
}

TEST (HostBuffers, InPlaceOrCrossedSoundAsSeparateBuffers)
{
    using Buffers = test::Plugin::Buffers;
    const struct
    {
        const char* name;
        int inputs, outputs;
        std::vector<int> blocks;
    } cases[] = {
        {"stereo, short and odd blocks", 2, 2, {64, 32, 17, 64, 1, 64}},
        {"stereo, a block longer than promised", 2, 2, {64, 300, 64}},
        {"mono in, stereo out", 1, 2, {64, 32, 64}},
        {"mono in and out", 1, 1, {64, 5, 64}},
    };

    for (const auto& c : cases)
        for (const auto buffers : {Buffers::inPlace, Buffers::crossed})
        {
            SCOPED_TRACE (std::string (c.name) + (buffers == Buffers::inPlace ? ", in place" : ", crossed"));
            test::HermeticEnvironment home;
            const auto largest = *std::max_element (c.blocks.begin(), c.blocks.end());

            Instance separate (64, c.inputs, c.outputs, largest);
            Instance shared (64, c.inputs, c.outputs, largest);
            shared.plugin.buffers = buffers;

            const auto expected = processWhole (separate, c.blocks);
            const auto actual = processWhole (shared, c.blocks);

            EXPECT_TRUE (actual.left == expected.left);
            EXPECT_TRUE (actual.right == expected.right);
            EXPECT_TRUE (std::any_of (actual.left.begin(), actual.left.end(), [] (float x) { return x != 0.0f; }));
        }
}
} // namespace
