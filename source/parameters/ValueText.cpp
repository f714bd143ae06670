/*
 * Converts between normalised positions and real values, and formats real values for display. The
 * quadratic pair squares the position on the way out and takes the root on the way back.
 */
#include "parameters/ValueText.h"

#include <cmath>

namespace korvalis
{
float korvalisLinearMapFunction (float start, float end, float normalised)
{
    const auto t = juce::jmax (0.0f, juce::jmin (1.0f, normalised));
    return start + (end - start) * t;
}

float korvalisLinearUnMapFunction (float start, float end, float value)
{
    // Values outside the range give 0 or 1. The range must not be empty, as its length is the
    // divisor.
    if (value < start)
        return 0.0f;

    return (juce::jmin (value, end) - start) / (end - start);
}

float korvalisQuadraticMapFunction (float start, float end, float normalised)
{
    // A square cannot fall below 0, so only the top needs a limit. For 0.05 to 5 Hz, 0.5 gives
    // 0.05 + 4.95 * 0.25 = 1.2875.
    const auto t = juce::jmin (1.0f, normalised * normalised);
    return start + (end - start) * t;
}

float korvalisQuadraticUnMapFunction (float start, float end, float value)
{
    return std::sqrt (korvalisLinearUnMapFunction (start, end, value));
}

namespace
{
    // Fixed notation with exactly N decimals, independent of the locale.
    juce::String withDecimals (float value, int decimals)
    {
        return juce::String ((double) value, decimals, false);
    }
} // namespace

juce::String createHzValue (float value, int)
{
    if (value >= 1000.0f)
        return withDecimals (value * 0.001f, 2) + " kHz";

    return withDecimals (value, value < 10.0f ? 2 : 1) + " Hz";
}

juce::String createMillisecondValue (float value, int)
{
    auto text = withDecimals (value, 1);

    // Cuts the point and the decimal, so the fraction is dropped, not rounded: 60.7 becomes "60
    // ms".
    if (value >= 50.0f)
        text = text.dropLastCharacters (2);

    return text + " ms";
}

juce::String createPercentValue (float value, int)
{
    return withDecimals (value, 1) + " %";
}

juce::String createBipolarPercentValue (float value, int)
{
    // The sign is written apart from the digits, so -12.5 reads "- 12.5 %" and zero carries no
    // sign.
    const auto magnitude = withDecimals (std::abs (value), 1);

    if (value < 0.0f)
        return "- " + magnitude + " %";
    if (value > 0.0f)
        return "+ " + magnitude + " %";
    return magnitude + " %";
}

std::function<juce::String (float, int)> getTextDisplayFunction (ParameterUnit unit)
{
    switch (unit)
    {
        case ParameterUnit::millisecond:    return createMillisecondValue;
        case ParameterUnit::percent:        return createPercentValue;
        case ParameterUnit::bipolarPercent: return createBipolarPercentValue;
        case ParameterUnit::hz:
        default:                            return createHzValue;
    }
}
} // namespace korvalis
