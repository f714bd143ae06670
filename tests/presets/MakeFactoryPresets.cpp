// Writes the factory presets with the plug-in's own writer:
//   make-factory-presets <folder>
// The presets/ folder of the repository holds its output.

#include "FactoryPresets.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-factory-presets <folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& preset : rivulen::test::factoryPresets())
    {
        if (! rivulen::test::writeFactoryPreset (preset, folder))
        {
            std::cerr << "cannot write " << preset.name << "\n";
            return 1;
        }

        std::cout << folder.getChildFile (preset.name + ".kp").getFullPathName() << "\n";
    }

    return 0;
}
