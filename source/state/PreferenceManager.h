#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace korvalis
{
// Per-user numeric settings (the editor's zoom), shared by every instance
// through one settings file. Message thread only.
class PreferenceManager
{
public:
    PreferenceManager();
    ~PreferenceManager();

    void setPreference (juce::String key, double value);
    double getPreference (juce::String key, double defaultValue);

    static juce::PropertiesFile::Options makeStorageOptions();

    // Far beyond the few hundred bytes the plug-in writes. A settings file
    // (or, compressed, its contents) past this size is not read at all.
    static constexpr juce::int64 maximumFileBytes = 1 << 20;

    // Whether the framework may open the settings file at this path: it is
    // missing, or a regular file within the size that is a properties file
    // in the framework's XML or binary format and passes the plug-in's
    // hardened XML reader wherever the framework would parse XML in it.
    static bool isReadableSettingsFile (const juce::File& file);

private:
    juce::PropertiesFile* getUserSettings();

    // Writes the file if it changed or an earlier save failed; whether it
    // is now saved. A failed save leaves the file on disk as it was.
    static bool save (juce::PropertiesFile& settings, bool& pending);

    juce::String makerName;
    juce::String productName;
    juce::PropertiesFile::Options options;

    // Opened on first use. A file that is refused is never opened, so it is
    // neither read by the framework nor overwritten.
    bool filesOpened = false;
    std::unique_ptr<juce::PropertiesFile> userSettings;
    std::unique_ptr<juce::PropertiesFile> commonSettings;
    bool userPending = false, commonPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferenceManager)
};
} // namespace korvalis
