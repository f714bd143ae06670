// The factory presets shipped in presets/ are exactly what the plug-in's own
// writer produces today, and each of them loads.

#include "AlertRecorder.h"
#include "FactoryPresets.h"
#include "PresetHost.h"

#include "parameters/ParameterSet.h"

#include <gtest/gtest.h>

namespace
{
// Checks the shipped files against the preset table from both sides: one test writes each preset
// anew and compares bytes and file names, the other loads each shipped file into a new host and
// compares its parameters. The table is the reference for both, so a changed value fails here
// until the files are written again.
const juce::File shipped (RIVULEN_FACTORY_PRESETS);

TEST (FactoryPresets, ShippedFilesAreWhatTheWriterProducesNow)
{
    // Serves only for its unique path, at which a folder is then made; the folder and its contents
    // are removed at the end of the test.
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());

    juce::StringArray expectedNames;
    for (const auto& preset : rivulen::test::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (rivulen::test::writeFactoryPreset (preset, folder));
        expectedNames.add (preset.name + ".kp");

        juce::MemoryBlock written, committed;
        ASSERT_TRUE (folder.getChildFile (preset.name + ".kp").loadFileAsData (written));
        ASSERT_TRUE (shipped.getChildFile (preset.name + ".kp").loadFileAsData (committed))
            << "regenerate with make-factory-presets";
        EXPECT_EQ (written, committed) << "regenerate with make-factory-presets";
    }

    juce::StringArray shippedNames;
    // Directories are listed too, so anything extra beside the presets fails the comparison just
    // as a missing preset does.
    for (const auto& file : shipped.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        shippedNames.add (file.getFileName());

    expectedNames.sort (false);
    shippedNames.sort (false);
    EXPECT_EQ (shippedNames, expectedNames);
    EXPECT_TRUE (expectedNames.contains ("Default.kp"));
    EXPECT_GE (expectedNames.size(), 8);
    folder.deleteRecursively();
}

TEST (FactoryPresets, EachShippedPresetLoadsWithItsValues)
{
    rivulen::test::PresetHost defaults;

    for (const auto& preset : rivulen::test::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        rivulen::test::PresetHost processor;
        // Moves the parameters to a common starting point first, so that one the preset keeps at
        // its default has to be put back by the load.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (0.3f);

        int alerts = 0;
        rivulen::test::AlertRecorder alertRecorder ([&alerts] (const korvalis::PresetAlert&) { ++alerts; });
        processor.presetManager.setAlertPresenter (&alertRecorder);
        const auto file = shipped.getChildFile (preset.name + ".kp");
        processor.presetManager.loadPreset (file);

        EXPECT_EQ (alerts, 0);
        EXPECT_EQ (processor.presetManager.currentPresetPath, file.getFullPathName());

        for (const auto& row : korvalis::kParameterRows)
        {
            const auto& id = row.identifier;
            // The default holds unless the table names the parameter: "Default" expects 80 for
            // Input, 20 for Return and the untouched host's values for the rest.
            auto expected = defaults.valueTreeState.getRawParameterValue (id)->load();
            for (const auto& [presetId, value] : preset.values)
                if (presetId == id)
                    expected = value;

            EXPECT_NEAR (processor.valueTreeState.getRawParameterValue (id)->load(), expected, 1.0e-4f) << id;
        }
    }
}
} // namespace
