#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace korvalis
{
// The warning a user sees for a preset file of another maker or product.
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

    // Where the warning goes. By default it opens the asynchronous warning
    // box; tests install their own presenter to observe what would be shown.
    using AlertPresenter = std::function<void (const PresetAlert&)>;
    void setAlertPresenter (AlertPresenter presenter);

    static PresetAlert makeAlertForPreset (const juce::String& presetName);

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::String currentPresetPath;

private:
    AlertPresenter alertPresenter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace korvalis
