#pragma once

#include "parameters/Identifiers.h"
#include "parameters/ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iterator>

namespace korvalis
{
// The part of the control surface a parameter belongs to; the editor gives
// each part its own colour.
enum class ParameterGroup
{
    cascade,
    modulation,
    level
};

// Everything the plug-in knows about one parameter apart from its DSP.
struct ParameterRow
{
    const juce::String& identifier;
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
static const ParameterRow kParameterRows[] = {
    { kParameter_Range,     5.0f,    200.0f, 60.0f,  ParameterUnit::millisecond,    ParameterMapping::linear,    ParameterGroup::cascade,    "the delay time of every line, 5 to 200 ms" },
    { kParameter_Deviation, 0.0f,    300.0f, 150.0f, ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::cascade,    "how far the lines' times differ at random" },
    { kParameter_Feedback,  0.0f,    100.0f, 50.0f,  ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::cascade,    "how much of each echo goes on to the next" },
    { kParameter_Damping,   -100.0f, 100.0f, 0.0f,   ParameterUnit::bipolarPercent, ParameterMapping::linear,    ParameterGroup::cascade,    "darker echoes below 0, thinner above" },
    { kParameter_Stereo,    0.0f,    100.0f, 50.0f,  ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::cascade,    "how far the echoes spread across the field" },
    { kParameter_Frequency, 0.05f,   5.0f,   0.5f,   ParameterUnit::hz,             ParameterMapping::quadratic, ParameterGroup::modulation, "the speed of the delay-time modulation" },
    { kParameter_Depth,     0.0f,    100.0f, 0.0f,   ParameterUnit::percent,        ParameterMapping::linear,    ParameterGroup::modulation, "how far the modulation moves the delay times" },
    { kParameter_Input,     0.0f,    100.0f, 100.0f, ParameterUnit::percent,        ParameterMapping::quadratic, ParameterGroup::level,      "the level of the dry signal" },
    { kParameter_Send,      0.0f,    100.0f, 100.0f, ParameterUnit::percent,        ParameterMapping::quadratic, ParameterGroup::level,      "the level sent into the echoes" },
    { kParameter_Return,    0.0f,    100.0f, 25.0f,  ParameterUnit::percent,        ParameterMapping::quadratic, ParameterGroup::level,      "the level of the echoes" },
};
// clang-format on

constexpr int kNumParameters = (int) std::size (kParameterRows);

// The row of the parameter with this identifier, or nullptr.
const ParameterRow* findParameterRow (const juce::String& identifier);

// Creates the parameters in host order, adds them to the tree (and so to its
// processor) and gives the tree a fresh "Parameters" state.
void addParameters (juce::AudioProcessorValueTreeState& valueTreeState);
} // namespace korvalis
