// The engine against the plain reference model, bit for bit, for every
// implementation of the cascades the machine can run.

#include "EngineTestSupport.h"

#include <string>

using namespace rivulen::test;
using korvalis::EngineKernel;

namespace
{
reference::Parameters defaults()
{
    return {};
}

// The values follow the order in which the fields are declared, so reordering the struct would
// shift them without an error.
reference::Parameters allMinimum()
{
    return {5.0f, 0.0f, 0.0f, -100.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 0.0f};
}

// At the minimum Send and Return are both 0 and no echo reaches the output. Raising just these two
// makes the other minimum settings audible.
reference::Parameters minimumHeard()
{
    auto p = allMinimum();
    p.send = p.returnLevel = 100.0f;
    return p;
}

reference::Parameters allMaximum()
{
    return {200.0f, 300.0f, 100.0f, 100.0f, 100.0f, 5.0f, 100.0f, 100.0f, 100.0f, 100.0f};
}

// Takes the set by value and returns the changed copy, so calls can be chained without touching
// the set they started from.
reference::Parameters with (reference::Parameters p, float reference::Parameters::*field, float value)
{
    p.*field = value;
    return p;
}

reference::Parameters shortAndDeep()
{
    auto p = with (defaults(), &reference::Parameters::range, 5.0f);
    return with (p, &reference::Parameters::depth, 100.0f);
}

reference::Parameters fastLfo()
{
    auto p = with (defaults(), &reference::Parameters::frequency, 5.0f);
    return with (p, &reference::Parameters::depth, 60.0f);
}

reference::Parameters fullFeedback()
{
    auto p = with (defaults(), &reference::Parameters::feedback, 100.0f);
    p.depth = 30.0f;
    p.returnLevel = 100.0f;
    return p;
}

// Every block moves: Range sweeps, Damping crosses zero, the LFO speeds up.
reference::Parameters automated (int block)
{
    reference::Parameters p;
    // Climbs from 0 to 0.995 over 200 blocks and then drops back to 0, so the sweep also contains
    // a sudden jump. At block 100 it is 0.5, which gives Range 102.5, Deviation 150 and Frequency
    // 1.2875.
    const float phase = (float) (block % 200) / 200.0f;
    p.range = 5.0f + 195.0f * phase;
    p.deviation = 300.0f * (1.0f - phase);
    p.feedback = 20.0f + 80.0f * phase;
    // Steps from -60 to 60 in twenties over seven blocks, then starts again. Block 100 leaves a
    // remainder of 2 and so gets -20.
    p.damping = (float) ((block % 7) - 3) * 20.0f;
    p.stereo = 100.0f * phase;
    p.frequency = 0.05f + 4.95f * phase * phase;
    p.depth = 100.0f * phase;
    p.input = 50.0f;
    p.send = 80.0f + (float) (block % 3);
    p.returnLevel = 60.0f;
    return p;
}

struct Scenario
{
    const char* name;
    double sampleRate;
    int blockSize, inputs, outputs;
    double seconds;
    reference::Parameters first, second; // alternate every 0.4 s
    bool resetFirst;
    // When set, automated supplies the parameters for each block and first and second are not
    // used.
    bool automate;
};

const Scenario scenarios[] = {
    {"defaults_48k_512_stereo", 48000.0, 512, 2, 2, 3.0, defaults(), defaults(), false, false},
    {"defaults_44k_37_monoToStereo", 44100.0, 37, 1, 2, 2.0, defaults(), defaults(), false, false},
    {"defaults_44k_1_mono", 44100.0, 1, 1, 1, 0.5, defaults(), defaults(), true, false},
    {"maximum_48k_4096_stereo", 48000.0, 4096, 2, 2, 3.0, allMaximum(), allMaximum(), false, false},
    {"minimum_44k_512_stereo", 44100.0, 512, 2, 2, 1.5, allMinimum(), minimumHeard(), false, false},
    {"range5Depth100_48k_37_stereo", 48000.0, 37, 2, 2, 2.0, shortAndDeep(), shortAndDeep(), true, false},
    {"frequency5_48k_512_monoToStereo", 48000.0, 512, 1, 2, 2.0, fastLfo(), fastLfo(), false, false},
    {"dampingMinus50Plus50_44k_512_stereo", 44100.0, 512, 2, 2, 2.0,
     with (defaults(), &reference::Parameters::damping, -50.0f),
     with (defaults(), &reference::Parameters::damping, 50.0f), false, false},
    {"dampingPlus50_48k_1_mono", 48000.0, 1, 1, 1, 0.5, with (defaults(), &reference::Parameters::damping, 50.0f),
     with (defaults(), &reference::Parameters::damping, 50.0f), true, false},
    {"dampingExtremes_44k_4096_monoToStereo", 44100.0, 4096, 1, 2, 2.0,
     with (defaults(), &reference::Parameters::damping, -100.0f),
     with (defaults(), &reference::Parameters::damping, 100.0f), true, false},
    {"feedback100_48k_4096_mono", 48000.0, 4096, 1, 1, 3.0, fullFeedback(), fullFeedback(), true, false},
    {"automation_48k_37_stereo", 48000.0, 37, 2, 2, 2.0, defaults(), defaults(), false, true},
    {"automation_44k_512_monoToStereo", 44100.0, 512, 1, 2, 2.0, defaults(), defaults(), true, true},
    {"maximum_96k_512_stereo", 96000.0, 512, 2, 2, 1.0, allMaximum(), shortAndDeep(), false, false},
    {"range5Depth100_8k_64_monoToStereo", 8000.0, 64, 1, 2, 2.0, shortAndDeep(), fastLfo(), true, false},
};

// AVX2 is listed only where the processor has it, because running its instructions elsewhere would
// crash. AVX-512 is always listed and relies on SetUp to skip it.
std::vector<EngineKernel> kernelsOfThisMachine()
{
    std::vector<EngineKernel> k{EngineKernel::plain, EngineKernel::sse2, EngineKernel::automatic};
    if (korvalis::CascadeEngine::isAvx2Supported())
        k.push_back (EngineKernel::avx2);
    // Listed everywhere, so that a machine without it says it skipped it.
    k.push_back (EngineKernel::avx512);
    return k;
}

// These become part of the test names, so they must be unique and free of spaces and punctuation.
const char* kernelName (EngineKernel k)
{
    switch (k)
    {
        case EngineKernel::plain:
            return "plain";
        case EngineKernel::sse2:
            return "sse2";
        case EngineKernel::avx2:
            return "avx2";
        case EngineKernel::avx512:
            return "avx512";
        case EngineKernel::automatic:
            break;
    }
    return "automatic";
}

class EngineMatchesModel : public ::testing::TestWithParam<EngineKernel>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body, and with it the unsupported instructions, from
        // running.
        if (GetParam() == EngineKernel::avx512 && !korvalis::CascadeEngine::isAvx512Supported())
            GTEST_SKIP() << "this processor lacks AVX-512 (F, DQ, BW and VL)";
    }
};

TEST_P (EngineMatchesModel, EveryScenario)
{
    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);
        SideBySide run (GetParam(), s.sampleRate, s.blockSize, s.inputs, s.outputs);
        if (s.resetFirst)
            run.reset();

        // Rounded up so that the last part of a block is not lost: 2 s at 44100 Hz in blocks of 37
        // is 2383.8, so 2384 blocks run.
        const int blocks = (int) std::ceil (s.seconds * s.sampleRate / s.blockSize);
        // At 48000 Hz and 512 samples this is 37.5, cut to 37 blocks. The lower limit of 1 matters
        // for blocks longer than 0.4 s, where a result of 0 would be divided by below.
        const int blocksPerSetting = std::max (1, (int) (0.4 * s.sampleRate / s.blockSize));

        for (int b = 0; b < blocks; ++b)
        {
            const auto& p = s.automate ? automated (b) : ((b / blocksPerSetting) % 2 == 0 ? s.first : s.second);
            // Ends this scenario only. The ones after it still run with a fresh pair.
            if (!run.run (p))
                break;
        }
    }
}

// Reset, prepare again, empty blocks and short blocks in the middle of a run.
TEST_P (EngineMatchesModel, AcrossLifecycleCalls)
{
    SideBySide run (GetParam(), 48000.0, 256, 2, 2);
    auto p = with (defaults(), &reference::Parameters::damping, -30.0f);

    // Captures p by reference, so the changes made to it between the calls below take effect in
    // the next blocks. It returns a bool because the assertion macros cannot be used in a function
    // that returns a value.
    auto render = [&] (int blocks, int numSamples = -1)
    {
        for (int b = 0; b < blocks; ++b)
            if (!run.run (p, numSamples))
                return false;
        return true;
    };

    ASSERT_TRUE (render (60));
    run.reset();
    ASSERT_TRUE (render (1, 0));
    p.range = 150.0f;
    ASSERT_TRUE (render (40, 17));
    run.prepare (99);
    ASSERT_TRUE (render (40));
    p.returnLevel = 100.0f;
    p.depth = 100.0f;
    ASSERT_TRUE (render (1, 0));
    ASSERT_TRUE (render (60, 255));
}

// The automatic choice counts as fast too, so the tests that use this also require it to pick
// something other than plain.
bool isFast (EngineKernel k)
{
    return k != EngineKernel::plain;
}

// A fresh engine glides Range up from 0: the first samples read the slots they
// write and run in the per-line order, then the vector path takes over.
TEST_P (EngineMatchesModel, GlideFromNothingSwitchesPaths)
{
    for (int block : {512, 37})
    {
        SideBySide run (GetParam(), 48000.0, block, 2, 2);
        // Just under a second of sound: 93 blocks of 512 or 1297 blocks of 37.
        for (int b = 0; b < 48000 / block; ++b)
            ASSERT_TRUE (run.run (defaults()));

        if (isFast (GetParam()))
        {
            EXPECT_GT (korvalis::CascadeEngineInspector::plainOrderSamples (run.engine), 0);
            // The upper limit is 9600 samples, so an engine that never left the per-line order
            // would match the model and still fail here.
            EXPECT_LT (korvalis::CascadeEngineInspector::plainOrderSamples (run.engine), 2 * 4800);
        }
    }
}

// Silence long enough for every line to empty: the engine then skips the lines,
// and wakes up exactly when signal returns.
TEST_P (EngineMatchesModel, SilenceIsSkippedAndLeftExactly)
{
    struct Case
    {
        int inputs, outputs, block;
        float damping;
    };
    for (const auto& c : {Case{2, 2, 512, 0.0f}, Case{1, 1, 100, 0.0f}, Case{1, 2, 333, 0.0f}, Case{2, 2, 512, -20.0f}})
    {
        SideBySide run (GetParam(), 44100.0, c.block, c.inputs, c.outputs);
        run.signal.silence (0.3, 2.6);
        auto p = defaults();
        // With feedback the echoes would keep circulating and the lines would take longer to
        // empty.
        p.feedback = 0.0f;
        p.damping = c.damping;
        // The cast applies before the division, so 154350 samples in blocks of 512 make 301 whole
        // blocks.
        for (int b = 0; b < (int) (3.5 * 44100.0) / c.block; ++b)
            ASSERT_TRUE (run.run (p));

        // With Damping at -20 only the match with the model is required, not that any samples were
        // skipped.
        if (isFast (GetParam()) && c.damping == 0.0f)
        {
            EXPECT_GT (korvalis::CascadeEngineInspector::idleSamples (run.engine), 44100)
                << c.inputs << " " << c.outputs;
        }
    }

    // Before any signal at all, including right after a reset.
    SideBySide quiet (GetParam(), 48000.0, 256, 2, 2);
    quiet.signal.silence (0.0, 1.0);
    quiet.reset();
    // Runs 76800 samples, 1.6 s, so the signal returns while the test is still comparing.
    for (int b = 0; b < 300; ++b)
        ASSERT_TRUE (quiet.run (defaults()));
    if (isFast (GetParam()))
    {
        // The limit of 95488 is more than the samples run, so the count has to add up both
        // cascades: one silent second each, less two blocks of 256.
        EXPECT_GE (korvalis::CascadeEngineInspector::idleSamples (quiet.engine), 2 * 48000 - 512);
    }
}

// The right cascade stands still while the output is mono, so the two
// cascades' write positions part; then stereo again.
TEST_P (EngineMatchesModel, CascadesOutOfStep)
{
    SideBySide run (GetParam(), 48000.0, 200, 2, 2);
    auto p = with (defaults(), &reference::Parameters::depth, 40.0f);
    for (int b = 0; b < 100; ++b)
        ASSERT_TRUE (run.run (p));
    run.outputs = 1;
    // Moves the left cascade on by 37 times 7, or 259 samples, while the right one waits.
    for (int b = 0; b < 37; ++b)
        ASSERT_TRUE (run.run (p, 7));
    run.outputs = 2;
    p.damping = 35.0f;
    for (int b = 0; b < 150; ++b)
        ASSERT_TRUE (run.run (p));
    // Confirms that the positions really did part. Were they equal, the stereo blocks above would
    // have matched without testing the uneven case.
    EXPECT_NE (korvalis::CascadeEngineInspector::writePosition (run.engine, 0),
               korvalis::CascadeEngineInspector::writePosition (run.engine, 1));
}

// The last argument names each run after its kernel instead of a number, so a failure shows which
// one it was.
INSTANTIATE_TEST_SUITE_P (Kernels, EngineMatchesModel, ::testing::ValuesIn (kernelsOfThisMachine()),
                          [] (const auto& test) { return std::string (kernelName (test.param)); });
} // namespace
