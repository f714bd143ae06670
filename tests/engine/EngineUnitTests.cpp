// The engine's building blocks and its behaviour as a whole.

#include "EngineTestSupport.h"
#include "common/AllocationCounter.h"

#include "engine/DelayLineBank.h"
#include "engine/FloatBits.h"
#include "engine/ParameterSmoother.h"

#include <cmath>
#include <limits>

#include <xmmintrin.h>

using namespace korvalis;
using namespace rivulen::test;

namespace
{
//==============================================================================
// One ring of a bank, read and moved on per sample as a lone delay line.
struct DelayLine
{
    // Clearing after allocating gives the tests a ring of zeros with the write position at 0, so a
    // read that reaches back before the first call returns 0.
    void prepare (float sampleRate)
    {
        bank.allocate (sampleRate, 0);
        bank.clear();
    }

    // The bank writes and reads at the current position and moves on only when told to, so advance
    // has to follow process once per sample. Without it the next call would land on the same ring
    // slot.
    float process (float input, float delaySeconds)
    {
        const float output = bank.process (0, input, delaySeconds);
        bank.advance();
        return output;
    }

    void clear() { bank.clear(); }
    int getLength() const { return bank.getLength(); }
    float getMaxDelay() const { return bank.getMaxDelay(); }
    int getWritePosition() const { return bank.getWritePosition(); }

    DelayLineBank bank;
};

TEST (DelayLine, WholeSampleDelaysAreExact)
{
    DelayLine line;
    EXPECT_EQ (line.process (1.0f, 0.0f), 0.0f) << "no storage: silence";

    line.prepare (48000.0f);
    ASSERT_EQ (line.getLength(), 48000);

    // Delay 0 returns the input, 10 samples the input of 10 calls earlier.
    std::vector<float> history;
    // 7919 leaves 41 when divided by 101, so the input runs -50, -9, 32, -28 and repeats only
    // after 101 calls. A read one sample off therefore cannot match. The values are whole numbers,
    // which floats hold exactly, so the test can ask for equality.
    for (int i = 0; i < 200; ++i)
    {
        const float x = (float) ((i * 7919) % 101) - 50.0f;
        history.push_back (x);
        const float delayed = line.process (x, 10.0f / 48000.0f);
        EXPECT_EQ (delayed, i >= 10 ? history[(size_t) i - 10] : 0.0f) << i;
    }
    EXPECT_EQ (line.process (3.5f, 0.0f), 3.5f);
}

TEST (DelayLine, HalfSampleIsTheCatmullRomMidpoint)
{
    DelayLine line;
    line.prepare (44100.0f);
    float out = 0.0f;
    for (int i = 0; i < 6; ++i)
        out = line.process ((float) i, 0.5f / 44100.0f);

    // Taps: 3, 4, the value just written (5), and the oldest ring sample (0).
    const float y0 = 3.0f, y1 = 4.0f, y2 = 5.0f, y3 = 0.0f, f = 0.5f;
    // With these taps c1 = 1, c2 = 10 - 7 = 3 and c3 = -1.5 - 1.5 = -3, so the result is 4.875. It
    // is not 4.5, because the tap ahead of the newest sample wraps round to the still empty end of
    // the ring and reads 0 instead of 6.
    const float c1 = (y2 - y0) * 0.5f;
    const float c2 = ((y2 + y2) - y3 * 0.5f) + (y0 - y1 * 2.5f);
    const float c3 = (y3 - y0) * 0.5f + (y1 - y2) * 1.5f;
    EXPECT_EQ (out, ((c3 * f + c2) * f + c1) * f + y1);

    // At a delay of 2.5 samples the four taps are 95, 96, 97 and 98, all of them already written,
    // so the curve through them is the straight line itself. The last input is 99, and 99 - 2.5 =
    // 96.5.
    DelayLine ramp;
    ramp.prepare (44100.0f);
    for (int i = 0; i < 100; ++i)
        out = ramp.process ((float) i, 2.5f / 44100.0f);
    EXPECT_FLOAT_EQ (out, 96.5f) << "a ramp interpolates to its midpoint";
}

TEST (DelayLine, DelaysOutsideTheRingAreClamped)
{
    DelayLine shortest, negative, longest, tooLong;
    for (auto* l : {&shortest, &negative, &longest, &tooLong})
        l->prepare (44100.0f);
    // The longest delay is one sample less than the ring's length of 44100, the distance to its
    // oldest sample.
    EXPECT_EQ (tooLong.getMaxDelay(), 44099.0f);

    // 88205 samples take the write position round the ring twice and a little further, so the
    // pairs are compared on an empty ring, on a full one and across the wrap.
    for (int i = 0; i < 44100 * 2 + 5; ++i)
    {
        const float x = (float) (i % 977) * 0.01f;
        ASSERT_EQ (negative.process (x, -0.3f), shortest.process (x, 0.0f));
        // Two seconds ask for 88200 samples, which must read the same as the limit of 44099.
        ASSERT_EQ (tooLong.process (x, 2.0f), longest.process (x, 44099.0f / 44100.0f));
    }

    // In a fresh ring the oldest sample is 0, whereas a delay of 0 would return the input, 1. The
    // expected 0 thus shows which end of the range an undefined delay falls to.
    DelayLine undefined;
    undefined.prepare (44100.0f);
    EXPECT_EQ (undefined.process (1.0f, std::nanf ("")), 0.0f)
        << "a delay that is not a number reads the oldest sample";
}

TEST (DelayLine, WrapsAroundWithoutAClick)
{
    DelayLine line;
    line.prepare (8000.0f);
    // The quarter sample makes the read interpolate, so at the ring's end its taps lie on both
    // sides of the wrap. 24000 samples pass that end three times.
    const float delay = 100.25f / 8000.0f;
    double maxStep = 0.0;
    float previous = 0.0f;
    for (int i = 0; i < 8000 * 3; ++i)
    {
        const float out = line.process ((float) std::sin (i * 0.01), delay);
        // The first 100 or so outputs come from the empty ring and the sine's start has a corner,
        // so the steps are measured only once the delay holds plain sine.
        if (i > 200)
            maxStep = std::max (maxStep, (double) std::abs (out - previous));
        previous = out;
    }
    // The sine moves 0.01 radians per sample, so its own steps never exceed 0.01. The remaining
    // one per cent allows for interpolation and rounding, while a wrong tap at the wrap would show
    // as a far larger step.
    EXPECT_LT (maxStep, 0.0101) << "steps stay those of the sine itself across the ring's end";

    line.clear();
    EXPECT_EQ (line.getWritePosition(), 0);
    // The delay reaches back to where the sine was stored, so a 0 here needs the ring's contents
    // cleared and not just its position.
    EXPECT_EQ (line.process (0.0f, 100.0f / 8000.0f), 0.0f);
}

//==============================================================================
TEST (ParameterSmoother, GlidesFromZeroWhenNewAndStepsWithTheOnePole)
{
    ParameterSmoother s;
    s.prepare (48000.0f);
    const float c = s.getCoefficient();
    // 12000 is 48000 / 4, the sample rate over the 4 Hz cutoff. The sum is done in double and
    // rounded to float once, at the end, since the comparison is exact.
    EXPECT_EQ (c, (float) (1.0 - std::exp (-2.0 * 3.141592653589793 / 12000.0)));
    EXPECT_NEAR (c, 5.2e-4, 0.05e-4);

    std::vector<float> out (4800);
    s.process (1.0f, out.data(), (int) out.size());
    // Starting from 0 with a target of 1, n steps leave (1 - c) to the power n still to go. The
    // first output has already taken one step, hence i + 1. The tolerance covers the rounding that
    // builds up in the float recursion.
    for (size_t i = 0; i < out.size(); i += 97)
        EXPECT_NEAR (out[i], 1.0 - std::pow (1.0 - c, (double) i + 1.0), 2.0e-5) << i;
    // About 63 % of the step after 1 / (2 pi 4 Hz).
    EXPECT_NEAR (out[(size_t) (48000.0 / (2.0 * 3.141592653589793 * 4.0))], 0.632, 0.002);

    ParameterSmoother at44;
    at44.prepare (44100.0f);
    EXPECT_NEAR (at44.getCoefficient(), 5.7e-4, 0.05e-4);
}

TEST (ParameterSmoother, StartsAtTheTargetAfterReset)
{
    ParameterSmoother s;
    s.prepare (48000.0f);
    float out[64];
    // This leaves the smoother part of the way towards 0.3, so the block after the reset would
    // show any value carried over.
    s.process (0.3f, out, 64);
    s.reset();
    s.process (0.8f, out, 64);
    for (float v : out)
        EXPECT_EQ (v, 0.8f);

    // An empty block after a reset only primes it: the next change glides.
    s.reset();
    s.process (0.5f, out, 0);
    EXPECT_TRUE (s.isPrimed());
    s.process (0.6f, out, 64);
    // One step covers about 0.0005 of the distance, so the first sample is near 0.50005 and the
    // last of the 64 near 0.503. A smoother left unprimed by the empty block would jump straight
    // to 0.6.
    EXPECT_GT (out[0], 0.5f);
    EXPECT_LT (out[63], 0.6f);
}

//==============================================================================
// An engine in a settled state: reset, so that every control sits at its target.
struct Settled
{
    // The reset has to follow prepare: a newly prepared smoother glides up from 0, while one that
    // was reset takes the first block's target at once. The tests below can then expect exact
    // levels from sample 0.
    Settled (double sampleRate, int inputs, int outputs, int block = 4096)
        : sr (sampleRate)
        , numInputs (inputs)
        , numOutputs (outputs)
        , blockSize (block)
    {
        engine.prepare (sr, blockSize);
        engine.reset();
        // Both channels exist even in the mono layouts, because impulse fills and copies two
        // whatever the engine is told to use.
        buffer.assign (2, std::vector<float> ((size_t) blockSize, 0.0f));
    }

    // Renders numSamples with an impulse on the given channels at sample 0.
    std::vector<std::vector<float>> impulse (const EngineParameters& p, int numSamples, bool left = true,
                                             bool right = false)
    {
        // Output comes in whole blocks, so the length is rounded up: 48000 samples in blocks of
        // 4096 give 49152. The engine is not reset here, so a second call on the same object would
        // start with the lines as the first one left them.
        std::vector<std::vector<float>> out (2);
        for (int done = 0; done < numSamples; done += blockSize)
        {
            for (auto& ch : buffer)
                std::fill (ch.begin(), ch.end(), 0.0f);
            if (done == 0)
            {
                buffer[0][0] = left ? 1.0f : 0.0f;
                buffer[1][0] = right ? 1.0f : 0.0f;
            }
            float* channels[2] = {buffer[0].data(), buffer[1].data()};
            // The engine works in place, so the buffer holds input before this call and output
            // after it. That is why it is cleared again for each block.
            engine.process (p, channels, numInputs, numOutputs, blockSize);
            for (int c = 0; c < 2; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), buffer[(size_t) c].begin(), buffer[(size_t) c].end());
        }
        return out;
    }

    double sr;
    int numInputs, numOutputs, blockSize;
    CascadeEngine engine;
    std::vector<std::vector<float>> buffer;
};

EngineParameters bareEchoes (float feedback)
{
    // These settings make each echo an exact copy. No dry signal is mixed in, send and return are
    // at unity, nothing moves the delay, and damping 0 bypasses the filters. An impulse of 1
    // therefore comes back as 1 on a single sample, and the tests can compare for equality.
    EngineParameters p;
    p.range = 6.0f; // 288 whole samples at 48 kHz
    p.deviation = 0.0f;
    p.feedback = feedback;
    p.damping = 0.0f;
    p.stereo = 0.0f;
    p.depth = 0.0f;
    p.input = 0.0f;
    p.send = 100.0f;
    p.returnLevel = 100.0f;
    return p;
}

// Delay of the lines in samples, as the engine computes it.
float lineDelaySamples (const EngineParameters& p, float sr)
{
    // The order of the two products matters, as float rounding depends on it and the callers need
    // exactly 288 for 6 ms at 48 kHz.
    return (p.range * 0.001f) * sr;
}

TEST (Cascade, NoFeedbackGivesOneEcho)
{
    Settled s (48000.0, 1, 1);
    const auto p = bareEchoes (0.0f);
    const float d = lineDelaySamples (p, 48000.0f);
    // The loop below has 288 written into it, so a delay that rounded to anything else must stop
    // the test here.
    ASSERT_EQ (d, 288.0f);

    const auto out = s.impulse (p, 48000);
    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], i == 288 ? 1.0f : 0.0f) << i;
}

TEST (Cascade, FullFeedbackTrips)
{
    Settled s (48000.0, 1, 1);
    // 12288 samples hold the first trip, which ends at 32 * 288 = 9216, and ten echoes of the
    // second, which begins at 9216 + 1 + 288 = 9505. That makes 42 echoes, enough for the 40 asked
    // for below.
    const auto out = s.impulse (bareEchoes (100.0f), 3 * 4096);
    const int d = 288;

    std::vector<size_t> echoes;
    for (size_t i = 0; i < out[0].size(); ++i)
        if (out[0][i] != 0.0f)
        {
            echoes.push_back (i);
            EXPECT_EQ (out[0][i], 1.0f) << i;
        }

    ASSERT_GE (echoes.size(), 40u);
    // One trip through the cascade gives 32 echoes, one line time apart. At full feedback none
    // loses level, so each is still exactly 1.
    for (size_t k = 0; k < 32; ++k)
        EXPECT_EQ (echoes[k], (k + 1) * d);
    // The first echo of the second trip: one sample plus one line time after the 32nd.
    EXPECT_EQ (echoes[32], echoes[31] + 1 + d);
    EXPECT_EQ (echoes[33], echoes[32] + d);
}

TEST (Cascade, DampingCutoffsAndBypass)
{
    struct Case
    {
        float damping, lowPassHz, highPassHz;
    };
    // The cutoffs follow a square law. At -50 the low-pass is at 20 + 19980 * 0.5 * 0.5 = 5015 Hz,
    // and at 50 the high-pass is at 20 + 1980 * 0.5 * 0.5 = 515 Hz. The filter on the other side
    // stays at its open end, 20000 or 20 Hz.
    const Case cases[] = {{-50.0f, 5015.0f, 20.0f},
                          {50.0f, 20000.0f, 515.0f},
                          {-100.0f, 20.0f, 20.0f},
                          {100.0f, 20000.0f, 2000.0f},
                          {0.0f, 20000.0f, 20.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.damping);
        Settled s (48000.0, 2, 2, 512);
        auto p = bareEchoes (50.0f);
        p.damping = c.damping;
        // Impulses on both sides put signal through both cascades' filters, which the isSilent
        // checks below depend on. The first echo, at sample 288, falls well inside the 2048
        // rendered.
        s.impulse (p, 2048, true, true);

        // The coefficients are compared exactly, so this keeps to float from here on: the factor
        // is rounded first and then multiplied by the cutoff.
        const float w = (float) (2.0 * 3.141592653589793 / 48000.0);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (korvalis::CascadeEngineInspector::lowPass (s.engine, ch).getCoefficient(),
                       1.0f - std::exp (-c.lowPassHz * w));
            EXPECT_EQ (korvalis::CascadeEngineInspector::highPass (s.engine, ch).getCoefficient(),
                       1.0f - std::exp (-c.highPassHz * w));
            EXPECT_EQ (korvalis::CascadeEngineInspector::lowPass (s.engine, ch).isSilent(), c.damping == 0.0f)
                << "Damping 0 bypasses the filters";
            EXPECT_EQ (korvalis::CascadeEngineInspector::highPass (s.engine, ch).isSilent(), c.damping == 0.0f);
        }
    }
}

TEST (Cascade, DampingShapesEveryEcho)
{
    // A 10 kHz tone loses about 6 dB per line with the low-pass at 20 Hz.
    Settled s (48000.0, 1, 1, 4096);
    auto p = bareEchoes (100.0f);
    // 50 ms is 2400 samples, the length of the burst, so the echoes follow each other without
    // overlapping and each can be measured alone.
    p.range = 50.0f;
    p.damping = -100.0f;
    std::vector<float> in (4096);
    // With one input and one output the engine leaves the second channel alone, so it may be null.
    float* channels[2] = {in.data(), nullptr};
    double energy[3] = {};
    for (int b = 0; b < 3; ++b)
    {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] =
                b == 0 && i < 2400 ? (float) std::sin (2.0 * 3.141592653589793 * 10000.0 * (double) i / 48000.0) : 0.0f;
        s.engine.process (p, channels, 1, 1, 4096);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const int t = b * 4096 + (int) i;
            // Echo k of the burst spans [(k + 1) 2400, (k + 2) 2400).
            const int k = t / 2400 - 1;
            // Sample 6000 gives k = 6000 / 2400 - 1 = 1 and lies 1200 into that echo, so it
            // counts. The 200 samples at either end are left out because the filters are still
            // settling there. Before sample 2400 k is -1 and nothing is counted.
            if (k >= 0 && k < 3 && t % 2400 > 200 && t % 2400 < 2200)
                energy[k] += (double) in[i] * in[i];
        }
    }
    // A loss of 6 dB is a quarter of the energy. Each echo has passed one more line than the one
    // before, so neighbouring echoes show the loss of a single line.
    EXPECT_NEAR (10.0 * std::log10 (energy[1] / energy[0]), -6.0, 0.5);
    EXPECT_NEAR (10.0 * std::log10 (energy[2] / energy[1]), -6.0, 0.5);
}

//==============================================================================
TEST (Routing, MonoToMonoWritesChannelZeroOnly)
{
    CascadeEngine engine;
    engine.prepare (48000.0, 64);
    std::vector<float> left (64, 0.5f), spare (64, 0.125f);
    float* channels[2] = {left.data(), spare.data()};
    engine.process ({}, channels, 1, 1, 64);
    for (float v : spare)
        ASSERT_EQ (v, 0.125f);
    // The write positions show which cascades ran: the left moved on by the block's 64 samples,
    // the right not at all.
    EXPECT_EQ (korvalis::CascadeEngineInspector::writePosition (engine, 1), 0) << "the right cascade stands still";
    EXPECT_EQ (korvalis::CascadeEngineInspector::writePosition (engine, 0), 64);
}

TEST (Routing, MonoInputFeedsBothCascades)
{
    Settled s (48000.0, 1, 2);
    auto p = bareEchoes (50.0f);
    auto out = s.impulse (p, 4096);
    EXPECT_EQ (out[0], out[1]) << "Stereo 0 %: both sides identical";
    // The first echo comes back at full level although feedback is at 50.
    EXPECT_EQ (out[0][288], 1.0f);

    Settled wide (48000.0, 1, 2);
    p.stereo = 100.0f;
    out = wide.impulse (p, 4096);
    EXPECT_NE (out[0], out[1]) << "Stereo above 0: the sides differ through the spread";
}

TEST (Routing, StereoZeroKeepsSidesApart)
{
    Settled s (48000.0, 2, 2);
    const auto out = s.impulse (bareEchoes (50.0f), 3 * 4096, true, false);
    int leftEchoes = 0;
    for (size_t i = 0; i < out[0].size(); ++i)
    {
        ASSERT_EQ (out[1][i], 0.0f) << i;
        // The bound of 9216 is the last echo of the first trip. The second trip starts at 9505, so
        // its echoes are not counted.
        leftEchoes += i <= 32 * 288 && out[0][i] != 0.0f;
    }
    EXPECT_EQ (leftEchoes, 32) << "one trip";

    Settled r (48000.0, 2, 2);
    const auto mirrored = r.impulse (bareEchoes (50.0f), 3 * 4096, false, true);
    // Equality down to the last bit means the two sides run the same arithmetic, with nothing tied
    // to the left channel.
    EXPECT_EQ (mirrored[1], out[0]);
}

TEST (Routing, SpreadKeepsTheSumOfBothSides)
{
    Settled narrow (48000.0, 1, 2), wide (48000.0, 1, 2);
    auto p = bareEchoes (50.0f);
    const auto centre = narrow.impulse (p, 8192);
    p.stereo = 100.0f;
    const auto spread = wide.impulse (p, 8192);
    // The spread may move level from one side to the other but must not add or remove any. The
    // gains of the two sides round separately, hence a tolerance instead of equality.
    for (size_t i = 0; i < centre[0].size(); ++i)
        ASSERT_NEAR (spread[0][i] + spread[1][i], centre[0][i] + centre[1][i], 1.0e-6f) << i;
}

//==============================================================================
TEST (Robustness, NotANumberAndInfinityDoNotHang)
{
    CascadeEngine engine;
    engine.prepare (44100.0, 128);
    std::vector<float> l (128), r (128);
    float* channels[2] = {l.data(), r.data()};
    for (int b = 0; b < 100; ++b)
    {
        // A third of the left samples are not numbers and none of the right ones is finite. These
        // blocks are only required to return; the output is checked after the reset.
        for (size_t i = 0; i < 128; ++i)
        {
            l[i] = i % 3 == 0 ? std::nanf ("") : 0.1f;
            r[i] = i % 5 == 0 ? INFINITY : -INFINITY;
        }
        engine.process ({}, channels, 2, 2, 128);
    }

    engine.reset();
    std::fill (l.begin(), l.end(), 0.25f);
    std::fill (r.begin(), r.end(), 0.25f);
    engine.process ({}, channels, 2, 2, 128);
    for (size_t i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "reset clears the poisoned state";
}

TEST (Robustness, ProcessingBeforePrepareIsSilent)
{
    CascadeEngine engine;
    std::vector<float> l (64, 1.0f), r (64, 1.0f);
    float* channels[2] = {l.data(), r.data()};
    // Reset has to be harmless on an engine without memory too. The buffers start at 1, so the
    // zeros below must have been written by process.
    engine.reset();
    engine.process ({}, channels, 2, 2, 64);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f);
}

TEST (Robustness, LongBlocksArePiecedAndMatchTheModel)
{
    // The engine prepared for 64 samples, the model for the whole block.
    std::srand (3);
    CascadeEngine engine;
    engine.prepare (48000.0, 64);
    // The seed is set again right before the model's prepare so that both draw the same random
    // numbers. With anything else using std::rand in between, the bits would no longer match.
    std::srand (3);
    reference::Model model;
    model.prepare (48000.0, 1000);
    Signal signal (48000.0);

    std::vector<float> e[2], m[2];
    for (int b = 0; b < 30; ++b)
    {
        for (int c = 0; c < 2; ++c)
        {
            e[c].resize (1000);
            for (auto& v : e[c])
                v = signal.next (c);
            m[c] = e[c];
        }
        float* ec[2] = {e[0].data(), e[1].data()};
        float* mc[2] = {m[0].data(), m[1].data()};
        reference::Parameters p;
        p.damping = 20.0f;
        // The jump from 30 to 90 at block 15 sets the smoothers gliding. The engine cuts each 1000
        // samples into pieces of at most 64, so the glide must carry on across the cuts exactly as
        // in the model's single block.
        p.range = b < 15 ? 30.0f : 90.0f;
        engine.process (toEngine (p), ec, 2, 2, 1000);
        model.process (p, mc, 2, 2, 1000);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < 1000; ++i)
                ASSERT_TRUE (sameBits (e[c][i], m[c][i])) << b << " " << c << " " << i;
    }
}

TEST (Robustness, EmptyBlockTouchesNothingButPrimesTheSmoothers)
{
    CascadeEngine engine;
    engine.prepare (48000.0, 64);
    engine.reset();
    float sentinel = 0.75f;
    float* channels[2] = {&sentinel, &sentinel};
    engine.process ({}, channels, 2, 2, 0);
    EXPECT_EQ (sentinel, 0.75f);
    for (int i = 0; i < CascadeEngine::numSmoothers; ++i)
        EXPECT_TRUE (korvalis::CascadeEngineInspector::smoother (engine, i).isPrimed());
    // The value already equals the target of the default parameters, with no glide from 0, though
    // not one sample was rendered.
    EXPECT_EQ (korvalis::CascadeEngineInspector::smoother (engine, CascadeEngine::smoothReturn).getCurrentValue(),
               0.25f);
}

//==============================================================================
TEST (Memory, PrepareKeepsOneSetOfBuffersOfTheLastSize)
{
    // Memory held by the test program itself is subtracted through this starting figure.
    const auto before = allocations::liveBytes();
    {
        CascadeEngine fresh;
        fresh.prepare (48000.0, 128);
        const auto oneSet = allocations::liveBytes() - before;

        CascadeEngine twice;
        twice.prepare (44100.0, 512);
        // The first prepare asked for larger work buffers and shorter lines. Had any of them been
        // kept, the total below would exceed two sets, one for each living engine.
        twice.prepare (48000.0, 128);
        EXPECT_EQ (korvalis::CascadeEngineInspector::workBufferLength (twice), 128);
        // The bounds are 18688 and 23360 floats. They leave room for some padding, but not for
        // buffers still sized for 512 samples.
        EXPECT_GE (korvalis::CascadeEngineInspector::workBufferFloats (twice), 146u * 128u);
        EXPECT_LT (korvalis::CascadeEngineInspector::workBufferFloats (twice), 146u * 160u);
        EXPECT_EQ (allocations::liveBytes() - before, 2 * oneSet);
        EXPECT_EQ (korvalis::CascadeEngineInspector::lineLength (twice, 1), 48000);
    }
    EXPECT_EQ (allocations::liveBytes(), before) << "destruction releases everything";
}
} // namespace

namespace
{
// Rates far outside any host's: the engine stays silent or small, never crashes.
TEST (Robustness, OddSampleRates)
{
    // At 3 or 40 Hz a whole second holds fewer samples than one block of 64, and at 0 there is
    // nothing to allocate.
    for (double rate : {0.0, 3.0, 40.0, 1000.0, 384000.0})
    {
        SCOPED_TRACE (rate);
        CascadeEngine engine;
        engine.prepare (rate, 64);
        std::vector<float> l (100, 0.5f), r (100, -0.5f);
        float* channels[2] = {l.data(), r.data()};
        // Blocks of 100 exceed the prepared 64, so the splitting into pieces is exercised at these
        // rates as well. The test passes by getting through the calls.
        for (int b = 0; b < 20; ++b)
            engine.process ({}, channels, 2, 2, 100);
        engine.reset();
        engine.process ({}, channels, 1, 2, 100);
    }
}
} // namespace

namespace
{
// Decaying tails must not slow the audio thread: the engine flushes denormals
// itself, whoever calls it, and gives the caller its own mode back.
TEST (Denormals, AreFlushedInsideTheEngineAlone)
{
    // The control bits alone: the status flags are sticky and say nothing of the mode.
    const auto mode = [] { return _mm_getcsr() & ~0x3fu; };
    // 0x8000 flushes subnormal results to zero and 0x0040 reads subnormal inputs as zero. Both are
    // switched off first, so that zeros in the output can only come from the engine's own setting.
    _mm_setcsr (_mm_getcsr() & ~0x8040u);
    const unsigned int callersMode = mode();

    Settled settled (48000.0, 2, 2, 512);
    auto p = bareEchoes (0.0f);
    // Dry level at full and return at 0 leave the input itself as the output. 1.0e-40 is below the
    // smallest normal float, about 1.18e-38, and would come through unchanged if it were not
    // flushed.
    p.input = 100.0f;
    p.returnLevel = 0.0f;

    const float denormal = 1.0e-40f;
    for (int block = 0; block < 4; ++block)
    {
        for (auto& channel : settled.buffer)
            std::fill (channel.begin(), channel.end(), denormal);
        float* channels[2] = {settled.buffer[0].data(), settled.buffer[1].data()};
        settled.engine.process (p, channels, 2, 2, 512);
        EXPECT_EQ (mode(), callersMode);
    }

    for (const auto& channel : settled.buffer)
        for (float sample : channel)
            ASSERT_EQ (sample, 0.0f) << "the dry denormal input reads as zero";
}

// Whatever mode the host's thread runs in, a block flushes denormals (a
// subnormal input is silence, so the output is exactly zero) and leaves the
// host's mode as it found it.
TEST (Robustness, BlocksFlushDenormalsAndRestoreTheHostsMode)
{
    const unsigned int hostMode = _mm_getcsr();
    // The four cases are neither bit, each one alone, and both. An engine that simply cleared the
    // bits on leaving would pass the first case and fail the others.
    for (unsigned int flushBits : {0u, 0x8000u, 0x0040u, 0x8040u})
    {
        SCOPED_TRACE (flushBits);
        CascadeEngine engine;
        engine.prepare (48000.0, 64);
        engine.reset();
        std::vector<float> l (64, std::numeric_limits<float>::denorm_min()), r = l;
        float* channels[2] = {l.data(), r.data()};

        const unsigned int before = (hostMode & ~0x8040u) | flushBits;
        _mm_setcsr (before);
        EngineParameters p{};
        p.input = 100.0f;
        engine.process (p, channels, 2, 2, 64);
        // The register is read before anything else runs, and the host's mode is put back before
        // the checks, so the test framework does not run in the altered mode.
        const unsigned int after = _mm_getcsr();
        _mm_setcsr (hostMode);

        // The control bits; the exception flags below them may be raised.
        EXPECT_EQ (after & ~0x3fu, before & ~0x3fu);
        // Comparing the bits as integers does not depend on the floating-point mode, and it would
        // also tell a negative zero from the positive one expected.
        for (float v : l)
            ASSERT_EQ (bitsOf (v), 0u);
    }
}
} // namespace
