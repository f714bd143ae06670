// One step of the preset strip's chevrons in a folder of 20,000 presets (and
// of 2,000), beside a step in a folder that holds only the current preset (the
// work of every click: reading and loading one preset file). Each is timed
// twice in the same run: as the strip steps now, and as it did before,
// listing and sorting the whole folder at every click.
//   ./build/bench/PresetStepBenchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "common/TemporaryHome.h"

#include "editor/PresetController.h"
#include "parameters/Identifiers.h"
#include "presets/PresetFile.h"
#include "shell/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace
{
struct Strip
{
    explicit Strip (int presetCount)
    {
        folder = home.file ("presets-" + juce::String (presetCount));
        folder.createDirectory();
        const auto first = folder.getChildFile ("Preset 00000.kp");
        korvalis::writePresetFile (processor.valueTreeState, first);
        juce::MemoryBlock bytes;
        first.loadFileAsData (bytes);

        for (int i = 1; i < presetCount; ++i)
            folder.getChildFile ("Preset " + juce::String (i).paddedLeft ('0', 5) + ".kp")
                .replaceWithData (bytes.getData(), bytes.getSize());

        // A folder last changed a while ago, as a preset folder between two clicks is.
        const timespec old[2] = {{::time (nullptr) - 3600, 0}, {::time (nullptr) - 3600, 0}};
        ::utimensat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), old, 0);

        processor.presetManager.loadPreset (first);
    }

    // The step as it was: the whole folder listed and sorted at every click.
    void stepListingEveryTime (int delta)
    {
        auto& manager = processor.presetManager;
        auto presets = manager.getPresetList();
        std::sort (presets.begin(), presets.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

        const auto current = juce::File (manager.currentPresetPath.get()).getFullPathName();
        int index = -1;

        for (int i = 0; i < presets.size(); ++i)
            if (presets.getReference (i).getFullPathName() == current)
            {
                index = i;
                break;
            }

        if (index < 0)
        {
            manager.loadPreset (juce::File (korvalis::kDefaultPresetPath));
            return;
        }

        manager.loadPreset (presets[(index + delta + presets.size()) % presets.size()]);
    }

    rivulen::test::TemporaryHome home;
    juce::File folder;
    KorvalisTemplateAudioProcessor processor;
    juce::Component parent;
    korvalis::PresetController controller{parent, processor.presetManager, 454};
};

Strip& stripOf (int presetCount)
{
    static std::map<int, std::unique_ptr<Strip>> strips;
    auto& strip = strips[presetCount];

    if (strip == nullptr)
        strip = std::make_unique<Strip> (presetCount);

    return *strip;
}

void stepNow (benchmark::State& state)
{
    auto& strip = stripOf ((int) state.range (0));

    for (auto _ : state)
        strip.controller.buttonClicked (&strip.controller.nextButton);
}

void stepListingEveryTime (benchmark::State& state)
{
    auto& strip = stripOf ((int) state.range (0));

    for (auto _ : state)
        strip.stepListingEveryTime (+1);
}
} // namespace

BENCHMARK (stepNow)->Arg (1)->Arg (2000)->Arg (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (stepListingEveryTime)->Arg (1)->Arg (2000)->Arg (20000)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
