#pragma once

#include "parameters/ProductInfo.h"

#include <juce_core/juce_core.h>

namespace korvalis
{
// Parameter identifiers double as display names. They are the lasting identity
// of each parameter: host projects, automation, state blocks and preset files
// refer to them by these exact strings. Their order for the host, with
// everything else about them, is the table in ParameterTable.h.
static const juce::String kParameter_Input     = "Input";
static const juce::String kParameter_Send      = "Send";
static const juce::String kParameter_Return    = "Return";
static const juce::String kParameter_Depth     = "Depth";
static const juce::String kParameter_Frequency = "Frequency";
static const juce::String kParameter_Stereo    = "Stereo";
static const juce::String kParameter_Damping   = "Damping";
static const juce::String kParameter_Feedback  = "Feedback";
static const juce::String kParameter_Deviation = "Deviation";
static const juce::String kParameter_Range     = "Range";

static const juce::String kManufacturer      = product::manufacturer;
static const juce::String kProductName       = product::name;
static const juce::String kProductVersion    = product::version;
static const juce::String kPresetExtension   = "*.kp";
static const juce::String kProductPresetPath = "~/.local/share/" + kManufacturer + "/" + kProductName + "/Presets";
static const juce::String kDefaultPresetPath = kProductPresetPath + "/Factory/Default.kp";
} // namespace korvalis
