/*
 * Computes a block of a delay effect in which each channel runs through 32 delay lines in series,
 * with the last line fed back to the first. prepare sizes the buffers and draws the random
 * offsets, reset returns the sound state to its start, and process does the work. Within process,
 * smoothed controls and one shared oscillator give each line its time, the cascades run sample by
 * sample, and the line outputs are then panned, summed and mixed with the dry input. prepare must
 * come before process. The order of float operations is part of the result, because comparisons
 * are made bit for bit.
 */
#include "ReferenceModel.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>

namespace rivulen::test::reference
{
namespace
{
    // One-pole coefficient with a corner at 4 Hz, since 2 pi / (sr / 4) equals 2 pi * 4 / sr. At
    // 48 kHz the result is about 0.000523 per sample.
    float smootherCoefficient (float sr)
    {
        const float quarter = 0.25f * sr;
        const double twoPi = 2.0 * 3.14159265358979323846;
        return (float) (1.0 - std::exp (-twoPi / (double) quarter));
    }

    void smooth (Model::Smoother& s, float target, std::vector<float>& out, int n)
    {
        // Any state but -1 means a reset has just happened: the control jumps to its target and
        // does not glide. From then on the state is -1 and later changes are smoothed.
        if (s.state != -1)
        {
            s.state = -1;
            s.current = target;
            for (int i = 0; i < n; ++i)
                out[(size_t) i] = target;
        }
        else if (target == s.current)
        {
            for (int i = 0; i < n; ++i)
                out[(size_t) i] = target;
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                // Each sample closes a fixed fraction of the remaining distance. The value lives
                // on in s.current, so a glide continues over block borders.
                float difference = target - s.current;
                float product = difference * s.coefficient;
                s.current = s.current + product;
                out[(size_t) i] = s.current;
            }
        }
    }

    void prepareLine (Model::Line& line, float sr)
    {
        line.sampleRate = sr;
        // One second at 48 kHz gives 48000 samples. The longest delay is one less, 47999, so that
        // the read position never goes a full turn around the ring.
        line.length = (int) (line.maxSeconds * sr);
        line.maxDelay = (float) (line.length - 1);
        line.storage.assign ((size_t) line.length, 0.0f);
        line.writePosition = 0;
    }

    float processLine (Model::Line& line, float input, float delay)
    {
        if (line.storage.empty())
            return 0.0f;

        // Writing comes before reading, so a delay of 0 returns the sample just passed in.
        line.storage[(size_t) line.writePosition] = input;

        float d = delay * line.sampleRate;
        if (d < 0.0f)
            d = 0.0f;
        else if (!(d <= line.maxDelay)) // the smaller of maxDelay and d; not-a-number counts as too long
            d = line.maxDelay;

        // Reads behind the write position and wraps once: with position 100, delay 2580 and length
        // 48000 it is -2480, then 45520.
        float readPosition = (float) line.writePosition - d;
        if (readPosition < 0.0f)
            readPosition += (float) line.length;

        int i = (int) readPosition;
        float frac = readPosition - (float) i;

        int previous = i - 1;
        if (previous < 0)
            previous += line.length;
        // Adding the length to a tiny negative position can round up to the length itself, which
        // would index past the end. The wrap turns that case into 0.
        int current = i;
        if (current >= line.length)
            current -= line.length;
        int next = current + 1;
        if (next == line.length)
            next -= line.length;
        int after = next + 1;
        if (after == line.length)
            after -= line.length;

        float y0 = line.storage[(size_t) previous];
        float y1 = line.storage[(size_t) current];
        float y2 = line.storage[(size_t) next];
        float y3 = line.storage[(size_t) after];

        line.writePosition = line.writePosition + 1;
        if (line.writePosition == line.length)
            line.writePosition = 0;

        // Cubic interpolation through four neighbouring samples. It yields y1 exactly at frac 0
        // and heads for y2 as frac nears 1. Regrouping the terms would change the rounding and so
        // the bits.
        float c1 = (y2 - y0) * 0.5f;
        float c2 = ((y2 + y2) - y3 * 0.5f) + (y0 - y1 * 2.5f);
        float c3 = (y3 - y0) * 0.5f + (y1 - y2) * 1.5f;
        return ((c3 * frac + c2) * frac + c1) * frac + y1;
    }

    void prepareBank (Model::Bank& bank, float sr)
    {
        // w is the angle per sample for 1 Hz, so a cutoff in hertz times w gives the exponent.
        // process replaces the coefficient from the damping control before a bank is used.
        bank.w = (float) (2.0 * 3.14159265358979323846 / (double) sr);
        bank.coefficient = 1.0f - expf (bank.w * -20000.0f);
    }

    // One-pole low-pass with a separate memory for each line; the coefficient is shared by the
    // whole bank.
    float processBank (Model::Bank& bank, int line, float x)
    {
        float difference = x - bank.state[line];
        float product = difference * bank.coefficient;
        bank.state[line] = bank.state[line] + product;
        return bank.state[line];
    }
} // namespace

Model::Model() = default;

void Model::prepare (double sampleRate, int maximumBlockSize)
{
    // The buffers are sized once here and process does not check n against them, so no block may
    // be longer than this maximum.
    const size_t size = (size_t) maximumBlockSize;
    for (auto* group : {dry, sendBuffer, wet, out})
        for (int c = 0; c < 2; ++c)
            group[c] = std::vector<float> (size);
    for (auto& b : smoothedControl)
        b = std::vector<float> (size);
    lfo = std::vector<float> (size);
    for (int k = 0; k < numLines; ++k)
    {
        lineTime[k] = std::vector<float> (size);
        linePan[k] = std::vector<float> (size);
        lineOutput[0][k] = std::vector<float> (size);
        lineOutput[1][k] = std::vector<float> (size);
    }

    const float sr = (float) sampleRate;
    for (auto& s : smoothers)
        s.coefficient = smootherCoefficient (sr);

    // pi / sr is half the angle per sample for 1 Hz, because process advances the oscillator in
    // two half steps per sample.
    oscHalfStep = (float) (3.14159265358979323846 / (double) sr);

    for (int c = 0; c < 2; ++c)
    {
        for (auto& line : lines[c])
            prepareLine (line, sr);
        prepareBank (lowPass[c], sr);
        prepareBank (highPass[c], sr);
    }

    // Two draws per line, offset first, so a given seed of rand() yields the same pattern only
    // while this order and the number of draws stay as they are. With a RAND_MAX of 2^31 - 1,
    // offsets span 0 to 1 and spreads -1 to 1. Calling prepare again draws new values, while reset
    // keeps them.
    for (int k = 0; k < numLines; ++k)
    {
        lineOffset[k] = (float) rand() * 0x1p-31f;
        lineSpread[k] = (float) rand() * 0x1p-30f - 1.0f;
    }
}

void Model::reset()
{
    // Starting at 0 and 0.75 gives a sine that rises from zero with a peak of about 0.75.
    oscX = 0.0f;
    oscY = 0.75f;
    // Makes the next call of smooth jump to its target.
    for (auto& s : smoothers)
        s.state = 0;
    for (int c = 0; c < 2; ++c)
    {
        feedbackMemory[c] = 0.0f;
        for (int k = 0; k < numLines; ++k)
        {
            lowPass[c].state[k] = 0.0f;
            highPass[c].state[k] = 0.0f;
            lineValue[c][k] = 0.0f;
            auto& line = lines[c][k];
            if (!line.storage.empty())
            {
                for (auto& v : line.storage)
                    v = 0.0f;
                line.writePosition = 0;
            }
        }
    }
}

void Model::process (const Parameters& p, float* const* channels, int numInputs, int numOutputs, int n)
{
    const unsigned int previousMode = _mm_getcsr();
    // Sets the flush-to-zero and denormals-are-zero bits, which keeps fading echoes from slowing
    // down in tiny numbers and also affects the exact results. Both exits restore the caller's
    // mode.
    _mm_setcsr (previousMode | 0x8040u);

    const bool stereo = numOutputs == 2;

    // Controls of this block.
    float target[9];
    target[0] = p.range * 0.001f;
    target[1] = p.deviation * 0.01f;
    // The fifth root spreads the setting over five lines: 50 % gives about 0.871 per line and 0.5
    // after five.
    target[2] = powf (p.feedback * 0.01f, 0.2f);
    // Damping is not smoothed; it takes effect at once for the whole block.
    const float damping = p.damping * 0.01f;
    target[3] = p.stereo * 0.01f;
    target[4] = p.frequency;
    // 100 % is 0.015 s. Below a range of 15 ms the depth shrinks by range / 15: at 5 ms it is
    // 0.005 s, and with the oscillator peak of 0.75 the swing is 3.75 ms, so settled delay times
    // stay above zero.
    float depth = p.depth * 0.00014999999f;
    if (p.range < 14.999999f)
    {
        depth = depth * (p.range * 0.001f);
        depth = depth * 66.66667f;
    }
    target[5] = depth;
    target[6] = p.input * 0.01f;
    target[7] = p.send * 0.01f;
    target[8] = p.returnLevel * 0.01f;

    // An empty block still lets the smoothers take their targets after a reset. Otherwise nothing
    // moves.
    if (n <= 0)
    {
        for (int s = 0; s < 9; ++s)
            smooth (smoothers[s], target[s], smoothedControl[s], 0);
        _mm_setcsr (previousMode);
        return;
    }

    // Input capture.
    for (int c = numInputs; c < numOutputs; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] = 0.0f;
    for (int i = 0; i < n; ++i)
        dry[0][(size_t) i] = channels[0][i];
    // A mono input feeds both cascades of a stereo output. With two inputs and one output the
    // second channel is captured but not used.
    if (numInputs == 2)
        for (int i = 0; i < n; ++i)
            dry[1][(size_t) i] = channels[1][i];
    else if (stereo)
        dry[1] = dry[0];

    for (int s = 0; s < 9; ++s)
        smooth (smoothers[s], target[s], smoothedControl[s], n);

    const auto& range = smoothedControl[0];
    const auto& deviation = smoothedControl[1];
    const auto& feedback = smoothedControl[2];
    const auto& stereoWidth = smoothedControl[3];
    const auto& frequency = smoothedControl[4];
    const auto& depthSeconds = smoothedControl[5];
    const auto& inputGain = smoothedControl[6];
    const auto& sendGain = smoothedControl[7];
    const auto& returnGain = smoothedControl[8];

    for (int c = 0; c < (stereo ? 2 : 1); ++c)
        for (int i = 0; i < n; ++i)
            sendBuffer[c][(size_t) i] = sendGain[(size_t) i] * dry[c][(size_t) i];

    // Modulation.
    for (int i = 0; i < n; ++i)
    {
        // Each half step uses the x just computed to update y. With the old x instead, the
        // amplitude would grow without end.
        float w = frequency[(size_t) i] * oscHalfStep;
        float x1 = w * oscY + oscX;
        float y1 = oscY - w * x1;
        oscX = w * y1 + x1;
        oscY = y1 - w * oscX;
        lfo[(size_t) i] = oscX;
    }
    for (int i = 0; i < n; ++i)
    {
        const size_t s = (size_t) i;
        lfo[s] = lfo[s] * depthSeconds[s];
        for (int k = 0; k < numLines; ++k)
        {
            // The offset only lengthens a line: range 0.06 s, deviation 1.5 and offset 0.5 give
            // 0.105 s. The largest settings reach 0.2 + 3 * 0.2 = 0.8 s plus about 0.011 s of
            // modulation, which fits the one-second lines. Even and odd lines are modulated in
            // opposite directions.
            float base = (deviation[s] * range[s]) * lineOffset[k] + range[s];
            lineTime[k][s] = (k % 2 == 0) ? base + lfo[s] : base - lfo[s];
            linePan[k][s] = stereoWidth[s] * lineSpread[k];
        }
    }

    // Damping coefficients.
    float lowCut = 20000.0f;
    if (damping <= 0.0f)
        lowCut = (damping + 1.0f) * (damping + 1.0f) * 19980.0f + 20.0f;
    // Positive damping raises the lower cutoff instead: 0.5 gives 515 Hz and 1 gives 2000 Hz. At
    // zero or below it rests at 20 Hz.
    float positive = damping > 0.0f ? damping : 0.0f;
    float highCut = positive * positive * 1980.0f + 20.0f;
    for (int c = 0; c < 2; ++c)
    {
        lowPass[c].coefficient = 1.0f - expf (-lowCut * lowPass[c].w);
        highPass[c].coefficient = 1.0f - expf (-highCut * highPass[c].w);
    }

    // Cascades.
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            const size_t s = (size_t) i;
            for (int k = 0; k < numLines; ++k)
            {
                float input;
                if (k == 0)
                    input = (feedback[s] * feedbackMemory[c]) + sendBuffer[c][s];
                else
                    input = feedback[s] * lineValue[c][k - 1];

                float y = processLine (lines[c][k], input, lineTime[k][s]);
                lineValue[c][k] = y;

                // At exactly 0 both filters are skipped, not merely opened, and their memories
                // stay as they were.
                if (damping == 0.0f)
                {
                    lineOutput[c][k][s] = y;
                    continue;
                }

                // Averaging with the unfiltered value lowers the highs towards half and does not
                // remove them. The second bank is a low-pass too; subtracting its output takes
                // away the lows. The filtered value also feeds the next line, so damping builds up
                // from echo to echo.
                float lp = processBank (lowPass[c], k, y);
                float m = (lp + y) * 0.5f;
                float hs = processBank (highPass[c], k, m);
                y = m - hs;
                lineValue[c][k] = y;
                lineOutput[c][k][s] = y;
            }
            feedbackMemory[c] = lineValue[c][numLines - 1];
        }
    }

    // Stereo spread.
    if (stereo)
    {
        for (int k = 0; k < numLines; ++k)
        {
            for (int i = 0; i < n; ++i)
            {
                const size_t s = (size_t) i;
                // Panning moves a share of one side to the other and keeps the sum: at 0.25, A
                // keeps 0.75 a and B becomes b + 0.25 a; at -0.25, B gives a quarter to A. It runs
                // after the cascades, so feedback is not affected.
                float pan = linePan[k][s];
                float a = lineOutput[0][k][s];
                float b = lineOutput[1][k][s];
                float newA = a, newB = b;
                if (pan > 1.0f)
                {
                    newA = 0.0f;
                    newB = a + b;
                }
                else if (pan > 0.0f)
                {
                    newA = a * (1.0f - pan);
                    newB = a * pan + b;
                }
                else if (pan == 0.0f)
                {
                }
                else if (pan >= -1.0f)
                {
                    newA = a - pan * b;
                    newB = (pan + 1.0f) * b;
                }
                else if (pan < -1.0f)
                {
                    newA = a + b;
                    newB = 0.0f;
                }
                lineOutput[0][k][s] = newA;
                lineOutput[1][k][s] = newB;
            }
        }
    }

    // Wet sums, mix, write-back.
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            const size_t s = (size_t) i;
            float sum = 0.0f;
            for (int k = 0; k < numLines; ++k)
                sum = sum + lineOutput[c][k][s];
            wet[c][s] = sum;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const size_t s = (size_t) i;
        out[0][s] = returnGain[s] * wet[0][s] + inputGain[s] * dry[0][s];
        if (stereo)
            out[1][s] = inputGain[s] * dry[1][s] + returnGain[s] * wet[1][s];
    }
    // The channels are overwritten only now, as input and output share the same memory.
    for (int i = 0; i < n; ++i)
        channels[0][i] = out[0][(size_t) i];
    if (stereo)
        for (int i = 0; i < n; ++i)
            channels[1][i] = out[1][(size_t) i];

    _mm_setcsr (previousMode);
}
} // namespace rivulen::test::reference
