#pragma once

#include "render/RenderTypes.h"

#include <optional>

namespace korvalis::render
{
// The preset folders of the user's library, as the plug-in uses them.
juce::File userPresetFolder();
juce::File factoryPresetFolder();

struct ResolvedPreset
{
    juce::File file;
    juce::String name;    // as the file names it
    juce::String shadows; // when the name is found more than once: which file is used, which are not
};

// A --preset argument as a file. A value with a folder in it is a path; a bare
// name (in any case, with or without .kp) is looked for in the User folder,
// then in the Factory folder, then in the current folder. An unknown name
// says where it was looked for and suggests the nearest names.
std::optional<ResolvedPreset> resolvePreset (const juce::String& argument, Failure& failure);

// The presets of both folders by name, one folder after the other; a Factory
// preset that a User preset of the same name shadows is marked.
juce::String describePresetLibrary();
} // namespace korvalis::render
