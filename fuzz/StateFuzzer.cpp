// Any bytes a host may hand back as our state: never crash, never leave a
// parameter outside its range, and whatever is accepted saves and restores
// to the same values.

#include "FuzzProcessor.h"

#include "state/HostState.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Built once and reused for every input, so what one input changes must be undone before the
    // next.
    static rivulen::fuzz::FuzzProcessor processor;
    // Saved on the first call, before any input has touched the processor, so it holds the initial
    // values.
    static const auto fresh = []
    {
        juce::MemoryBlock block;
        korvalis::writeHostState (processor.valueTreeState, processor.presetManager, block);
        return block;
    }();

    // Every input starts from a fresh instance's state.
    korvalis::readHostState (processor.valueTreeState, processor.presetManager, fresh.getData(), (int) fresh.getSize());
    processor.presetManager.currentPresetPath = korvalis::kDefaultPresetPath;

    // The cap of 4 MiB also keeps the size within the range of int.
    korvalis::readHostState (processor.valueTreeState, processor.presetManager, data,
                             (int) juce::jmin (size, (size_t) 4 << 20));
    processor.checkParameters();

    juce::MemoryBlock saved;
    korvalis::writeHostState (processor.valueTreeState, processor.presetManager, saved);

    // Not reset between inputs: a value that the saved block fails to restore can remain from an
    // earlier input and show up as a difference below.
    static rivulen::fuzz::FuzzProcessor second;
    korvalis::readHostState (second.valueTreeState, second.presetManager, saved.getData(), (int) saved.getSize());
    second.checkParameters();

    if (second.presetManager.currentPresetPath != processor.presetManager.currentPresetPath)
        __builtin_trap();

    for (const auto& row : korvalis::kParameterRows)
    {
        const auto& id = row.identifier;
        const auto a = processor.valueTreeState.getRawParameterValue (id)->load();
        const auto b = second.valueTreeState.getRawParameterValue (id)->load();
        const auto range = processor.valueTreeState.getParameterRange (id);

        // The tolerance scales with the range: one that spans 100 allows a difference of 0.001.
        if (std::abs (a - b) > 1.0e-5f * (range.end - range.start))
        {
            // The text starts after 8 bytes of header, and the 9 taken off the size are that
            // header and the closing zero byte.
            std::fprintf (
                stderr, "%s: %.9g after the input, %.9g after saving and restoring\n%s\n", id.toRawUTF8(), a, b,
                juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9)
                    .toRawUTF8());
            __builtin_trap();
        }
    }

    return 0;
}
