// Any bytes in a preset file: never crash, never leave a parameter outside
// its range, and the current preset changes only when the file is taken.

#include "FuzzProcessor.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static rivulen::fuzz::FuzzProcessor processor;
    static const juce::TemporaryFile scratch (".kp");
    const auto& file = scratch.getFile();

    if (! file.replaceWithData (data, size) && size > 0)
        return 0;

    processor.presetManager.currentPresetPath = korvalis::kDefaultPresetPath;
    processor.presetManager.loadPreset (file);
    processor.checkParameters();

    const auto& path = processor.presetManager.currentPresetPath;

    if (path != korvalis::kDefaultPresetPath && path != file.getFullPathName())
        __builtin_trap();

    return 0;
}
