#include "presets/PresetManager.h"

#include "parameters/Identifiers.h"
#include "state/HostState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>

namespace korvalis
{
PresetPath::PresetPath (juce::String initialPath)
    : path (std::move (initialPath))
{
}

PresetPath::PresetPath (const PresetPath& other)
    : path (other.get())
{
}

PresetPath& PresetPath::operator= (const PresetPath& other)
{
    if (this != &other)
        set (other.get());

    return *this;
}

juce::String PresetPath::get() const
{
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
    // Far beyond any preset; such a file is not read at all.
    constexpr juce::int64 maximumPresetFileSize = 4 << 20;

    // Only regular files: reading a named pipe or a device could block the
    // message thread for ever.
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode) ||
        (juce::int64) info.st_size > maximumPresetFileSize)
        return;

    juce::MemoryBlock data;

    if (!file.loadFileAsData (data) || data.getSize() > (size_t) maximumPresetFileSize)
        return;

    // Decodes a byte-order mark of UTF-16 or UTF-8 as XmlDocument would.
    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    const auto root = parseUtf8Xml (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

    if (root == nullptr)
        return;

    if (root->getTagName() != kManufacturer || root->getStringAttribute ("product") != kProductName)
    {
        showAlertForPreset (file.getFileNameWithoutExtension());
        return;
    }

    const auto* parameters = findParametersElement (*root, valueTreeState);

    if (parameters == nullptr)
        return;

    valueTreeState.replaceState (makeParameterTree (*parameters, valueTreeState));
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

PresetAlert PresetManager::makeAlertForFailedSave (const juce::File& file)
{
    return {kManufacturer + " " + kProductName,
            "Unable to save preset \"" + file.getFileNameWithoutExtension() + "\" in " +
                file.getParentDirectory().getFullPathName() +
                ": the folder is missing or cannot be written. The preset was not saved."};
}

void PresetManager::showAlertForPreset (juce::String presetName)
{
    showAlert (makeAlertForPreset (presetName));
}

void PresetManager::showAlert (const PresetAlert& alert)
{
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
