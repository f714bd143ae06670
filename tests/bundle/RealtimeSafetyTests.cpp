// The audio thread of the shipped bundle, counted around the wrapper's
// process call as a host makes it: after the first blocks it allocates
// nothing and makes no system call, and the locks it takes are the ones
// listed here.

#include "AudioThreadProbe.h"
#include "Lv2TestHost.h"
#include "Vst3Host.h"
#include "common/ExpectedIdentity.h"
#include "common/HermeticEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using namespace rivulen;

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;
constexpr int warmUpBlocks = 64;

struct Totals
{
    long long allocations = 0, frees = 0, locks = 0, systemCalls = 0, writes = 0;
    const char* firstSystemCall = nullptr;
    // Locks seen in every counted block, by address.
    std::vector<std::pair<const void*, long long>> distinct;

    void add (const test::Counts& c)
    {
        allocations += c.allocations;
        frees += c.frees;
        locks += c.locks;
        systemCalls += c.systemCalls;
        writes += c.writes;
        if (firstSystemCall == nullptr)
            firstSystemCall = c.firstSystemCall;
        for (int i = 0; i < c.distinctLocks; ++i)
        {
            auto it = std::find_if (distinct.begin(), distinct.end(),
                                    [&] (const auto& d) { return d.first == c.lockAddress[i]; });
            if (it == distinct.end())
                distinct.emplace_back (c.lockAddress[i], c.lockCount[i]);
            else
                it->second += c.lockCount[i];
        }
    }

    void print (const char* what, long long blocks, double seconds = 0.0) const
    {
        std::printf (
            "%s: %lld blocks, %lld allocations, %lld frees, %lld system calls (%lld writes), %lld locks of %zu mutexes",
            what, blocks, allocations, frees, systemCalls, writes, locks, distinct.size());
        if (seconds > 0.0)
            std::printf ("; per second: %.1f writes, %.1f locks, %.1f allocations", (double) writes / seconds,
                         (double) locks / seconds, (double) allocations / seconds);
        std::printf ("\n");
        for (const auto& d : distinct)
            std::printf ("    mutex %p: %lld locks, %.2f per block\n", d.first, d.second,
                         (double) d.second / (double) blocks);
    }
};

void fillInput (test::Plugin& plugin, int block)
{
    for (int i = 0; i < blockSize; ++i)
    {
        const auto t = (double) (block * blockSize + i) / sampleRate;
        plugin.inputLeft[(size_t) i] = (float) (0.25 * std::sin (2.0 * M_PI * 220.0 * t));
        plugin.inputRight[(size_t) i] = (float) (0.25 * std::sin (2.0 * M_PI * 330.0 * t));
    }
}

// All ten parameters move in every block, as a host's automation lanes do.
void automateAll (test::Plugin& plugin, test::ParameterChanges& changes, int block)
{
    changes.clear();
    for (size_t p = 0; p < plugin.parameterIDs.size(); ++p)
        changes.add (plugin.parameterIDs[p], 0.5 + 0.4 * std::sin (0.05 * block + (double) p));
}

Totals runBlocks (test::Plugin& plugin, int blocks, bool automate)
{
    test::ParameterChanges changes;
    Totals totals;

    for (int block = 0; block < warmUpBlocks + blocks; ++block)
    {
        fillInput (plugin, block);
        if (automate)
            automateAll (plugin, changes, block);

        const auto counted = block >= warmUpBlocks;
        if (counted)
            test::arm();
        plugin.process (automate ? &changes : nullptr);
        if (counted)
            totals.add (test::disarm());
    }
    return totals;
}

bool outputIsFinite (const test::Plugin& plugin)
{
    for (size_t i = 0; i < plugin.outputLeft.size(); ++i)
        if (!std::isfinite (plugin.outputLeft[i]) || !std::isfinite (plugin.outputRight[i]))
            return false;
    return true;
}
} // namespace

// With nothing changing, each block takes exactly one lock: the processor's
// callback lock, held by the wrapper around processBlock. In every layout.
TEST (RealtimeSafety, SteadyStateTakesOnlyTheCallbackLock)
{
    const struct
    {
        int inputs, outputs;
    } layouts[] = {{2, 2}, {1, 2}, {1, 1}};

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (std::to_string (layout.inputs) + " in, " + std::to_string (layout.outputs) + " out");
        test::HermeticEnvironment home;
        test::Plugin plugin (test::bundleLibrary(), sampleRate, blockSize);
        ASSERT_TRUE (plugin.ok()) << plugin.error;
        ASSERT_EQ (plugin.parameterIDs.size(), (size_t) test::numParameters);
        ASSERT_TRUE (plugin.startProcessing (layout.inputs, layout.outputs));

        constexpr int blocks = 2000;
        const auto totals = runBlocks (plugin, blocks, false);
        totals.print ("steady state, editor closed", blocks);

        EXPECT_TRUE (outputIsFinite (plugin));
        EXPECT_EQ (totals.allocations, 0);
        EXPECT_EQ (totals.frees, 0);
        EXPECT_EQ (totals.systemCalls, 0)
            << "first: " << (totals.firstSystemCall != nullptr ? totals.firstSystemCall : "");
        EXPECT_EQ (totals.locks, blocks);
        EXPECT_EQ (totals.distinct.size(), 1u);
    }
}

// Host automation of all ten parameters in every block, editor closed: still
// nothing allocated and no system call; the locks are the parameters'
// listener locks, counted per change.
TEST (RealtimeSafety, AutomationWithTheEditorClosedMakesNoSystemCall)
{
    test::HermeticEnvironment home;
    test::Plugin plugin (test::bundleLibrary(), sampleRate, blockSize);
    ASSERT_TRUE (plugin.ok()) << plugin.error;
    ASSERT_TRUE (plugin.startProcessing());

    constexpr int blocks = 2000;
    const auto totals = runBlocks (plugin, blocks, true);
    totals.print ("all ten parameters automated, editor closed", blocks);

    // The callback lock, and for each changed parameter its own listener lock
    // and the listener lock of its adapter in the parameter tree.
    EXPECT_EQ (totals.locks, (long long) blocks * (1 + 2 * test::numParameters));
    EXPECT_EQ (totals.distinct.size(), (size_t) (1 + 2 * test::numParameters));

    EXPECT_TRUE (outputIsFinite (plugin));
    EXPECT_EQ (totals.allocations, 0);
    EXPECT_EQ (totals.frees, 0);
    EXPECT_EQ (totals.systemCalls, 0) << "first: " << (totals.firstSystemCall != nullptr ? totals.firstSystemCall : "");
}

// A host that sends blocks far longer than it promised, with automation
// points all through them: the wrapper cuts them into pieces of the promised
// size, and that allocates nothing and makes no system call either.
TEST (RealtimeSafety, BlocksLongerThanPromisedAllocateNothing)
{
    test::HermeticEnvironment home;
    test::Plugin plugin (test::bundleLibrary(), sampleRate, blockSize);
    ASSERT_TRUE (plugin.ok()) << plugin.error;
    ASSERT_TRUE (plugin.startProcessing());

    constexpr int longBlock = 5 * blockSize + 123;
    plugin.resizeChannels (longBlock);
    test::ParameterChanges changes;
    Totals totals;

    constexpr int blocks = 200;
    for (int block = 0; block < warmUpBlocks + blocks; ++block)
    {
        changes.clear();
        for (size_t p = 0; p < plugin.parameterIDs.size(); ++p)
            for (int k = 0; k < 4; ++k)
                changes.add (plugin.parameterIDs[p], 0.5 + 0.4 * std::sin (0.05 * block + (double) (p + k)),
                             (longBlock - 1) * k / 3);

        const auto counted = block >= warmUpBlocks;
        if (counted)
            test::arm();
        plugin.process (&changes, longBlock);
        if (counted)
            totals.add (test::disarm());
    }
    totals.print ("blocks of 2683 samples after a promise of 512, all ten parameters automated", blocks);

    EXPECT_TRUE (outputIsFinite (plugin));
    EXPECT_EQ (totals.allocations, 0);
    EXPECT_EQ (totals.frees, 0);
    EXPECT_EQ (totals.systemCalls, 0) << "first: " << (totals.firstSystemCall != nullptr ? totals.firstSystemCall : "");
}

// With the editor open, each parameter's attachments move the change to the
// message thread by posting a message from the audio thread: this measures
// how many posts that makes per second at real-time pace.
TEST (RealtimeSafety, AttachmentPostsWithTheEditorOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    test::HermeticEnvironment home;
    test::Plugin plugin (test::bundleLibrary(), sampleRate, blockSize);
    ASSERT_TRUE (plugin.ok()) << plugin.error;
    ASSERT_TRUE (plugin.startProcessing());
    ASSERT_TRUE (plugin.createView());
    ASSERT_TRUE (plugin.attachView());
    plugin.runLoop (300);

    std::atomic<bool> done{false};
    Totals totals;
    long long blocks = 0;
    double seconds = 0.0;

    std::thread audio (
        [&]
        {
            using clock = std::chrono::steady_clock;
            test::ParameterChanges changes;
            const auto period = std::chrono::duration<double> (blockSize / sampleRate);
            const auto start = clock::now();
            auto next = start;
            const auto counting = 4.0;

            for (int block = 0;; ++block)
            {
                fillInput (plugin, block);
                automateAll (plugin, changes, block);
                const auto counted = block >= warmUpBlocks;
                if (counted)
                    test::arm();
                plugin.process (&changes);
                if (counted)
                {
                    totals.add (test::disarm());
                    ++blocks;
                }

                next += std::chrono::duration_cast<clock::duration> (period);
                std::this_thread::sleep_until (next);

                if (counted && std::chrono::duration<double> (clock::now() - start).count() >
                                   counting + warmUpBlocks * period.count())
                    break;
            }
            seconds = (double) blocks * period.count();
            done = true;
        });

    while (!done)
        plugin.runLoop (20);
    audio.join();

    totals.print ("all ten parameters automated, editor open, real-time pace", blocks, seconds);
    std::printf ("attachment posts per second (writes to the message queue): %.1f, %.2f per block\n",
                 (double) totals.writes / seconds, (double) totals.writes / (double) blocks);

    plugin.runLoop (100);
    plugin.closeView();

    // One post at most per attachment and block: ten knobs, ten value
    // labels and the canvas's three parameters.
    constexpr int attachments = 23;
    EXPECT_GT (totals.writes, 0);
    EXPECT_LE (totals.writes, blocks * attachments);
    EXPECT_TRUE (outputIsFinite (plugin));
}

// The LV2 build in a host of our own, with the host changing all ten control
// ports in every block: the values are taken without an allocation or a
// system call.
TEST (RealtimeSafety, Lv2PortChangesInEveryBlockAllocateNothing)
{
    test::HermeticEnvironment home;
    test::Lv2TestHost host (RIVULEN_LV2_BUNDLE, rivulen::test::expected::lv2Uri);
    ASSERT_TRUE (host.ok());

    constexpr int blocks = 2000;
    Totals totals;

    for (int block = 0; block < warmUpBlocks + blocks; ++block)
    {
        for (uint32_t p = 0; p < 10; ++p)
            host.control (test::Lv2TestHost::firstParameter + p) =
                (float) (50.0 + 40.0 * std::sin (0.05 * block + (double) p));

        const auto counted = block >= warmUpBlocks;
        if (counted)
            test::arm();
        host.run (1);
        if (counted)
            totals.add (test::disarm());
    }

    totals.print ("LV2, all ten ports changed in every block", blocks);
    EXPECT_TRUE (host.outputIsFinite());
    EXPECT_EQ (totals.allocations, 0);
    EXPECT_EQ (totals.frees, 0);
    EXPECT_EQ (totals.systemCalls, 0) << "first: " << (totals.firstSystemCall != nullptr ? totals.firstSystemCall : "");
}
