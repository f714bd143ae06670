#pragma once

// The VST 3 factory's third class, plug-in compatibility: hosts ask it which
// older classes the plug-in replaces. The VST 3 wrapper registers it beside
// the component and the controller.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

namespace juce
{
struct JucePluginCompatibilityClass
{
    // The class's information for the factory: category, name, vendor, version.
    static const Steinberg::PClassInfo2& info();

    // A new instance with one reference, for the factory's createInstance.
    static Steinberg::FUnknown* create (Steinberg::Vst::IHostApplication*);
};
} // namespace juce
