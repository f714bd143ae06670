/*
 * Checks the plug-in's parameters from the bottom up. Tables of worked values go first through the
 * bare mapping functions and text formatters, which need no processor. The later tests build a
 * ParameterHost each, so that no test sees values set by another, and reach the parameters by
 * index. Those indices follow the order of parameterTable, so adding or moving a parameter means
 * changing the table, the expected count and the index numbers in the case lists together.
 */
#include "ParameterHost.h"

#include "parameters/Identifiers.h"
#include "parameters/ValueText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvalis;

namespace
{
// The function takes start, end and input in that order. For a map the input is a normalised
// position and expected is a plain value; for an unmap it is the reverse.
struct MappingCase
{
    const char* label;
    float (*function) (float, float, float);
    float start, end, input, expected;
};

class MappingTest : public ::testing::TestWithParam<MappingCase>
{
};

TEST_P (MappingTest, WorkedValue)
{
    const auto& c = GetParam();
    // The tolerance of a few units in the last place is needed because some expectations are
    // themselves computed with a division or a square root.
    EXPECT_FLOAT_EQ (c.function (c.start, c.end, c.input), c.expected) << c.label;
}

// The linear map is start + (end - start) * x, and the quadratic one uses x * x instead. Frequency
// at 0.5 gives 0.05 + 4.95 * 0.25 = 1.2875, and its inverse at 0.5 gives sqrt (0.45 / 4.95), about
// 0.30. The linear cases expect limiting at both ends. The quadratic map is limited above, but
// squaring drops the sign of a negative input, so -0.5 yields 25 and not 0.
INSTANTIATE_TEST_SUITE_P (
    WorkedValues, MappingTest,
    ::testing::Values (
        MappingCase { "linear map 0", korvalisLinearMapFunction, 5, 200, 0, 5 },
        MappingCase { "linear map 1", korvalisLinearMapFunction, 5, 200, 1, 200 },
        MappingCase { "linear map above 1", korvalisLinearMapFunction, 5, 200, 1.5f, 200 },
        MappingCase { "linear map below 0", korvalisLinearMapFunction, 5, 200, -0.5f, 5 },
        MappingCase { "linear unmap 60", korvalisLinearUnMapFunction, 5, 200, 60, 55.0f / 195.0f },
        MappingCase { "linear unmap below", korvalisLinearUnMapFunction, 5, 200, 4, 0 },
        MappingCase { "linear unmap above", korvalisLinearUnMapFunction, 5, 200, 250, 1 },
        MappingCase { "linear unmap start", korvalisLinearUnMapFunction, 5, 200, 5, 0 },
        MappingCase { "linear unmap end", korvalisLinearUnMapFunction, 5, 200, 200, 1 },
        MappingCase { "bipolar map 0.25", korvalisLinearMapFunction, -100, 100, 0.25f, -50 },
        MappingCase { "bipolar map 0.5", korvalisLinearMapFunction, -100, 100, 0.5f, 0 },
        MappingCase { "bipolar unmap 0", korvalisLinearUnMapFunction, -100, 100, 0, 0.5f },
        MappingCase { "quadratic map 0.5", korvalisQuadraticMapFunction, 0, 100, 0.5f, 25 },
        MappingCase { "quadratic map 0.25", korvalisQuadraticMapFunction, 0, 100, 0.25f, 6.25f },
        MappingCase { "quadratic map above 1", korvalisQuadraticMapFunction, 0, 100, 1.5f, 100 },
        MappingCase { "quadratic map -0.5 acts as 0.5", korvalisQuadraticMapFunction, 0, 100, -0.5f, 25 },
        MappingCase { "quadratic unmap 25", korvalisQuadraticUnMapFunction, 0, 100, 25, 0.5f },
        MappingCase { "quadratic unmap 50", korvalisQuadraticUnMapFunction, 0, 100, 50, std::sqrt (0.5f) },
        MappingCase { "quadratic unmap 100", korvalisQuadraticUnMapFunction, 0, 100, 100, 1 },
        MappingCase { "frequency map 0.5", korvalisQuadraticMapFunction, 0.05f, 5, 0.5f, 0.05f + 4.95f * 0.25f },
        MappingCase { "frequency unmap 0.5", korvalisQuadraticUnMapFunction, 0.05f, 5, 0.5f, std::sqrt (0.45f / 4.95f) },
        MappingCase { "frequency unmap 0.05", korvalisQuadraticUnMapFunction, 0.05f, 5, 0.05f, 0 }));

struct TextCase
{
    juce::String (*formatter) (float, int);
    float value;
    const char* expected;
};

class ValueTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (ValueTextTest, FormatsExactly)
{
    const auto& c = GetParam();
    // The second argument, 1, is far shorter than any expected text, so this also checks that the
    // formatters do not cut their result to it.
    EXPECT_EQ (c.formatter (c.value, 1).toStdString(), std::string (c.expected)) << "value " << c.value;
}

INSTANTIATE_TEST_SUITE_P (
    WorkedValuesAndEdges, ValueTextTest,
    ::testing::Values (
        TextCase { createHzValue, 0.5f, "0.50 Hz" },
        TextCase { createHzValue, 5.0f, "5.00 Hz" },
        TextCase { createHzValue, 10.0f, "10.0 Hz" },
        TextCase { createHzValue, 9.999f, "10.00 Hz" },          // rounds to 10 but stays in the 2-decimal branch
        TextCase { createHzValue, 1500.0f, "1.50 kHz" },
        TextCase { createHzValue, 1000.0f, "1.00 kHz" },
        TextCase { createHzValue, 999.99f, "1000.0 Hz" },        // rounds to 1000 but stays in hertz
        TextCase { createHzValue, 0.05f, "0.05 Hz" },
        TextCase { createMillisecondValue, 5.0f, "5.0 ms" },
        TextCase { createMillisecondValue, 49.99f, "50.0 ms" },  // keeps its decimal below 50
        TextCase { createMillisecondValue, 50.0f, "50 ms" },
        TextCase { createMillisecondValue, 60.94f, "60 ms" },    // one-decimal rounding 60.9, cut
        TextCase { createMillisecondValue, 60.96f, "61 ms" },    // one-decimal rounding 61.0, cut
        TextCase { createMillisecondValue, 75.5f, "75 ms" },
        TextCase { createMillisecondValue, 200.0f, "200 ms" },
        TextCase { createPercentValue, 100.0f, "100.0 %" },
        TextCase { createPercentValue, 12.5f, "12.5 %" },
        TextCase { createPercentValue, 0.125f, "0.1 %" },
        TextCase { createBipolarPercentValue, -50.0f, "- 50.0 %" },
        TextCase { createBipolarPercentValue, 0.0f, "0.0 %" },
        TextCase { createBipolarPercentValue, 25.0f, "+ 25.0 %" },
        TextCase { createBipolarPercentValue, -0.01f, "- 0.0 %" },  // sign from the value, not the text
        TextCase { createBipolarPercentValue, 0.01f, "+ 0.0 %" }));

// Rounding halves upwards would give 0.13 here.
TEST (ValueText, TwoDecimalsRoundHalfToEvenOnTheStoredValue)
{
    // 0.125 is exact in binary, so the tie goes to the even digit.
    EXPECT_EQ (createHzValue (0.125f, 0), "0.12 Hz");
}

// The last line passes a number that matches none of the units above it and expects the hertz
// formatter as the fallback.
TEST (ValueText, UnitSelection)
{
    EXPECT_EQ (getTextDisplayFunction (ParameterUnit::hz) (0.5f, 10), "0.50 Hz");
    EXPECT_EQ (getTextDisplayFunction (ParameterUnit::millisecond) (60.0f, 10), "60 ms");
    EXPECT_EQ (getTextDisplayFunction (ParameterUnit::percent) (50.0f, 10), "50.0 %");
    EXPECT_EQ (getTextDisplayFunction (ParameterUnit::bipolarPercent) (-25.0f, 10), "- 25.0 %");
    EXPECT_EQ (getTextDisplayFunction (static_cast<ParameterUnit> (42)) (0.5f, 10), "0.50 Hz");
}

//==============================================================================
struct ParameterRow
{
    // Serves as both the parameter's ID and its displayed name; the test expects the two to be
    // equal.
    const char* id;
    // normalisedDefault is the position between 0 and 1 that maps to defaultValue, so it depends
    // on the curve as well as the range.
    float minimum, maximum, defaultValue, normalisedDefault;
    const char* defaultText;
};

// Rows stand in the processor's parameter order. Range is linear, so its default sits at (60 - 5)
// / 195, about 0.28. Return is quadratic, so 25 out of 100 sits at sqrt (0.25) = 0.5, not at 0.25.
const ParameterRow parameterTable[] = {
    { "Range", 5, 200, 60, 55.0f / 195.0f, "60 ms" },
    { "Deviation", 0, 300, 150, 0.5f, "150.0 %" },
    { "Feedback", 0, 100, 50, 0.5f, "50.0 %" },
    { "Damping", -100, 100, 0, 0.5f, "0.0 %" },
    { "Stereo", 0, 100, 50, 0.5f, "50.0 %" },
    { "Frequency", 0.05f, 5, 0.5f, std::sqrt (0.45f / 4.95f), "0.50 Hz" },
    { "Depth", 0, 100, 0, 0.0f, "0.0 %" },
    { "Input", 0, 100, 100, 1.0f, "100.0 %" },
    { "Send", 0, 100, 100, 1.0f, "100.0 %" },
    { "Return", 0, 100, 25, 0.5f, "25.0 %" },
};

// The index must be valid and the parameter there a ranged one. The reference stays usable only
// while the processor lives.
juce::RangedAudioParameter& parameterAt (rivulen::test::ParameterHost& processor, int index)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
}

TEST (ParameterSet, OrderRangesDefaultsAndText)
{
    rivulen::test::ParameterHost processor;
    // Stops the test on a wrong count, because the loop below pairs parameters with table rows by
    // index.
    ASSERT_EQ (processor.getParameters().size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& row = parameterTable[i];
        auto& parameter = parameterAt (processor, i);
        // Adds the parameter's ID to every failure in this pass of the loop, which otherwise would
        // not tell which row was wrong.
        SCOPED_TRACE (row.id);

        // The ID, the range and the plain value are read through the concrete float type; the
        // assertion after it ends the test before a null pointer could be used.
        auto* withID = dynamic_cast<juce::AudioParameterFloat*> (&parameter);
        ASSERT_NE (withID, nullptr);
        EXPECT_EQ (withID->getParameterID(), row.id);
        EXPECT_EQ (withID->getVersionHint(), 0);
        EXPECT_EQ (parameter.getName (100), row.id);
        EXPECT_EQ (parameter.getLabel(), "");
        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_FALSE (parameter.isMetaParameter());
        EXPECT_EQ (parameter.getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (withID->range.start, row.minimum);
        EXPECT_EQ (withID->range.end, row.maximum);
        // An interval of 0 means a continuous range, without snapping to steps.
        EXPECT_EQ (withID->range.interval, 0.0f);
        EXPECT_EQ (withID->get(), row.defaultValue);
        EXPECT_FLOAT_EQ (parameter.getDefaultValue(), row.normalisedDefault);
        EXPECT_EQ (parameter.getCurrentValueAsText(), row.defaultText);
        // The raw value is the plain one, not the normalised one: 25 for Return, although its
        // normalised default is 0.5.
        EXPECT_FLOAT_EQ (*processor.valueTreeState.getRawParameterValue (row.id), row.defaultValue);
    }

    // The host creates its tree state without naming a type, so this name has to come from
    // addParameters.
    EXPECT_EQ (processor.valueTreeState.state.getType().toString(), "Parameters");
}

// Sets normalised values, some outside 0 to 1, and expects the plain value at the nearest end of
// the range. For index 7, -0.5 must give 0, while the quadratic map alone would give 25, so the
// position has to be limited before it reaches the map.
TEST (ParameterSet, NormalisedHalfAndOutOfRange)
{
    rivulen::test::ParameterHost processor;
    const struct
    {
        int index;
        float normalised, expected;
    } cases[] = {
        { 0, 0.5f, 5.0f + 195.0f * 0.5f },
        { 1, 0.5f, 150.0f },
        { 3, 0.5f, 0.0f },
        { 5, 0.5f, 0.05f + 4.95f * 0.25f },
        { 7, 0.5f, 25.0f },
        { 0, -0.3f, 5.0f },
        { 0, 1.4f, 200.0f },
        { 7, -0.5f, 0.0f },
        { 7, 1.5f, 100.0f },
    };

    for (const auto& c : cases)
    {
        auto& parameter = parameterAt (processor, c.index);
        parameter.setValueNotifyingHost (c.normalised);
        // The value is read back normalised and mapped once more, so the map and its inverse both
        // take part in the result.
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValue()), c.expected)
            << parameter.getName (100) << " at " << c.normalised;
    }
}

TEST (ParameterSet, TextToValueIsTheFrameworkDefault)
{
    rivulen::test::ParameterHost processor;
    const struct
    {
        int index;
        const char* text;
        float expected;
    } cases[] = {
        { 2, "75", 75.0f },
        { 2, "75 %", 75.0f },
        { 0, "abc", 5.0f },        // no leading number reads 0, then limited to the range
        { 0, "20 ms", 20.0f },
        { 5, "1.5 kHz", 1.5f },    // the unit word is ignored
        { 5, "2 kHz", 2.0f },
        { 3, "- 25.0 %", 0.0f },   // the display form reads back as 0
        { 3, "-25", -25.0f },
        { 3, "-25 %", -25.0f },
    };

    for (const auto& c : cases)
    {
        auto& parameter = parameterAt (processor, c.index);
        // Reading a text returns a normalised value without setting the parameter, so the cases do
        // not affect one another; mapping it back lets the table state plain values.
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValueForText (c.text)), c.expected)
            << parameter.getName (100) << " from '" << c.text << "'";
    }

    // Checks the normalised result itself, without mapping it back: 75 on the linear range from 0
    // to 100 is 0.75.
    EXPECT_FLOAT_EQ (parameterAt (processor, 2).getValueForText ("75"), 0.75f);
}
} // namespace
