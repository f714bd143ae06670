#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

private:
    juce::String makerName;
    juce::String productName;
    juce::ApplicationProperties properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferenceManager)
};
} // namespace korvalis
