#pragma once

#include "parameters/Identifiers.h"
#include "parameters/ParameterHost.h"
#include "state/HostState.h"

namespace rivulen::test
{
// The current preset path as the host state sees it, where the plug-in keeps
// it in the preset manager: a path that tells its listeners of every change.
class PresetPathRecord
    : public juce::ChangeBroadcaster
    , public korvalis::CurrentPresetPath
{
public:
    juce::String getCurrentPresetPath() const override { return currentPresetPath; }

    void setCurrentPresetPath (const juce::String& newPath) override
    {
        currentPresetPath = newPath;
        sendChangeMessage();
    }

    juce::String currentPresetPath = korvalis::kDefaultPresetPath;
};

// The plug-in's parameters with the host state calls, as the plug-in's
// processor answers them.
class StateHost : public ParameterHost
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

    PresetPathRecord presetManager;
};
} // namespace rivulen::test
