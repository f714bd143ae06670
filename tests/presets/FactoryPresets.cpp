#include "FactoryPresets.h"
#include "PresetHost.h"

#include "presets/PresetFile.h"

namespace rivulen::test
{
const std::vector<FactoryPreset>& factoryPresets()
{
    // Values in the parameters' own units: ms, %, Hz. What each name promises
    // is measured by the factory preset sound tests. Input and Return are
    // trimmed by one factor per preset, which keeps its balance of dry and
    // echoes, so that material peaking at -1 dBFS leaves it under full scale.
    // clang-format off
    static const std::vector<FactoryPreset> presets {
        { "Default", { { "Input", 80.0f }, { "Return", 20.0f } } },
        { "Slapback",
          { { "Range", 110.0f }, { "Deviation", 0.0f }, { "Feedback", 0.0f }, { "Damping", -20.0f },
            { "Stereo", 20.0f }, { "Depth", 0.0f }, { "Return", 45.0f } } },
        { "Wide Chorus Echo",
          { { "Range", 80.0f }, { "Deviation", 40.0f }, { "Feedback", 35.0f }, { "Stereo", 100.0f },
            { "Frequency", 0.8f }, { "Depth", 15.0f }, { "Input", 67.0f }, { "Send", 80.0f }, { "Return", 30.0f } } },
        { "Dark Feedback Wash",
          { { "Range", 35.0f }, { "Deviation", 200.0f }, { "Feedback", 92.0f }, { "Damping", -65.0f },
            { "Stereo", 70.0f }, { "Frequency", 0.2f }, { "Depth", 25.0f }, { "Input", 80.0f },
            { "Send", 70.0f }, { "Return", 28.0f } } },
        { "Thin Echo",
          { { "Range", 140.0f }, { "Deviation", 20.0f }, { "Feedback", 45.0f }, { "Damping", 80.0f },
            { "Stereo", 10.0f }, { "Frequency", 0.3f }, { "Depth", 5.0f }, { "Input", 90.0f },
            { "Send", 90.0f }, { "Return", 36.0f } } },
        // Every line's place in the field is random, so echoes scatter rather
        // than alternate sides.
        { "Scattered Stereo Echoes",
          { { "Range", 90.0f }, { "Deviation", 150.0f }, { "Feedback", 70.0f }, { "Stereo", 100.0f },
            { "Input", 65.0f }, { "Return", 23.0f } } },
        { "Tape Flutter",
          { { "Range", 110.0f }, { "Deviation", 0.0f }, { "Feedback", 45.0f }, { "Damping", -45.0f },
            { "Stereo", 30.0f }, { "Frequency", 5.0f }, { "Depth", 2.0f }, { "Input", 82.0f },
            { "Return", 29.0f } } },
        { "Diffuse Cloud",
          { { "Range", 8.0f }, { "Deviation", 200.0f }, { "Feedback", 92.0f }, { "Damping", -20.0f },
            { "Stereo", 80.0f }, { "Frequency", 0.2f }, { "Depth", 20.0f }, { "Input", 62.0f },
            { "Send", 70.0f }, { "Return", 19.0f } } },
        // Even spacing needs Deviation 0, so the taps are at most Range (200 ms) apart.
        { "Rhythmic Taps",
          { { "Range", 200.0f }, { "Deviation", 0.0f }, { "Feedback", 60.0f }, { "Stereo", 60.0f },
            { "Frequency", 0.05f }, { "Depth", 0.0f }, { "Input", 80.0f }, { "Return", 24.0f } } },
    };
    // clang-format on

    return presets;
}

bool writeFactoryPreset (const FactoryPreset& preset, const juce::File& folder)
{
    rivulen::test::PresetHost processor;

    for (const auto& [id, value] : preset.values)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);

        if (parameter == nullptr)
            return false;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return korvalis::writePresetFile (processor.valueTreeState, folder.getChildFile (preset.name + ".kp"));
}
} // namespace rivulen::test
