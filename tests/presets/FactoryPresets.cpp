#include "FactoryPresets.h"

#include "presets/PresetFile.h"
#include "shell/PluginProcessor.h"

namespace rivulen::factory
{
const std::vector<FactoryPreset>& factoryPresets()
{
    // Values in the parameters' own units: ms, %, Hz.
    static const std::vector<FactoryPreset> presets {
        { "Default", {} },
        { "Slapback",
          { { "Range", 110.0f }, { "Deviation", 0.0f }, { "Feedback", 0.0f }, { "Damping", -20.0f },
            { "Stereo", 20.0f }, { "Depth", 0.0f }, { "Return", 45.0f } } },
        { "Wide Chorus Echo",
          { { "Range", 25.0f }, { "Deviation", 40.0f }, { "Feedback", 35.0f }, { "Stereo", 100.0f },
            { "Frequency", 0.8f }, { "Depth", 60.0f }, { "Send", 80.0f }, { "Return", 45.0f } } },
        { "Dark Feedback Wash",
          { { "Range", 180.0f }, { "Deviation", 250.0f }, { "Feedback", 85.0f }, { "Damping", -70.0f },
            { "Stereo", 70.0f }, { "Frequency", 0.15f }, { "Depth", 20.0f }, { "Send", 70.0f },
            { "Return", 30.0f } } },
        { "Telephone Echo",
          { { "Range", 140.0f }, { "Deviation", 20.0f }, { "Feedback", 45.0f }, { "Damping", 80.0f },
            { "Stereo", 10.0f }, { "Frequency", 0.3f }, { "Depth", 5.0f }, { "Send", 90.0f },
            { "Return", 40.0f } } },
        { "Ping-Pong Shimmer",
          { { "Range", 90.0f }, { "Deviation", 150.0f }, { "Feedback", 70.0f }, { "Damping", 30.0f },
            { "Stereo", 100.0f }, { "Frequency", 3.0f }, { "Depth", 25.0f }, { "Return", 35.0f } } },
        { "Tape Flutter",
          { { "Range", 60.0f }, { "Deviation", 60.0f }, { "Feedback", 40.0f }, { "Damping", -35.0f },
            { "Stereo", 40.0f }, { "Frequency", 4.5f }, { "Depth", 35.0f }, { "Return", 35.0f } } },
        { "Diffuse Cloud",
          { { "Range", 15.0f }, { "Deviation", 300.0f }, { "Feedback", 90.0f }, { "Damping", -20.0f },
            { "Stereo", 80.0f }, { "Frequency", 0.2f }, { "Depth", 20.0f }, { "Send", 70.0f },
            { "Return", 30.0f } } },
        { "Long Rhythmic Taps",
          { { "Range", 200.0f }, { "Deviation", 0.0f }, { "Feedback", 60.0f }, { "Damping", -10.0f },
            { "Stereo", 60.0f }, { "Frequency", 0.05f }, { "Depth", 0.0f }, { "Return", 30.0f } } },
    };

    return presets;
}

bool writeFactoryPreset (const FactoryPreset& preset, const juce::File& folder)
{
    KorvalisTemplateAudioProcessor processor;

    for (const auto& [id, value] : preset.values)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);

        if (parameter == nullptr)
            return false;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return korvalis::writePresetFile (processor.valueTreeState, folder.getChildFile (preset.name + ".kp"));
}
} // namespace rivulen::factory
