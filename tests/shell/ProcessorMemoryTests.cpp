// The processor under memory the host's process cannot give it: no call lets
// an exception out, and processing allocates nothing.

#include "common/AddressSpaceLimit.h"
#include "common/AllocationCounter.h"
#include "engine/EngineTestSupport.h"

#include "shell/PluginProcessor.h"

#include <cstdio>

using namespace korvalis;
using namespace rivulen::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Runs in a child process with at most 1 GiB more address space than it has.
// Exits 0 when the processor came through silent and then worked again.
void absurdRatesUnderALimit()
{
    KorvalisTemplateAudioProcessor processor;
    if (!limitAddressSpaceGrowth (1LL << 30))
        std::_Exit (2);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (double absurd : {10.0e6, 16.7e6})
    {
        processor.prepareToPlay (absurd, blockSize);
        for (int b = 0; b < 4; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, blockSize);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (buffer.getSample (c, i) != 0.0f)
                    {
                        std::fprintf (stderr, "not silent at %g Hz\n", absurd);
                        std::_Exit (3);
                    }
        }
    }

    processor.prepareToPlay (rate, blockSize);
    processor.reset();
    float loudest = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        buffer.clear();
        if (b == 0)
            buffer.setSample (0, 0, 1.0f);
        processor.processBlock (buffer, midi);
        if (b > 0)
            loudest = std::max (loudest, buffer.getMagnitude (0, 0, blockSize));
    }
    std::fprintf (stderr, "loudest echo %g\n", (double) loudest);
    std::_Exit (loudest > 0.01f ? 0 : 4);
}

TEST (MemoryFailure, AbsurdSampleRatesUnderAnAddressSpaceLimit)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (absurdRatesUnderALimit(), testing::ExitedWithCode (0), "loudest echo");
}

// True when the call, with this thread's allocations failing from the given
// one on, lets an exception out.
template <typename Call>
bool throwsWhileFailing (long long failing, Call&& call)
{
    allocations::FailFrom failure (failing);
    try
    {
        call();
        return false;
    }
    catch (...)
    {
        return true;
    }
}

// The host's calls into the processor let no exception out, whichever of
// their allocations fails: a state that cannot be read changes nothing, one
// that cannot be written comes back empty.
TEST (MemoryFailure, ProcessorCallsLetNoExceptionOut)
{
    KorvalisTemplateAudioProcessor source;
    source.getParameters()[2]->setValueNotifyingHost (0.8f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);
    const float stored = source.getParameters()[2]->getValue();

    bool restored = false, saved = false;
    for (long long failing = 0; failing <= 64 || !(restored && saved); ++failing)
    {
        ASSERT_LT (failing, 100000);
        KorvalisTemplateAudioProcessor processor;
        const float before = processor.getParameters()[2]->getValue();

        EXPECT_FALSE (throwsWhileFailing (failing, [&]
                                          { processor.setStateInformation (state.getData(), (int) state.getSize()); }))
            << failing;
        const float after = processor.getParameters()[2]->getValue();
        EXPECT_TRUE (after == before || after == stored) << failing;
        restored = restored || after == stored;

        juce::MemoryBlock written;
        EXPECT_FALSE (throwsWhileFailing (failing, [&] { processor.getStateInformation (written); })) << failing;
        EXPECT_TRUE (written.isEmpty() || written.getSize() > 8u) << failing;
        saved = saved || !written.isEmpty();

        // The engine's own allocations: the work buffers, then each cascade's rings.
        EXPECT_FALSE (throwsWhileFailing (failing, [&] { processor.prepareToPlay (rate, blockSize); })) << failing;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

TEST (Memory, ProcessingAllocatesNothing)
{
    KorvalisTemplateAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    Signal signal (48000.0);

    auto fill = [&]
    {
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, signal.next (c));
    };

    processor.getParameters()[3]->setValue (0.2f); // Damping on
    fill();
    processor.processBlock (buffer, midi);

    allocations::Scope scope;
    for (int b = 0; b < 100; ++b)
    {
        fill();
        processor.processBlock (buffer, midi);
    }
    processor.reset();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (scope.count(), 0);

    // The engine alone, through changing settings, layouts and block sizes.
    CascadeEngine engine;
    engine.prepare (44100.0, 256);
    float* channels[2] = {buffer.getWritePointer (0), buffer.getWritePointer (1)};
    allocations::Scope engineScope;
    for (int b = 0; b < 300; ++b)
    {
        fill();
        EngineParameters p;
        p.damping = (float) (b % 3 - 1) * 40.0f;
        p.depth = (float) (b % 50) * 2.0f;
        engine.process (p, channels, 1 + b % 2, 2 - (b / 7) % 2, 1 + (b * 37) % 512);
    }
    EXPECT_EQ (engineScope.count(), 0);
}
} // namespace
