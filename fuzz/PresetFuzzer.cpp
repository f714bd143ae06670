// Any bytes in a preset file: never crash, never leave a parameter outside
// its range, and the current preset changes only when the file is taken.

#include "FuzzProcessor.h"

#include "presets/PresetDocument.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static rivulen::fuzz::FuzzProcessor processor;
    static const juce::TemporaryFile scratch (".kp");
    const auto& file = scratch.getFile();

    if (!file.replaceWithData (data, size) && size > 0)
        return 0;

    processor.presetManager.currentPresetPath = korvalis::kDefaultPresetPath;
    processor.presetManager.loadPreset (file);
    processor.checkParameters();

    const auto& path = processor.presetManager.currentPresetPath;

    if (path != korvalis::kDefaultPresetPath && path != file.getFullPathName())
        __builtin_trap();

    // The renderer reads presets through the same function: it must take
    // exactly the files the plug-in takes.
    const auto taken = path == file.getFullPathName();

    if (korvalis::readPresetDocument (file, "Parameters").isValid() != taken)
        __builtin_trap();

    return 0;
}
