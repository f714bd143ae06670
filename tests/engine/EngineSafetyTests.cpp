// What a hostile host can send the engine: samples and parameter values that
// are not numbers, samples so large that the lines overflow, and sample rates
// whose memory cannot be had.

#include "EngineTestSupport.h"
#include "common/AllocationCounter.h"

#include <cstdio>
#include <limits>
#include <string>

using namespace korvalis;
using namespace rivulen::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int badFrom = 48000; // one second in

std::vector<EngineKernel> kernels()
{
    std::vector<EngineKernel> k{EngineKernel::plain, EngineKernel::sse2};
    if (CascadeEngine::isAvx2Supported())
        k.push_back (EngineKernel::avx2);
    if (CascadeEngine::isAvx512Supported())
        k.push_back (EngineKernel::avx512);
    return k;
}

struct Layout
{
    const char* name;
    int inputs, outputs;
};

const Layout layouts[] = {{"mono", 1, 1}, {"monoToStereo", 1, 2}, {"stereo", 2, 2}};

struct BadInput
{
    const char* name;
    float value;
    int length; // samples from badFrom on
};

const float huge = 3.0e38f;
const BadInput nonNumbers[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), 1},
                               {"infinity", std::numeric_limits<float>::infinity(), 1},
                               {"minusInfinity", -std::numeric_limits<float>::infinity(), 1},
                               {"NaNs", std::numeric_limits<float>::quiet_NaN(), 300}};

// Renders `seconds` of the test programme (silent from `silentFrom` on) in
// blocks, with `bad` in place of the input from badFrom on, on every input
// channel.
std::vector<std::vector<float>> render (CascadeEngine& engine, const Layout& l, const EngineParameters& p,
                                        double seconds, const BadInput* bad, double silentFrom = 1.0e9,
                                        int block = blockSize)
{
    Signal signal (rate);
    signal.silence (silentFrom, 1.0e9);
    const int total = (int) (seconds * rate);
    std::vector<std::vector<float>> out ((size_t) l.outputs);
    std::vector<float> buffer[2];
    for (auto& b : buffer)
        b.resize ((size_t) block);

    for (int done = 0; done < total; done += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const int t = done + i;
            for (int c = 0; c < 2; ++c)
            {
                const float x = c < l.inputs ? signal.next (c) : 0.25f;
                const bool replaced = bad != nullptr && c < l.inputs && t >= badFrom && t < badFrom + bad->length;
                buffer[c][(size_t) i] = replaced ? bad->value : x;
            }
        }
        float* channels[2] = {buffer[0].data(), buffer[1].data()};
        engine.process (p, channels, l.inputs, l.outputs, block);
        for (int c = 0; c < l.outputs; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer[c].begin(), buffer[c].end());
    }
    return out;
}

EngineParameters withFeedback (float feedback)
{
    EngineParameters p;
    p.feedback = feedback;
    p.depth = 40.0f;
    p.returnLevel = 100.0f;
    return p;
}

// First sample from `from` on that is not finite; -1 if none.
long firstNonFinite (const std::vector<std::vector<float>>& out, size_t from = 0)
{
    for (const auto& channel : out)
        for (size_t i = from; i < channel.size(); ++i)
            if (!std::isfinite (channel[i]))
                return (long) i;
    return -1;
}

struct Twins
{
    explicit Twins (EngineKernel kernel, int block = blockSize)
    {
        for (auto* e : {&a, &b})
        {
            e->setKernel (kernel);
            std::srand (11);
            e->prepare (rate, block);
        }
    }
    CascadeEngine a, b;
};

//==============================================================================
// A sample that is not a number is silence, for the dry path and the send
// alike: the output is the same, bit for bit, as with a zero in its place,
// and the echoes of everything else play on.
TEST (NonFiniteInput, IsSilenceOnEveryPath)
{
    const BadInput zero{"zero", 0.0f, 0};
    for (auto kernel : kernels())
        for (const auto& l : layouts)
            for (float feedback : {0.0f, 100.0f})
                for (const auto& bad : nonNumbers)
                {
                    SCOPED_TRACE (testing::Message()
                                  << (int) kernel << " " << l.name << " feedback " << feedback << " " << bad.name);
                    Twins t (kernel);
                    auto asZero = bad;
                    asZero.value = zero.value;
                    const auto out = render (t.a, l, withFeedback (feedback), 2.0, &bad);
                    const auto expected = render (t.b, l, withFeedback (feedback), 2.0, &asZero);

                    ASSERT_EQ (firstNonFinite (out), -1);
                    for (size_t c = 0; c < out.size(); ++c)
                        for (size_t i = 0; i < out[c].size(); ++i)
                            ASSERT_TRUE (sameBits (out[c][i], expected[c][i])) << c << " " << i;
                    EXPECT_EQ (korvalis::CascadeEngineInspector::recoveries (t.a), 0);
                }
}

// Samples so large that the lines overflow: the output stays finite, and the
// cascades restart from silence as soon as the overflow reaches the output.
TEST (NonFiniteInput, HugeSamplesOverflowAndTheLinesRestart)
{
    // The long run is still coming in when its first echo overflows.
    const BadInput runs[] = {{"huge", huge, 100},
                             {"hugeNegative", -huge, 100},
                             {"largest", 3.4028235e38f, 3},
                             {"longLargest", 3.4028235e38f, 6000}};
    struct Setting
    {
        const char* name;
        float feedback, damping;
    };
    const Setting settings[] = {{"feedback0", 0.0f, 0.0f}, {"feedback100", 100.0f, 0.0f}, {"damped", 100.0f, -30.0f}};

    for (auto kernel : kernels())
        for (int block : {blockSize, 37})
            for (const auto& l : layouts)
                for (const auto& setting : settings)
                    for (const auto& bad : runs)
                    {
                        SCOPED_TRACE (testing::Message() << (int) kernel << " " << block << " " << l.name << " "
                                                         << setting.name << " " << bad.name);
                        Twins t (kernel, block);
                        auto p = withFeedback (setting.feedback);
                        p.damping = setting.damping;
                        // Input stops with the huge samples.
                        const auto out = render (t.a, l, p, 2.5, &bad, 1.0, block);

                        EXPECT_EQ (firstNonFinite (out), -1);
                        EXPECT_GE (korvalis::CascadeEngineInspector::recoveries (t.a), 1);
                        for (const auto& channel : out)
                            for (size_t i = (size_t) (1.5 * rate); i < channel.size(); ++i)
                                ASSERT_EQ (channel[i], 0.0f) << i << ": silence after the restart";
                        for (int c = 0; c < 2; ++c)
                            EXPECT_EQ (korvalis::CascadeEngineInspector::feedbackMemory (t.a, c), 0.0f);
                    }
}

// Without them, the same programme at full feedback is never silent: the
// silence above is the restart's.
TEST (NonFiniteInput, FullFeedbackRingsOnWithoutTheOverflow)
{
    CascadeEngine engine;
    engine.prepare (rate, blockSize);
    const auto out = render (engine, layouts[0], withFeedback (100.0f), 2.5, nullptr, 1.0);
    float loudest = 0.0f;
    for (size_t i = (size_t) (1.5 * rate); i < out[0].size(); ++i)
        loudest = std::max (loudest, std::abs (out[0][i]));
    EXPECT_GT (loudest, 0.01f);
    EXPECT_EQ (korvalis::CascadeEngineInspector::recoveries (engine), 0);
}

// A parameter value that is not a number (a host can send one through the
// normalised range) keeps the value of the block before.
TEST (NonFiniteInput, ParameterValuesKeepTheirLastNumber)
{
    for (const auto& definition : kParameterDefinitions)
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        {
            const auto field = definition.engineField;
            Twins t (EngineKernel::automatic);
            Signal signal (rate);
            std::vector<float> a[2], b[2];
            for (int block = 0; block < 120; ++block)
            {
                EngineParameters p;
                p.damping = -20.0f;
                p.depth = 30.0f;
                p.range = 40.0f + (float) block * 0.5f;
                auto q = p;
                if (block >= 40 && block < 43)
                {
                    q.*field = bad;
                    if (field == &EngineParameters::range)
                        p.range = 40.0f + 39.0f * 0.5f; // what the engine had last
                }
                for (int c = 0; c < 2; ++c)
                {
                    a[c].resize (blockSize);
                    for (auto& v : a[c])
                        v = signal.next (c);
                    b[c] = a[c];
                }
                float* ca[2] = {a[0].data(), a[1].data()};
                float* cb[2] = {b[0].data(), b[1].data()};
                t.a.process (q, ca, 2, 2, blockSize);
                t.b.process (p, cb, 2, 2, blockSize);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (a[c][(size_t) i]) && sameBits (a[c][(size_t) i], b[c][(size_t) i]))
                            << block << " " << c << " " << i;
            }
        }
}

//==============================================================================
struct FailingPrepare
{
    const char* name;
    long long allocation; // the first that fails: 0 is the work buffers, 1 and 2 the cascades' rings
};

const FailingPrepare failures[] = {{"workBuffers", 0}, {"leftCascade", 1}, {"rightCascade", 2}};

// An engine that cannot get its memory plays silence, allocates nothing, and
// is whole again after the next prepare that succeeds.
TEST (MemoryFailure, PrepareWithoutMemoryIsSilentThenRecovers)
{
    for (const auto& f : failures)
        for (const auto& l : layouts)
        {
            SCOPED_TRACE (testing::Message() << f.name << " " << l.name);
            SideBySide run (EngineKernel::automatic, rate, blockSize, l.inputs, l.outputs);
            for (int b = 0; b < 30; ++b)
                ASSERT_TRUE (run.run (reference::Parameters{}));

            const auto held = allocations::liveBytes();
            {
                allocations::FailFrom failing (f.allocation);
                EXPECT_FALSE (run.engine.prepare (rate, blockSize));
            }
            EXPECT_FALSE (run.engine.isPrepared());
            EXPECT_GE (held - allocations::liveBytes(), 64LL * 48000 * 4) << "nothing kept of either set";

            std::vector<float> buffer[2];
            for (auto& b : buffer)
                b.assign (blockSize, 0.5f);
            float* channels[2] = {buffer[0].data(), buffer[1].data()};
            allocations::Scope scope;
            for (int b = 0; b < 10; ++b)
                run.engine.process ({}, channels, l.inputs, l.outputs, blockSize);
            EXPECT_EQ (scope.count(), 0);
            for (int c = 0; c < l.outputs; ++c)
                for (float v : buffer[c])
                    ASSERT_EQ (v, 0.0f);

            // The model kept running meanwhile only in what the engine keeps too.
            run.prepare (5);
            for (int b = 0; b < 200; ++b)
                ASSERT_TRUE (run.run (reference::Parameters{}));
        }
}

TEST (MemoryFailure, RatesThatAreNotPositiveNumbersLeaveTheEngineSilent)
{
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), -48000.0, 0.0, std::numeric_limits<double>::infinity(), 1.0e300})
    {
        SCOPED_TRACE (bad);
        CascadeEngine engine;
        EXPECT_FALSE (engine.prepare (bad, 64));
        std::vector<float> l (64, 0.5f), r (64, 0.5f);
        float* channels[2] = {l.data(), r.data()};
        engine.process ({}, channels, 2, 2, 64);
        for (size_t i = 0; i < 64; ++i)
            ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f);
        EXPECT_TRUE (engine.prepare (rate, 64));
    }
}
} // namespace
