// Declares the factory presets as LV2 presets of the bundle, built from the
// shipped .kp files by the plug-in's own code, so the two cannot drift apart:
//   rivulen-lv2-presets BUNDLE_FOLDER PRESET_FOLDER
// Each preset loads its .kp into a fresh processor as the preset strip does
// and carries what a host restores: the ports' values, and the plug-in's
// state with the preset as the current one (in the user's Factory folder,
// where the installed copy lives). They go whole at the end of the bundle's
// manifest, which the LV2 client has just written: hosts that apply a preset
// by its URI without loading the files it points to (jalv's console) find
// everything there.

#include "shell/LV2ParameterPorts.h"
#include "shell/PluginProcessor.h"

#include <iostream>

namespace
{
const juce::String pluginUri = JucePlugin_LV2URI;
const juce::String manifestMark = "# Factory presets, written by rivulen-lv2-presets\n";

juce::String presetUri (const juce::String& name)
{
    return pluginUri + ":preset-" + name.toLowerCase().replaceCharacter (' ', '-');
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// A value that reads back as the same float.
juce::String exactValue (float value)
{
    return juce::String::toDecimalStringWithSignificantFigures ((double) value, 9);
}

// The preset's description, or an empty text when the file is not a preset
// of this plug-in.
juce::String describePreset (const juce::File& file)
{
    // A preset the manager refuses shows a warning instead of loading.
    struct RefusalFlag final : korvalis::PresetAlertPresenter
    {
        bool refused = false;
        void presentAlert (const korvalis::PresetAlert&) override { refused = true; }
    };

    KorvalisTemplateAudioProcessor processor;
    RefusalFlag refusal;
    processor.presetManager.setAlertPresenter (&refusal);
    processor.presetManager.loadPreset (file);
    processor.presetManager.setAlertPresenter (nullptr);
    const auto refused = refusal.refused;

    if (refused || processor.presetManager.getCurrentPresetPath() != file.getFullPathName())
        return {};

    processor.presetManager.currentPresetPath = korvalis::kProductPresetPath + "/Factory/" + file.getFileName();

    juce::String text;
    text << "<" << presetUri (file.getFileNameWithoutExtension()) << ">\n"
         << "\ta pset:Preset ;\n"
         << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
         << "\trdfs:label " << quoted (file.getFileNameWithoutExtension()) << " ;\n"
         << "\tlv2:port";

    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = *parameters[i];
        text << (i == 0 ? " [\n" : " , [\n") << "\t\tlv2:symbol " << quoted (korvalis::lv2::portSymbol (parameter))
             << " ;\n"
             << "\t\tpset:value " << exactValue (korvalis::lv2::toPortValue (parameter, parameter.getValue()))
             << "\n\t]";
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    text << " ;\n"
         << "\tstate:state [\n"
         << "\t\t<" << pluginUri << ":StateString> " << quoted (state.toBase64Encoding()) << "\n"
         << "\t] .\n\n";
    return text;
}

bool replaceWithText (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (!out.openedOk() || !out.writeText (text, false, false, "\n"))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: rivulen-lv2-presets BUNDLE_FOLDER PRESET_FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");

    // A manifest the client wrote afresh, or one that already ends in our
    // declarations from an earlier run.
    auto manifest = manifestFile.loadFileAsString().upToFirstOccurrenceOf (manifestMark, false, false);

    if (!manifest.contains ("<" + pluginUri + ">"))
    {
        std::cerr << "rivulen-lv2-presets: " << manifestFile.getFullPathName() << " does not declare " << pluginUri
                  << "\n";
        return 1;
    }

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.kp");
    files.sort();

    if (files.isEmpty())
    {
        std::cerr << "rivulen-lv2-presets: no presets in " << folder.getFullPathName() << "\n";
        return 1;
    }

    // The client's manifest declares these prefixes.
    for (const auto* prefix : {"@prefix lv2:", "@prefix pset:", "@prefix rdfs:", "@prefix state:"})
    {
        if (!manifest.contains (prefix))
        {
            std::cerr << "rivulen-lv2-presets: " << manifestFile.getFullPathName() << " lacks " << prefix << "\n";
            return 1;
        }
    }

    manifest = manifest.trimEnd() + "\n\n" + manifestMark + "\n";

    for (const auto& file : files)
    {
        const auto description = describePreset (file);

        if (description.isEmpty())
        {
            std::cerr << "rivulen-lv2-presets: " << file.getFullPathName() << " is not a preset of this plug-in\n";
            return 1;
        }

        manifest << description;
    }

    if (!replaceWithText (manifestFile, manifest))
    {
        std::cerr << "rivulen-lv2-presets: cannot write into " << bundle.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
