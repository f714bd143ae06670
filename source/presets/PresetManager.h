#pragma once

#include "state/HostState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvalis
{
// A warning box about a preset file: one of another maker or product, or a
// preset that could not be saved.
struct PresetAlert
{
    juce::String title;
    juce::String message;
};

// Shows the preset manager's warnings to the user. The editor provides it:
// this layer shows nothing itself.
class PresetAlertPresenter
{
public:
    virtual ~PresetAlertPresenter() = default;
    virtual void presentAlert (const PresetAlert& alert) = 0;
};

// The path of the current preset. Hosts restore and save state on threads of
// their own (autosave, or before the editor is attached, while the framework
// runs its messages on a thread of its own), so every copy in or out is taken
// under a lock. The audio thread never touches it.
class PresetPath
{
public:
    explicit PresetPath (juce::String initialPath);
    PresetPath (const PresetPath& other);
    PresetPath& operator= (const PresetPath& other);

    juce::String get() const;
    void set (juce::String newPath);

    operator juce::String() const { return get(); }
    PresetPath& operator= (const juce::String& newPath);

    friend bool operator== (const PresetPath& a, const PresetPath& b) { return a.get() == b.get(); }
    friend bool operator!= (const PresetPath& a, const PresetPath& b) { return a.get() != b.get(); }
    friend bool operator== (const PresetPath& a, const juce::String& b) { return a.get() == b; }
    friend bool operator!= (const PresetPath& a, const juce::String& b) { return a.get() != b; }
    friend bool operator== (const juce::String& a, const PresetPath& b) { return a == b.get(); }
    friend bool operator!= (const juce::String& a, const PresetPath& b) { return a != b.get(); }

private:
    juce::String path;
    mutable juce::CriticalSection lock;
};

// Keeps the current preset path, loads preset files into the parameter tree
// and lists the presets beside the current one.
class PresetManager : public juce::ChangeBroadcaster,
                      public CurrentPresetPath
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);
    ~PresetManager() override;

    void loadPreset (juce::File file);
    juce::Array<juce::File> getPresetList();
    void showAlertForPreset (juce::String presetName);

    // Hands a warning to the presenter; without one (no editor open) it is dropped.
    void showAlert (const PresetAlert& alert);
    // The presenter must outlive its registration; nullptr removes it.
    void setAlertPresenter (PresetAlertPresenter* presenter) noexcept { alertPresenter = presenter; }
    PresetAlertPresenter* getAlertPresenter() const noexcept { return alertPresenter; }

    static PresetAlert makeAlertForPreset (const juce::String& presetName);
    // The reason is the system's, when it gave one ("No space left on device").
    static PresetAlert makeAlertForFailedSave (const juce::File& file, const juce::String& reason = {});
    static PresetAlert makeAlertForFailedReveal (const juce::File& folder);

    juce::String getCurrentPresetPath() const override { return currentPresetPath.get(); }

    // Records a new current preset and tells the listeners, on the message thread.
    void setCurrentPresetPath (const juce::String& newPath) override;

    juce::AudioProcessorValueTreeState& valueTreeState;
    PresetPath currentPresetPath;

private:
    PresetAlertPresenter* alertPresenter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace korvalis
