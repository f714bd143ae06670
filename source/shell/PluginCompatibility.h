#pragma once

// The VST 3 interface through which a host asks which older classes a plug-in
// replaces. The SDK interfaces that come with our JUCE predate it; this is its
// published declaration (category, interface ID, method). It defines the
// interface ID, so shell/JucePluginCompatibility.cpp is the only unit that
// includes it.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

#define kPluginCompatibilityClass "Plugin Compatibility Class"

namespace Steinberg
{
class IPluginCompatibility : public FUnknown
{
public:
    // Writes UTF-8 JSON into the stream: an array of { "New": class ID, "Old": [ class IDs ] }.
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

    static const FUID iid;
};

DECLARE_CLASS_IID (IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)
DEF_CLASS_IID (IPluginCompatibility)
} // namespace Steinberg
