/*
 * Loads presets into the parameter tree, remembers which one is current and words the warnings
 * about them. A load runs from readPresetDocument through makeParameterTree to replaceState, and
 * then records the path, which notifies the listeners. The path sits behind its own lock, while
 * warnings go to whichever presenter is registered.
 */
#include "presets/PresetManager.h"

#include "parameters/Identifiers.h"
#include "presets/DesktopIntegration.h"
#include "presets/PresetDocument.h"
#include "state/StoredParameters.h"

namespace korvalis
{
PresetPath::PresetPath (juce::String initialPath)
    : path (std::move (initialPath))
{
}

// Copies only the text, taken under the other object's lock; the new object has a lock of its own.
PresetPath::PresetPath (const PresetPath& other)
    : path (other.get())
{
}

PresetPath& PresetPath::operator= (const PresetPath& other)
{
    // get() has released the other lock before set() takes this one, so the two are never held
    // together and a = b on one thread cannot deadlock with b = a on another.
    if (this != &other)
        set (other.get());

    return *this;
}

juce::String PresetPath::get() const
{
    // The returned copy is made before the lock is released.
    const juce::ScopedLock sl (lock);
    return path;
}

void PresetPath::set (juce::String newPath)
{
    {
        const juce::ScopedLock sl (lock);
        std::swap (path, newPath);
    }
    // The old text is released here, outside the lock.
}

PresetPath& PresetPath::operator= (const juce::String& newPath)
{
    set (newPath);
    return *this;
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state)
    , currentPresetPath (kDefaultPresetPath)
{
}

PresetManager::~PresetManager() = default;

void PresetManager::loadPreset (juce::File file)
{
    // The tree's own type is the tag to look for, so the file must hold a child named like the
    // live state.
    const auto document = readPresetDocument (file, valueTreeState.state.getType().toString());

    if (document.status == PresetDocument::Status::otherMaker ||
        document.status == PresetDocument::Status::otherProduct)
    {
        showAlertForPreset (file.getFileNameWithoutExtension());
        return;
    }

    // The remaining failures, such as a missing file or broken XML, end without a warning, leaving
    // the parameters and the current path as they were.
    if (!document.isValid())
        return;

    // The state is replaced before the path is announced, so listeners told of the new preset find
    // its parameters in place. The document must stay alive during this call because parameters
    // points into it.
    valueTreeState.replaceState (makeParameterTree (*document.parameters, valueTreeState));
    setCurrentPresetPath (file.getFullPathName());
}

void PresetManager::setCurrentPresetPath (const juce::String& newPath)
{
    currentPresetPath.set (newPath);
    sendChangeMessage();
}

juce::Array<juce::File> PresetManager::getPresetList()
{
    const auto folder = juce::File (currentPresetPath.get()).getParentDirectory();
    juce::FileSearchPath searchPath (folder.getFullPathName());

    // The false keeps the search out of subfolders.
    auto files = searchPath.findChildFiles (juce::File::findFiles, false, kPresetExtension);

    // The folder scan matches the pattern ignoring case on Linux; file names
    // there are case-sensitive, and "X.KP" is not a preset.
    files.removeIf ([] (const juce::File& file)
                    { return !file.getFileName().matchesWildcard (kPresetExtension, false); });
    return files;
}

PresetAlert PresetManager::makeAlertForPreset (const juce::String& presetName)
{
    return {kManufacturer + " " + kProductName,
            "Unable to read data from preset \"" + presetName +
                "\": incompatible format. Please remove this file from the preset folder."};
}

PresetAlert PresetManager::makeAlertForFailedSave (const juce::File& file, const juce::String& reason)
{
    return {kManufacturer + " " + kProductName,
            "Unable to save preset \"" + file.getFileNameWithoutExtension() + "\" in " +
                file.getParentDirectory().getFullPathName() + ": " +
                (reason.isNotEmpty() ? reason : juce::String ("the folder is missing or cannot be written")) +
                ". The preset was not saved."};
}

PresetAlert PresetManager::makeAlertForFailedReveal (const juce::File& folder)
{
    // Works on a copy, since the last name is taken off to be joined with "or": the text ends in
    // "opera or konqueror".
    auto programs = fileManagerPrograms();
    const auto last = programs.strings.getLast();
    programs.remove (programs.size() - 1);

    return {kManufacturer + " " + kProductName,
            "Unable to open the preset folder " + folder.getFullPathName() + ": no file manager could be started (" +
                programs.joinIntoString (", ") + " or " + last + "). Open the folder yourself, or install xdg-utils."};
}

void PresetManager::showAlertForPreset (juce::String presetName)
{
    showAlert (makeAlertForPreset (presetName));
}

void PresetManager::showAlert (const PresetAlert& alert)
{
    if (alertPresenter != nullptr)
        alertPresenter->presentAlert (alert);
}
} // namespace korvalis
