#pragma once

// The parameter table in plain C++, which the engine reads as well as the
// host side: everything the plug-in knows about each parameter apart from its
// DSP. A new parameter is its value in EngineParameters, its row in
// kParameterDefinitions and what the engine does with the value.

#include <iterator>

namespace korvalis
{
enum class ParameterUnit
{
    hz,
    millisecond,
    percent,
    bipolarPercent
};

enum class ParameterMapping
{
    linear,
    quadratic
};

// The part of the control surface a parameter belongs to; the editor gives
// each part its own colour.
enum class ParameterGroup
{
    cascade,
    modulation,
    level
};

// The parameter values of one block as the engine takes them, one per row of
// the table below, in the parameters' own units (milliseconds, percent,
// hertz). A new value starts at its row's default.
struct EngineParameters
{
    EngineParameters() noexcept;

    float range;
    float deviation;
    float feedback;
    float damping;
    float stereo;
    float frequency;
    float depth;
    float input;
    float send;
    float returnLevel;
};

// Everything the plug-in knows about one parameter apart from its DSP.
struct ParameterDefinition
{
    const char* identifier;
    // The engine's value that the parameter drives.
    float EngineParameters::*engineField;
    float minimum, maximum, defaultValue;
    ParameterUnit unit;
    ParameterMapping mapping;
    ParameterGroup group;
    // What the parameter does, shown after its name in the knob's tooltip.
    const char* description;
};

// The parameters in host order. The row's place is the parameter's index for
// the host, and its identifier is its lasting identity in projects, state
// blocks and preset files, so rows are only ever added at the end.
// clang-format off
inline constexpr ParameterDefinition kParameterDefinitions[] = {
    { "Range",     &EngineParameters::range,       5.0f,    200.0f, 60.0f,  ParameterUnit::millisecond,    ParameterMapping::linear,    ParameterGroup::cascade,    "the shortest spacing of the echoes, 5 to 200 ms. Each line lengthens it by a random share of Deviation: at 150 %, Range 60 ms spaces the echoes 60 to 150 ms apart" },
    { "Deviation", &EngineParameters::deviation,   0.0f,    300.0f, 150.0f, ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::cascade,    "how far each line's spacing may exceed Range, at random: by up to Deviation times Range. At 0 % the echoes are exactly Range apart" },
    { "Feedback",  &EngineParameters::feedback,    0.0f,    100.0f, 50.0f,  ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::cascade,    "how much of each echo goes on to the next" },
    { "Damping",   &EngineParameters::damping,     -100.0f, 100.0f, 0.0f,   ParameterUnit::bipolarPercent, ParameterMapping::linear,    ParameterGroup::cascade,    "darker echoes below 0, thinner above" },
    { "Stereo",    &EngineParameters::stereo,      0.0f,    100.0f, 50.0f,  ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::cascade,    "how far the echoes spread across the field" },
    { "Frequency", &EngineParameters::frequency,   0.05f,   5.0f,   0.5f,   ParameterUnit::hz,             ParameterMapping::quadratic, ParameterGroup::modulation, "the speed of the delay-time modulation" },
    { "Depth",     &EngineParameters::depth,       0.0f,    100.0f, 0.0f,   ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::modulation, "how far the modulation moves the delay times" },
    { "Input",     &EngineParameters::input,       0.0f,    100.0f, 100.0f, ParameterUnit::percent,        ParameterMapping::quadratic, ParameterGroup::level,      "the level of the dry signal; 0 % gives the echoes alone (wet only)" },
    { "Send",      &EngineParameters::send,        0.0f,    100.0f, 100.0f, ParameterUnit::percent,        ParameterMapping::quadratic, ParameterGroup::level,      "the level sent into the echoes" },
    { "Return",    &EngineParameters::returnLevel, 0.0f,    100.0f, 25.0f,  ParameterUnit::percent,        ParameterMapping::quadratic, ParameterGroup::level,      "the level of the echoes; 0 % gives the dry signal alone (dry only)" },
};
// clang-format on

constexpr int kNumParameters = (int) std::size (kParameterDefinitions);

constexpr bool everyRowDrivesAValueOfItsOwn()
{
    for (int i = 0; i < kNumParameters; ++i)
        for (int j = 0; j < i; ++j)
            if (kParameterDefinitions[i].engineField == kParameterDefinitions[j].engineField)
                return false;

    return true;
}

static_assert (sizeof (EngineParameters) == kNumParameters * sizeof (float) && everyRowDrivesAValueOfItsOwn(),
               "every engine value has one row of the parameter table, which gives it its default");

inline EngineParameters::EngineParameters() noexcept
{
    for (const auto& definition : kParameterDefinitions)
        this->*definition.engineField = definition.defaultValue;
}
} // namespace korvalis
