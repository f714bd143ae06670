#include "state/PreferenceManager.h"

#include "parameters/Identifiers.h"

namespace korvalis
{
PreferenceManager::PreferenceManager()
    : makerName (kManufacturer), productName (kProductName)
{
    properties.setStorageParameters (makeStorageOptions());
}

PreferenceManager::~PreferenceManager()
{
    properties.saveIfNeeded();
    properties.closeFiles();
}

juce::PropertiesFile::Options PreferenceManager::makeStorageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = kProductName;
    options.filenameSuffix = ".settings";
    options.folderName = kManufacturer + "/" + kProductName + "/";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

void PreferenceManager::setPreference (juce::String key, double value)
{
    auto* settings = properties.getUserSettings();

    // A file that exists but could not be read is never overwritten.
    if (settings == nullptr || ! settings->isValidFile())
        return;

    settings->setValue (key, value);
    settings->saveIfNeeded();
}

double PreferenceManager::getPreference (juce::String key, double defaultValue)
{
    auto* settings = properties.getUserSettings();

    if (settings == nullptr || ! settings->isValidFile())
        return defaultValue;

    return settings->getDoubleValue (key, defaultValue);
}
} // namespace korvalis
