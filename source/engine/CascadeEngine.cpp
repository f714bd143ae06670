/*
 * Renders a cascaded delay in place, in pieces no longer than the prepared block size. For each
 * piece it captures the dry input, smooths the controls, forms a send, runs it through modulated
 * lines in series, and mixes their sum with the dry signal. The stages hand data on through
 * buffers carved from one allocation, so each depends on those before it. Output is silent until
 * prepare succeeds. Some results are remembered between blocks (converted controls, filter
 * cutoffs, resting buffers, silent line storage), and code that changes what they describe must
 * also invalidate them.
 */
#include "engine/CascadeEngine.h"

#include "engine/FloatBits.h"
#include "engine/ScopedFlushDenormals.h"
#include "engine/StereoSpread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include <xmmintrin.h>

namespace korvalis
{
namespace
{
    void fill (float* out, float value, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = value;
    }

    // The two ranges must not overlap, as memcpy requires; n counts floats, not bytes.
    void copy (float* out, const float* in, int n) noexcept
    {
        std::memcpy (out, in, (size_t) n * sizeof (float));
    }

    constexpr std::uint32_t exponentBits = 0x7f800000u;

    // An all-ones exponent plus one carries into the sign bit; no other does.
    constexpr std::uint32_t nonFiniteSign = 0x80000000u;

    // Results can be ORed over a whole buffer and tested once at the end, which keeps the loops
    // free of branches. For 1.0f the exponent bits 0x3f800000 become 0x40000000, sign bit clear;
    // for infinity or NaN 0x7f800000 becomes 0x80000000.
    std::uint32_t nonFiniteCarry (float x) noexcept
    {
        return (bitsOf (x) & exponentBits) + 0x00800000u;
    }
} // namespace

CascadeEngine::CascadeEngine()
{
    setKernel (EngineKernel::automatic);
}

CascadeEngine::~CascadeEngine()
{
    workBuffers.reset();
}

bool CascadeEngine::prepare (double newSampleRate, int maximumBlockSize) noexcept
{
    // The old memory goes before the new is acquired, so two sets never coexist.
    release();

    // Written as a negated range test so that a NaN rate, for which each comparison is false, is
    // refused as well.
    if (!(newSampleRate > 0.0 && newSampleRate <= (double) std::numeric_limits<float>::max()))
        return false;

    maxBlockSize = std::clamp (maximumBlockSize, 1, kLargestBlock);

    // An odd number of cache lines from one buffer to the next, so that
    // buffers used side by side do not share cache sets.
    int stride = (maxBlockSize + 15) / 16;
    // Sixteen floats fill a 64-byte cache line. A block of 512 needs 32 lines, which the OR makes
    // 33, so the stride is 528 floats.
    stride = (stride | 1) * 16;
    workBufferFloats = (size_t) kNumWorkBuffers * (size_t) stride;
    workBuffers.reset (new (std::nothrow) float[workBufferFloats]());

    sampleRate = (float) newSampleRate;

    // Every ring is reserved before any is zeroed: an absurd rate fails before
    // it has touched the memory it got.
    bool allocated = workBuffers != nullptr;
    for (int c = 0; c < 2 && allocated; ++c)
        allocated = cascade[c].allocate (sampleRate, c * kNumLines);

    if (!allocated)
    {
        // Drops whatever was acquired before the failure; the null workBuffers then makes
        // isPrepared false and process writes zeros.
        release();
        return false;
    }

    for (auto& bank : cascade)
        bank.clear();

    assignWorkBuffers (stride);

    for (auto& s : smoothers)
        s.prepare (sampleRate);

    oscillator.prepare (sampleRate);

    for (int c = 0; c < 2; ++c)
    {
        lowPass[c].prepare (sampleRate);
        highPass[c].prepare (sampleRate);
    }
    // Cutoffs were worked out for the old rate and the new control buffers hold zeros, so neither
    // the coefficients nor the resting lengths may be carried over.
    coefficientsKnown = false;
    for (auto& length : restingLength)
        length = 0;
    allRestingLength = 0;

    drawRandomTables();
    connectKernel();

    // The banks have just been cleared, so the silent run starts at the full line length, which
    // stands for storage that is all zero.
    for (int c = 0; c < 2; ++c)
        kernelContext.kept.silentRun[c] = cascade[c].getLength();

    return true;
}

// Hands out consecutive strides of the one allocation. A buffer added here must also be counted in
// kNumWorkBuffers, or the check at the end aborts.
void CascadeEngine::assignWorkBuffers (int stride) noexcept
{
    auto* next = workBuffers.get();
    auto take = [&next, stride]
    {
        auto* buffer = next;
        next += stride;
        return buffer;
    };

    for (auto& b : dryBuffer)
        b = take();
    for (auto& b : smoothed)
        b = take();
    for (auto& b : sendBuffer)
        b = take();
    lfoBuffer = take();
    for (auto& b : lineTime)
        b = take();
    for (auto& b : linePan)
        b = take();
    for (auto& channel : lineOutput)
        for (auto& b : channel)
            b = take();
    for (auto& b : wetBuffer)
        b = take();
    for (auto& b : outBuffer)
        b = take();
    // Every buffer counted, none more.
    if (next != workBuffers.get() + (size_t) kNumWorkBuffers * (size_t) stride)
        std::abort();
}

// Leaves the engine unprepared. The pointers into the work buffers are not cleared, so they may
// not be followed until assignWorkBuffers has run again; process tests isPrepared first for that
// reason.
void CascadeEngine::release() noexcept
{
    workBuffers.reset();
    workBufferFloats = 0;
    maxBlockSize = 0;

    for (auto& bank : cascade)
        bank.release();
}

// Takes two draws per line, offset then spread, so the tables depend on the state of rand() at the
// call and on this order. spreadLines scales the offset by Deviation and the spread by Stereo.
void CascadeEngine::drawRandomTables() noexcept
{
    for (int k = 0; k < kNumLines; ++k)
    {
        lineOffset[k] = (float) std::rand() * kRandomToOne;
        lineSpread[k] = (float) std::rand() * kRandomToTwo - 1.0f;
    }
}

void CascadeEngine::reset() noexcept
{
    oscillator.reset();
    kernelContext.kept.guess.valid = false;

    for (auto& s : smoothers)
        s.reset();
    // Otherwise smoothControls could return early on the strength of the old buffers and never
    // reach the smoothers just reset.
    allRestingLength = 0;

    clearCascades();
}

// Empties the lines, filters and feedback but leaves the smoothers and the oscillator alone, so
// dropWet can call it in mid-stream without making the controls jump.
void CascadeEngine::clearCascades() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        feedbackMemory[c] = 0.0f;
        lowPass[c].reset();
        highPass[c].reset();

        cascade[c].clear();

        for (auto& v : lineValue[c])
            v = 0.0f;

        kernelContext.kept.silentRun[c] = cascade[c].getLength();
    }
}

// The plain cascade does not count silent samples. A zero run claims nothing about the storage, so
// a vector kernel that runs later cannot take the lines for empty.
void CascadeEngine::markLinesUnknown() noexcept
{
    kernelContext.kept.silentRun[0] = kernelContext.kept.silentRun[1] = 0;
}

// A value that is not a number (which the host's normalised range lets
// through) keeps the value of the block before.
EngineParameters CascadeEngine::keepFinite (const EngineParameters& p) noexcept
{
    // Infinity is refused along with NaN. With range at 20, a following NaN returns 20 again, and
    // last stays finite for the next call.
    auto pick = [] (float value, float& last)
    {
        if (std::isfinite (value))
            last = value;
        return last;
    };

    EngineParameters finite;
    for (const auto& definition : kParameterDefinitions)
    {
        const auto field = definition.engineField;
        finite.*field = pick (p.*field, lastParameters.*field);
    }
    return finite;
}

CascadeEngine::Controls CascadeEngine::convertParameters (const EngineParameters& p) noexcept
{
    Controls c{};
    c.value[smoothRange] = p.range * 0.001f;
    c.value[smoothDeviation] = p.deviation * 0.01f;
    // The gain is applied again from line to line, so the fifth root makes five steps multiply to
    // the set fraction: 50 gives about 0.871 per line, and 0.871 to the fifth power is 0.5.
    c.value[smoothFeedback] = std::pow (p.feedback * 0.01f, 0.2f);
    c.damping = p.damping * 0.01f;
    c.value[smoothStereo] = p.stereo * 0.01f;
    c.value[smoothFrequency] = p.frequency;

    // Below 15 ms the LFO excursion shrinks with Range, so it never exceeds it.
    float depth = p.depth * 0.00014999999f;
    // Times are in seconds from here on. Depth 100 gives 0.015; with a range of 5 ms it becomes
    // 0.015 * 0.005 * 66.66667, or 0.005, the range itself. At 15 ms the factor reaches 1, so the
    // two cases meet without a step.
    if (p.range < 14.999999f)
        depth = (depth * (p.range * 0.001f)) * 66.66667f;
    c.value[smoothDepth] = depth;

    c.value[smoothInput] = p.input * 0.01f;
    c.value[smoothSend] = p.send * 0.01f;
    c.value[smoothReturn] = p.returnLevel * 0.01f;
    return c;
}

void CascadeEngine::process (const EngineParameters& parameters, float* const* channels, int numInputChannels,
                             int numOutputChannels, int numSamples) noexcept
{
    ScopedFlushDenormals flushDenormals;

    numInputChannels = std::clamp (numInputChannels, 0, 2);
    numOutputChannels = std::clamp (numOutputChannels, 0, 2);

    if (channels == nullptr || numOutputChannels == 0)
        return;

    if (!isPrepared())
    {
        for (int c = 0; c < numOutputChannels && numSamples > 0; ++c)
            std::memset (channels[c], 0, (size_t) numSamples * sizeof (float));
        return;
    }

    // Comparing bytes rather than floats lets a repeated NaN match itself. The raw parameters are
    // stored for the same reason: an unchanged block skips the conversion even if keepFinite
    // replaced a value.
    if (!conversionKnown || std::memcmp (&parameters, &convertedParameters, sizeof (parameters)) != 0)
    {
        converted = convertParameters (keepFinite (parameters));
        convertedParameters = parameters;
        conversionKnown = true;
        // The targets may have moved, so smoothControls must look at each smoother again.
        allRestingLength = 0;
    }
    const auto& controls = converted;
    const bool stereo = numOutputChannels == 2;

    if (numSamples <= 0)
    {
        smoothControls (controls, 0);
        return;
    }

    // With a prepared size of 512, a block of 1200 samples runs as 512, 512 and 176.
    for (int done = 0; done < numSamples; done += maxBlockSize)
    {
        float* piece[2] = {channels[0] + done, nullptr};
        // The second pointer is read only if the host must have supplied it; with one input and
        // one output it stays null.
        if (numInputChannels == 2 || stereo)
            piece[1] = channels[1] + done;

        processPiece (controls, piece, numInputChannels, stereo, std::min (maxBlockSize, numSamples - done));
    }

    // The next block may run on another thread.
    if (kernelContext.kept.streamedWrites)
    {
        _mm_sfence();
        kernelContext.kept.streamedWrites = false;
    }
}

// The input must be captured first because the host's channels are also the output, and mixOutput
// overwrites them last. Smoothing comes before formSend, which reads the smoothed send gain.
void CascadeEngine::processPiece (const Controls& controls, float* const* channels, int numInputChannels, bool stereo,
                                  int n) noexcept
{
    captureInput (channels, numInputChannels, stereo, n);
    smoothControls (controls, n);
    formSend (stereo, n);
    setDampingCoefficients (controls.damping);

    if (usesVectorKernel())
        runVectorKernel (stereo, n);
    else
        runPlainCascades (stereo, n);

    mixOutput (channels, stereo, n);
}

// The same, line after line, sample after sample.
void CascadeEngine::runPlainCascades (bool stereo, int n) noexcept
{
    stepOscillator (n);
    spreadLines (n);
    runCascade (0, n);
    if (stereo)
    {
        runCascade (1, n);
        spreadStereo (n);
    }
    sumWet (stereo, n);
    markLinesUnknown();
}

void CascadeEngine::stepOscillator (int n) noexcept
{
    const float* frequency = smoothed[smoothFrequency];
    const float* depth = smoothed[smoothDepth];

    for (int i = 0; i < n; ++i)
        lfoBuffer[i] = oscillator.next (frequency[i]);

    for (int i = 0; i < n; ++i)
        lfoBuffer[i] = lfoBuffer[i] * depth[i];
}

void CascadeEngine::captureInput (float* const* channels, int numInputChannels, bool stereo, int n) noexcept
{
    const int numOutputChannels = stereo ? 2 : 1;
    // Outputs without a matching input may hold anything, so they are zeroed before being read;
    // with no inputs at all, the dry signal becomes silence.
    for (int c = numInputChannels; c < numOutputChannels; ++c)
        std::memset (channels[c], 0, (size_t) n * sizeof (float));

    copy (dryBuffer[0], channels[0], n);

    if (numInputChannels == 2)
        copy (dryBuffer[1], channels[1], n);
    else if (stereo)
        copy (dryBuffer[1], dryBuffer[0], n);
}

// Fills one buffer per control with its smoothed value for each sample, skipping buffers that
// already hold the right constant. That works only as long as no other stage writes to the
// smoothed buffers.
void CascadeEngine::smoothControls (const Controls& controls, int n) noexcept
{
    if (allRestingLength > 0 && n <= allRestingLength)
        return;

    for (int s = 0; s < numSmoothers; ++s)
    {
        auto& smoother = smoothers[s];
        const float target = controls.value[s];
        float value = target;
        const bool resting = smoother.restsAt (target, value);
        // A buffer filled with its resting value for 512 samples also serves a block of 256, and
        // keeps its length of 512; a block of 1024 has to be written anew.
        if (resting && n <= restingLength[s] && bitsOf (value) == bitsOf (restingValue[s]))
            continue;

        // A smoother after a reset starts at the target.
        const bool jumps = !smoother.isPrimed();
        smoother.process (target, smoothed[s], n);
        restingValue[s] = jumps ? target : value;
        restingLength[s] = resting || jumps ? n : 0;
    }

    // The shortest length decides, so a single moving control makes this zero and turns the early
    // return off.
    allRestingLength = *std::min_element (std::begin (restingLength), std::end (restingLength));
}

void CascadeEngine::formSend (bool stereo, int n) noexcept
{
    const float* send = smoothed[smoothSend];
    std::uint32_t carries = 0;

    // The products are formed before the check, and the rare bad sample is zeroed in both buffers
    // afterwards. The dry buffer needs it too, since mixOutput and dropWet read it again.
    for (int i = 0; i < n; ++i)
    {
        sendBuffer[0][i] = send[i] * dryBuffer[0][i];
        carries |= nonFiniteCarry (dryBuffer[0][i]);
    }

    if (stereo)
        for (int i = 0; i < n; ++i)
        {
            sendBuffer[1][i] = send[i] * dryBuffer[1][i];
            carries |= nonFiniteCarry (dryBuffer[1][i]);
        }

    // What a host or an upstream plug-in sends that is not a number is taken
    // as silence: it never reaches the lines, nor the output.
    if ((carries & nonFiniteSign) != 0)
        for (int c = 0; c < (stereo ? 2 : 1); ++c)
            for (int i = 0; i < n; ++i)
                if ((nonFiniteCarry (dryBuffer[c][i]) & nonFiniteSign) != 0)
                    dryBuffer[c][i] = sendBuffer[c][i] = 0.0f;
}

// Every line's delay time and stereo position.
void CascadeEngine::spreadLines (int n) noexcept
{
    const float* range = smoothed[smoothRange];
    const float* deviation = smoothed[smoothDeviation];
    const float* stereoWidth = smoothed[smoothStereo];

    for (int i = 0; i < n; ++i)
    {
        const float spreadTime = deviation[i] * range[i];

        for (int k = 0; k < kNumLines; ++k)
        {
            // Even and odd lines swing in opposite directions. With range 0.020, deviation 0.5,
            // offset 0.4 and LFO 0.003, the base is 0.024, so an even line gets 0.027 and an odd
            // one 0.021.
            const float base = spreadTime * lineOffset[k] + range[i];
            lineTime[k][i] = (k & 1) == 0 ? base + lfoBuffer[i] : base - lfoBuffer[i];
            linePan[k][i] = stereoWidth[i] * lineSpread[k];
        }
    }
}

void CascadeEngine::setDampingCoefficients (float damping) noexcept
{
    dampingAmount = damping;
    if (coefficientsKnown && damping == coefficientsDamping)
        return;
    coefficientsKnown = true;
    coefficientsDamping = damping;

    // Negative damping lowers only the low-pass cutoff, positive only raises the high-pass one. At
    // -0.5 they are 5015 and 20 Hz, at 0.5 they are 20000 and 515 Hz.
    const float lowPassCutoff = damping <= 0.0f ? (damping + 1.0f) * (damping + 1.0f) * 19980.0f + 20.0f : 20000.0f;
    const float positive = std::max (damping, 0.0f);
    const float highPassCutoff = positive * positive * 1980.0f + 20.0f;

    for (int c = 0; c < 2; ++c)
    {
        lowPass[c].setCutoff (lowPassCutoff);
        highPass[c].setCutoff (highPassCutoff);
    }
}

// Runs the lines in series within each sample: line k takes the output line k - 1 has just
// produced, damping included, so the inner loop cannot be reordered. The last line's output
// returns to the first one sample later.
void CascadeEngine::runCascade (int channel, int n) noexcept
{
    auto& lines = cascade[channel];
    auto& lp = lowPass[channel];
    auto& hp = highPass[channel];
    float* value = lineValue[channel];
    float* const* output = lineOutput[channel];
    const float* send = sendBuffer[channel];
    const float* feedback = smoothed[smoothFeedback];
    const bool damped = dampingAmount != 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float gain = feedback[i];
        float input = gain * feedbackMemory[channel] + send[i];

        for (int k = 0; k < kNumLines; ++k)
        {
            if (k > 0)
                input = gain * value[k - 1];

            float y = lines.process (k, input, lineTime[k][i]);

            // At zero damping the filters are bypassed altogether, not run with their widest
            // cutoffs.
            if (damped)
            {
                const float low = lp.process (k, y);
                const float blend = (low + y) * 0.5f;
                const float lowOfBlend = hp.process (k, blend);
                // The high-pass is made by subtracting the low-passed part from the blend.
                y = blend - lowOfBlend;
            }

            value[k] = y;
            output[k][i] = y;
        }

        // The lines share one step per sample, taken only after all of them have been processed.
        lines.advance();
        feedbackMemory[channel] = value[kNumLines - 1];
    }
}

// Works in place on the stored line outputs. The feedback path reads lineValue and feedbackMemory
// instead, so the spread does not recirculate.
void CascadeEngine::spreadStereo (int n) noexcept
{
    for (int k = 0; k < kNumLines; ++k)
    {
        float* left = lineOutput[0][k];
        float* right = lineOutput[1][k];
        const float* pan = linePan[k];

        for (int i = 0; i < n; ++i)
            spreadPair (pan[i], left[i], right[i], left[i], right[i]);
    }
}

void CascadeEngine::sumWet (bool stereo, int n) noexcept
{
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        float* wet = wetBuffer[c];
        fill (wet, 0.0f, n);

        // Lines are added in index order; float sums depend on that order, and the kernels are
        // meant to agree bit for bit.
        for (int k = 0; k < kNumLines; ++k)
        {
            const float* line = lineOutput[c][k];
            for (int i = 0; i < n; ++i)
                wet[i] = wet[i] + line[i];
        }
    }
}

void CascadeEngine::mixOutput (float* const* channels, bool stereo, int n) noexcept
{
    const float* input = smoothed[smoothInput];
    const float* returnGain = smoothed[smoothReturn];
    std::uint32_t carries = 0;

    for (int i = 0; i < n; ++i)
    {
        outBuffer[0][i] = returnGain[i] * wetBuffer[0][i] + input[i] * dryBuffer[0][i];
        carries |= nonFiniteCarry (outBuffer[0][i]);
    }

    if (stereo)
        for (int i = 0; i < n; ++i)
        {
            outBuffer[1][i] = input[i] * dryBuffer[1][i] + returnGain[i] * wetBuffer[1][i];
            carries |= nonFiniteCarry (outBuffer[1][i]);
        }

    // The check comes before the copy to the host's channels, so a spoiled wet signal is replaced
    // before it is heard.
    if ((carries & nonFiniteSign) != 0)
        dropWet (stereo, n);

    copy (channels[0], outBuffer[0], n);
    if (stereo)
        copy (channels[1], outBuffer[1], n);
}

// Huge input samples can overflow inside the lines, and whatever is not a
// number then spreads through the feedback for ever. Every such value reaches
// the output as soon as a line reads it, so there it is caught: the block
// plays its dry signal alone, and the lines start again from silence.
void CascadeEngine::dropWet (bool stereo, int n) noexcept
{
    const float* input = smoothed[smoothInput];

    // Both channels are rebuilt even if only one went bad, because clearCascades empties both. The
    // dry samples are finite here, as formSend has already zeroed the others.
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
        for (int i = 0; i < n; ++i)
            outBuffer[c][i] = input[i] * dryBuffer[c][i];

    clearCascades();
    ++recoveries;
}

} // namespace korvalis
