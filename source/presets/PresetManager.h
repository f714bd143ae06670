#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace korvalis
{
// A warning box about a preset file: one of another maker or product, or a
// preset that could not be saved.
struct PresetAlert
{
    juce::String title;
    juce::String message;
};

// Keeps the current preset path, loads preset files into the parameter tree
// and lists the presets beside the current one. Message thread only.
class PresetManager : public juce::ChangeBroadcaster
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);
    ~PresetManager() override;

    void loadPreset (juce::File file);
    juce::Array<juce::File> getPresetList();
    void showAlertForPreset (juce::String presetName);

    // Shows a warning box. By default it opens the asynchronous warning box;
    // tests install their own presenter to observe what would be shown.
    void showAlert (const PresetAlert& alert);
    using AlertPresenter = std::function<void (const PresetAlert&)>;
    void setAlertPresenter (AlertPresenter presenter);

    static PresetAlert makeAlertForPreset (const juce::String& presetName);
    static PresetAlert makeAlertForFailedSave (const juce::File& file);

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::String currentPresetPath;

private:
    AlertPresenter alertPresenter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace korvalis
