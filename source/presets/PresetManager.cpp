#include "presets/PresetManager.h"

#include "parameters/Identifiers.h"
#include "presets/PresetDocument.h"
#include "state/HostState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvalis
{
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state), currentPresetPath (kDefaultPresetPath)
{
}

PresetManager::~PresetManager() = default;

void PresetManager::loadPreset (juce::File file)
{
    const auto document = readPresetDocument (file, valueTreeState.state.getType().toString());

    if (document.status == PresetDocument::Status::otherMaker ||
        document.status == PresetDocument::Status::otherProduct)
    {
        showAlertForPreset (file.getFileNameWithoutExtension());
        return;
    }

    if (!document.isValid())
        return;

    valueTreeState.replaceState (makeParameterTree (*document.parameters, valueTreeState));
    currentPresetPath = file.getFullPathName();
    sendChangeMessage();
}

juce::Array<juce::File> PresetManager::getPresetList()
{
    const auto folder = juce::File (currentPresetPath).getParentDirectory();
    juce::FileSearchPath searchPath (folder.getFullPathName());

    auto files = searchPath.findChildFiles (juce::File::findFiles, false, kPresetExtension);

    // The folder scan matches the pattern ignoring case on Linux; file names
    // there are case-sensitive, and "X.KP" is not a preset.
    files.removeIf ([] (const juce::File& file) { return ! file.getFileName().matchesWildcard (kPresetExtension, false); });
    return files;
}

PresetAlert PresetManager::makeAlertForPreset (const juce::String& presetName)
{
    return { kManufacturer + " " + kProductName,
             "Unable to read data from preset \"" + presetName
                 + "\": incompatible format. Please remove this file from the preset folder." };
}

void PresetManager::showAlertForPreset (juce::String presetName)
{
    const auto alert = makeAlertForPreset (presetName);

    if (alertPresenter != nullptr)
    {
        alertPresenter (alert);
        return;
    }

    juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                                           .withTitle (alert.title)
                                           .withMessage (alert.message)
                                           .withButton ("OK"),
                                       static_cast<juce::ModalComponentManager::Callback*> (nullptr));
}

void PresetManager::setAlertPresenter (AlertPresenter presenter)
{
    alertPresenter = std::move (presenter);
}
} // namespace korvalis
