#pragma once

#include "render/Options.h"

#include <optional>

namespace korvalis::render
{
// The preset folders of the user's library, as the plug-in uses them.
juce::File userPresetFolder();
juce::File factoryPresetFolder();

// A --preset argument as a file. A value with a folder in it is a path; a bare
// name (with or without .kp) is looked for in the User folder, then in the
// Factory folder, then in the current folder. An unknown name says where it
// was looked for.
std::optional<juce::File> resolvePreset (const juce::String& argument, Failure& failure);

// The presets of both folders by name, one folder after the other.
juce::String describePresetLibrary();
} // namespace korvalis::render
