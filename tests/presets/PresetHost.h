#pragma once

#include "parameters/ParameterHost.h"
#include "presets/PresetManager.h"
#include "state/HostState.h"

namespace rivulen::test
{
// The plug-in's parameters and preset manager, with the host state calls as
// the plug-in's processor answers them.
class PresetHost : public ParameterHost
{
public:
    void getStateInformation (juce::MemoryBlock& destData) override
    {
        korvalis::writeHostState (valueTreeState, presetManager, destData);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        korvalis::readHostState (valueTreeState, presetManager, data, sizeInBytes);
    }

    korvalis::PresetManager presetManager{valueTreeState};
};
} // namespace rivulen::test
