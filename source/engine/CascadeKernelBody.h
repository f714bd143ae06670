// The fast cascade kernel, written once for every instruction set. Included
// inside an anonymous namespace by one source file per instruction set, after
// `V` names that set's vector operations (V::width lanes of float32). Every
// lane performs the same single-precision operations, in the same order, as
// the per-line code in DelayLine, OnePoleBank and CascadeEngine.

constexpr int kGroups = kNumLines / V::width;

// Filled by findAllTaps for one write position. first[k] indexes the earliest of four adjacent
// ring samples for line k, and fraction[k] places the read point between the second and third of
// them.
struct Taps
{
    alignas (32) int first[kNumLines];
    alignas (32) float fraction[kNumLines];
};

// Tap positions and fractions of every line for one sample, as
// DelayLine::findTaps computes them; true when some line's taps include the
// slot that line writes in the same call.
inline bool findAllTaps (const CascadeKernelBlock& b, int i, int writePosition, Taps& t) noexcept
{
    // Each line's delay in samples comes out as (deviation * range * lineOffset + range ±
    // excursion) * sampleRate. Only lineOffset and the sign of the excursion differ between lines,
    // so the rest is broadcast once.
    const auto spreadTime = V::set1 (b.deviation[i] * b.range[i]);
    const auto range = V::set1 (b.range[i]);
    const auto excursion = V::setAlternating (b.excursion[i]); // even lines +, odd lines -
    const auto sampleRate = V::set1 (b.sampleRate);
    const auto maxDelay = V::set1 (b.maxDelay);
    const auto zero = V::zero();
    const auto lengthF = V::set1 ((float) b.length);
    const auto writeF = V::set1 ((float) writePosition);
    const auto one = V::set1i (1);
    const auto lengthI = V::set1i (b.length);
    const auto writeI = V::set1i (writePosition);
    const auto minusOne = V::set1i (-1);
    const auto four = V::set1i (4);
    // Taps that run past the end of the ring read the guard copy of slots 0, 1 and 2. With length
    // 1000 and previous 998 the taps are 998, 999, 0 and 1; writing slot 1 gives distance -997,
    // below the limit of -996, so it conflicts, while slot 2 gives -996 and does not.
    const auto wrappedLimit = V::set1i (4 - b.length);
    auto conflict = V::set1i (0);

    for (int g = 0; g < kGroups; ++g)
    {
        const auto base = V::add (V::mul (spreadTime, V::load (b.lineOffset + g * V::width)), range);
        auto d = V::mul (V::add (base, excursion), sampleRate);
        // The clamp bounds the read position: the single wrap below adds length once, which is
        // enough only while maxDelay does not exceed length.
        d = V::min (d, maxDelay);
        d = V::max (d, zero);

        auto readPosition = V::sub (writeF, d);
        readPosition = V::select (V::lessThan (readPosition, zero), V::add (readPosition, lengthF), readPosition);

        const auto whole = V::truncate (readPosition);
        const auto fraction = V::sub (readPosition, V::toFloat (whole));

        // The first tap lies one sample before the read position. For whole = 0 it becomes -1, and
        // the all-ones comparison mask lets length through, giving length - 1; the taps then reach
        // length + 2, three samples into the guard area.
        auto previous = V::subi (whole, one);
        previous = V::addi (previous, V::andi (V::lessThani (previous, V::set1i (0)), lengthI));

        // The taps cover previous ... previous + 3 (wrapped).
        const auto distance = V::subi (writeI, previous);
        // A distance of 0 to 3 means the slot being written is itself one of the four taps.
        const auto direct = V::andi (V::greaterThani (distance, minusOne), V::lessThani (distance, four));
        conflict = V::ori (conflict, V::ori (direct, V::lessThani (distance, wrappedLimit)));

        V::storei (t.first + g * V::width, previous);
        V::store (t.fraction + g * V::width, fraction);
    }

    return V::anyi (conflict);
}

// Cubic interpolation between y1 and y2, with y0 and y3 shaping the slopes: frac 0 gives y1 and
// frac 1 gives y2. For taps 0, 0, 1, 0 and frac 0.5 the coefficients are c1 = 0.5, c2 = 2, c3 =
// -1.5 and the result is 0.5625. Regrouping the terms could change the rounding and break the
// match with the per-line code.
inline typename V::F interpolate (typename V::F y0, typename V::F y1, typename V::F y2, typename V::F y3,
                                  typename V::F frac) noexcept
{
    const auto half = V::set1 (0.5f);
    const auto c1 = V::mul (V::sub (y2, y0), half);
    const auto c2 = V::add (V::sub (V::add (y2, y2), V::mul (y3, half)), V::sub (y0, V::mul (y1, V::set1 (2.5f))));
    const auto c3 = V::add (V::mul (V::sub (y3, y0), half), V::mul (V::sub (y1, y2), V::set1 (1.5f)));
    return V::add (V::mul (V::add (V::mul (V::add (V::mul (c3, frac), c2), frac), c1), frac), y1);
}

// value points one float into an array of kNumLines + 1 floats: value[-1] is scratch.
inline bool runLinesTogether (CascadeKernelBlock& b, int c, int i, int writePosition, const Taps& t,
                              float* value) noexcept
{
    // All lines are read before any is written. This equals the serial order only because
    // findAllTaps found no line reading the slot it writes, so no output depends on this sample's
    // input.
    float* const* lines = b.storage[c];

    for (int g = 0; g < kGroups; ++g)
    {
        typename V::F y0, y1, y2, y3;
        V::loadTaps (lines + g * V::width, t.first + g * V::width, y0, y1, y2, y3);
        auto y = interpolate (y0, y1, y2, y3, V::load (t.fraction + g * V::width));

        if (b.damped)
        {
            // The low-pass state follows y, its average with y forms the blend, and the high-pass
            // state follows the blend and is subtracted from it. Both states carry over to the
            // next sample, so they are stored before y is replaced.
            float* lowState = b.lowPassState[c] + g * V::width;
            float* highState = b.highPassState[c] + g * V::width;
            auto low = V::load (lowState);
            low = V::add (low, V::mul (V::sub (y, low), V::set1 (b.lowPassCoefficient)));
            V::store (lowState, low);
            const auto blend = V::mul (V::add (low, y), V::set1 (0.5f));
            auto high = V::load (highState);
            high = V::add (high, V::mul (V::sub (blend, high), V::set1 (b.highPassCoefficient)));
            V::store (highState, high);
            y = V::sub (blend, high);
        }

        V::store (value + g * V::width, y);
    }

    const float gain = b.feedback[i];
    alignas (32) float input[kNumLines];
    const auto gains = V::set1 (gain);
    auto nonZero = V::zero();
    for (int g = 0; g < kGroups; ++g)
    {
        // Loading from one float earlier feeds line k with the output of line k - 1. In the first
        // group, lane 0 picks up the scratch float; that product is meaningless and is replaced
        // below.
        const auto in = V::mul (gains, V::load (value - 1 + g * V::width));
        V::store (input + g * V::width, in);
        // Group 0 is left out because its lane 0 still holds the scratch product, which could
        // wrongly count as sound. Its real lanes are tested one by one after input[0] is known.
        if (g > 0)
            nonZero = V::orf (nonZero, V::notEqual (in, V::zero()));
    }
    // The first line closes the loop: it takes the last line's output from the previous sample,
    // and it is the only line that receives the send.
    input[0] = gain * *b.feedbackMemory[c] + b.send[c][i];

    bool written = V::anyf (nonZero) || input[0] != 0.0f;
    for (int k = 1; k < V::width; ++k)
        written = written || input[k] != 0.0f;

    for (int k = 0; k < kNumLines; ++k)
        lines[k][writePosition] = input[k];

    // The first slots are repeated after the end of the ring, so four adjacent taps can be loaded
    // without wrapping. Leaving out this copy would make reads near the end return stale samples.
    if (writePosition < DelayLine::kGuardSamples)
        for (int k = 0; k < kNumLines; ++k)
            lines[k][b.length + writePosition] = input[k];

    *b.feedbackMemory[c] = value[kNumLines - 1];

    for (int k = 0; k < kNumLines; ++k)
        b.lineOutput[c][k][i] = value[k];

    return written;
}

// The per-line order, for samples where a line reads the slot it writes.
inline bool runLinesInOrder (CascadeKernelBlock& b, int c, int i, int writePosition, const Taps& t,
                             float* value) noexcept
{
    float* const* lines = b.storage[c];
    float* lowState = b.lowPassState[c];
    float* highState = b.highPassState[c];
    const float gain = b.feedback[i];
    float input = gain * *b.feedbackMemory[c] + b.send[c][i];
    bool written = false;

    // Each line writes its input before it reads, so a very short delay hears the current sample.
    // With write position 10 and delay 0, the first tap is 9 and the fraction 0, so y[1] is the
    // value just written, and it can pass through several lines within one sample.
    for (int k = 0; k < kNumLines; ++k)
    {
        if (k > 0)
            input = gain * value[k - 1];

        written = written || input != 0.0f;
        float* ring = lines[k];
        ring[writePosition] = input;
        if (writePosition < DelayLine::kGuardSamples)
            ring[b.length + writePosition] = input;

        // This read must follow the guard write as well, since wrapped taps fetch the new input
        // from the copy past the end.
        const float* y = ring + t.first[k];
        float out = DelayLine::interpolate (y[0], y[1], y[2], y[3], t.fraction[k]);

        if (b.damped)
        {
            lowState[k] = lowState[k] + (out - lowState[k]) * b.lowPassCoefficient;
            const float blend = (lowState[k] + out) * 0.5f;
            highState[k] = highState[k] + (blend - highState[k]) * b.highPassCoefficient;
            out = blend - highState[k];
        }

        value[k] = out;
        b.lineOutput[c][k][i] = out;
    }

    *b.feedbackMemory[c] = value[kNumLines - 1];
    return written;
}

// Undamped processing never reads the filter states, so leftovers there do not matter. With
// damping, exact zeros are required, because a remaining state would still produce output from a
// silent ring.
inline bool filtersAreQuiet (const CascadeKernelBlock& b, int c) noexcept
{
    if (!b.damped)
        return true;

    for (int k = 0; k < kNumLines; ++k)
        if (b.lowPassState[c][k] != 0.0f || b.highPassState[c][k] != 0.0f)
            return false;

    return true;
}

// Returns false when the whole piece is silent and no line output was written.
inline bool runKernel (CascadeKernelBlock& b) noexcept
{
    const int n = b.numSamples;
    bool quiet[2] = {false, false};
    bool pieceIdle = true;

    for (int c = 0; c < b.numChannels; ++c)
    {
        // silentRun counts consecutive samples in which all lines were fed zero. Once it reaches
        // length, every ring slot has been overwritten with zero, so with no feedback and quiet
        // filters only the send can bring sound back.
        quiet[c] = b.silentRun[c] >= b.length && *b.feedbackMemory[c] == 0.0f && filtersAreQuiet (b, c);
        if (pieceIdle && quiet[c])
            for (int i = 0; i < n && pieceIdle; ++i)
                pieceIdle = b.send[c][i] == 0.0f;
        pieceIdle = pieceIdle && quiet[c];
    }

    if (pieceIdle)
    {
        for (int c = 0; c < b.numChannels; ++c)
        {
            // The position moves as if n zeros had been written, which the silent ring already
            // holds. With length 1000, position 990 and n = 2500 the sum is 1490, wrapped to 490;
            // it stays below twice the length, so one subtraction suffices.
            int wp = b.writePosition[c] + n % b.length;
            if (wp >= b.length)
                wp -= b.length;
            b.writePosition[c] = wp;
        }
        // The cast comes before the multiplication, so the product is formed in 64 bits.
        b.idleSamples += (long long) n * b.numChannels;
        return false;
    }

    // One vector of padding in front makes value[-1] a valid, initialised float for the shifted
    // load in runLinesTogether.
    alignas (32) float valueStore[2][kNumLines + V::width] = {};
    float* value[2] = {valueStore[0] + V::width, valueStore[1] + V::width};
    for (int c = 0; c < b.numChannels; ++c)
        for (int k = 0; k < kNumLines; ++k)
            value[c][k] = b.lineValue[c][k];

    Taps taps;

    for (int i = 0; i < n; ++i)
    {
        bool idle[2] = {true, true};
        bool allIdle = true;
        for (int c = 0; c < b.numChannels; ++c)
        {
            // quiet is not set again within a piece, but an undamped channel can fall idle again
            // once silentRun has climbed back to length. A damped channel that has run stays
            // active until the next call checks its filters.
            idle[c] = quiet[c] && b.send[c][i] == 0.0f && *b.feedbackMemory[c] == 0.0f && b.silentRun[c] >= b.length;
            allIdle = allIdle && idle[c];
        }

        int tapsFor = -1;
        bool conflict = false;

        for (int c = 0; c < b.numChannels; ++c)
        {
            const int wp = b.writePosition[c];

            if (idle[c])
            {
                // The return value speaks for the whole piece, so an idle channel must still fill
                // its outputs with zeros. Its ring needs no write, as the slot already holds zero.
                for (int k = 0; k < kNumLines; ++k)
                    b.lineOutput[c][k][i] = 0.0f;
                ++b.idleSamples;
            }
            else
            {
                // The modulation inputs are common to both channels, so taps and conflict depend
                // only on the sample and the write position. Channels in step share one
                // calculation; -1 matches no position and forces the first.
                if (tapsFor != wp)
                {
                    conflict = findAllTaps (b, i, wp, taps);
                    tapsFor = wp;
                }

                bool written;
                if (conflict)
                {
                    written = runLinesInOrder (b, c, i, wp, taps, value[c]);
                    ++b.plainOrderSamples;
                }
                else
                {
                    written = runLinesTogether (b, c, i, wp, taps, value[c]);
                }

                // The count stops at length, which is all the idle test needs and keeps it from
                // overflowing during long silence.
                if (written)
                    b.silentRun[c] = 0;
                else if (b.silentRun[c] < b.length)
                    ++b.silentRun[c];

                // Filter states may have moved away from zero.
                quiet[c] = quiet[c] && !b.damped;
            }

            b.writePosition[c] = wp + 1 == b.length ? 0 : wp + 1;
        }

        (void) allIdle;
    }

    // A channel that stayed idle throughout gets its earlier values back unchanged.
    for (int c = 0; c < b.numChannels; ++c)
        for (int k = 0; k < kNumLines; ++k)
            b.lineValue[c][k] = value[c][k];

    return true;
}

// Moves part of one side to the other while keeping left + right equal to a + b, apart from
// rounding. For p = -0.25, a = 1, b = 2, a quarter of b goes left, giving 1.5 and 1.5. At p = 0
// both pass through unchanged.
inline void spreadPair (typename V::F p, typename V::F a, typename V::F b, typename V::F& left,
                        typename V::F& right) noexcept
{
    const auto zero = V::zero();
    const auto one = V::set1 (1.0f);
    const auto sum = V::add (a, b);

    left = a;
    right = b;
    const auto negative = V::lessThan (p, zero);
    left = V::select (negative, V::sub (a, V::mul (p, b)), left);
    right = V::select (negative, V::mul (V::add (p, one), b), right);
    // Must come after the negative case, whose mask also covers p below -1: at p = -1.5 that
    // formula would leave -0.5 * b on the right instead of zero.
    const auto beyondLeft = V::lessThan (p, V::set1 (-1.0f));
    left = V::select (beyondLeft, sum, left);
    right = V::select (beyondLeft, zero, right);
    const auto positive = V::greaterThan (p, zero);
    left = V::select (positive, V::mul (a, V::sub (one, p)), left);
    right = V::select (positive, V::add (V::mul (a, p), b), right);
    const auto beyondRight = V::greaterThan (p, one);
    left = V::select (beyondRight, zero, left);
    right = V::select (beyondRight, sum, right);
}

// Same arithmetic as spreadPair, for samples that do not fill a vector. The outer limits are
// tested first, because p > 1 also satisfies p > 0.
inline void spreadPairScalar (float p, float a, float b, float& left, float& right) noexcept
{
    left = a;
    right = b;
    if (p > 1.0f)
    {
        left = 0.0f;
        right = a + b;
    }
    else if (p > 0.0f)
    {
        left = a * (1.0f - p);
        right = a * p + b;
    }
    else if (p < -1.0f)
    {
        left = a + b;
        right = 0.0f;
    }
    else if (p < 0.0f)
    {
        left = a - p * b;
        right = (p + 1.0f) * b;
    }
}

// Overwrites wet with the sum of all lines, vectorised over time rather than over lines. With n =
// 20 and 8 lanes, two vectors cover samples 0 to 15 and the scalar loop covers 16 to 19. Both add
// the lines in the same order, so a sample's rounding does not depend on which loop handles it.
inline void spreadAndSum (float* const (*lineOutput)[kNumLines], const float* stereoWidth, const float* lineSpread,
                          float* const* wet, int numChannels, int n) noexcept
{
    int i = 0;
    if (numChannels == 2)
    {
        for (; i + V::width <= n; i += V::width)
        {
            const auto width = V::load (stereoWidth + i);
            auto left = V::zero();
            auto right = V::zero();
            for (int k = 0; k < kNumLines; ++k)
            {
                typename V::F newLeft, newRight;
                spreadPair (V::mul (width, V::set1 (lineSpread[k])), V::load (lineOutput[0][k] + i),
                            V::load (lineOutput[1][k] + i), newLeft, newRight);
                left = V::add (left, newLeft);
                right = V::add (right, newRight);
            }
            V::store (wet[0] + i, left);
            V::store (wet[1] + i, right);
        }

        for (; i < n; ++i)
        {
            float left = 0.0f, right = 0.0f;
            for (int k = 0; k < kNumLines; ++k)
            {
                float newLeft, newRight;
                spreadPairScalar (stereoWidth[i] * lineSpread[k], lineOutput[0][k][i], lineOutput[1][k][i], newLeft,
                                  newRight);
                left = left + newLeft;
                right = right + newRight;
            }
            wet[0][i] = left;
            wet[1][i] = right;
        }
        return;
    }

    // Any channel count other than 2 ends up here: only channel 0 is summed, and the width and
    // spread arrays are not read.
    for (; i + V::width <= n; i += V::width)
    {
        auto sum = V::zero();
        for (int k = 0; k < kNumLines; ++k)
            sum = V::add (sum, V::load (lineOutput[0][k] + i));
        V::store (wet[0] + i, sum);
    }

    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < kNumLines; ++k)
            sum = sum + lineOutput[0][k][i];
        wet[0][i] = sum;
    }
}
