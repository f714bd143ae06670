#pragma once

#include "editor/Korvalis_ShapeButton.h"
#include "editor/Korvalis_TextButton.h"
#include "presets/DesktopIntegration.h"
#include "presets/PresetManager.h"
#include "presets/PresetStepList.h"

#include <functional>
#include <memory>

namespace korvalis
{
// How the preset strip shows its file dialogs. The default creates JUCE's
// choosers, preferring the desktop's dialog where one exists, and launches
// them asynchronously; tests put their own in its place.
class PresetDialogs
{
public:
    using Callback = std::function<void (const juce::FileChooser&)>;

    struct Request
    {
        juce::String title;
        juce::File startFile;
        juce::String filter;
        int flags = 0;
    };

    virtual ~PresetDialogs() = default;
    virtual std::unique_ptr<juce::FileChooser> createChooser (const Request& request);
    virtual void launch (juce::FileChooser& chooser, const Request& request, Callback callback);
};

// The preset strip along the top of the editor: the current preset's name and
// the previous, next, load and save buttons. It places its widgets on the
// parent it is given, keeps the name in step with the preset manager and, while
// it lives, shows the manager's warnings in a warning box.
class PresetController
    : public juce::Button::Listener
    , public juce::ChangeListener
    , public juce::MouseListener
    , public PresetAlertPresenter
{
public:
    PresetController (juce::Component& parent, PresetManager& manager, int width);
    ~PresetController() override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void presentAlert (const PresetAlert& alert) override;

    void openLoadPresetDialog (bool startAtCurrentPreset);

    // What the dialogs do with the file they return; an empty file means the
    // dialog was cancelled.
    void loadChosenFile (const juce::File& file);
    void saveChosenFile (const juce::File& file);

    // Seams for tests: the dialogs, and how a program is started to open a folder.
    void setDialogs (std::unique_ptr<PresetDialogs> dialogs);
    void setProcessStarter (ProcessStarter starter);

    juce::FileChooser* getCurrentChooser() const noexcept { return fileChooser.get(); }

    static constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    static constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

private:
    void step (int delta);
    void openDialog (const juce::String& title, const juce::File& start, int flags,
                     const PresetDialogs::Callback& callback);

    juce::Component& parentComponent;
    PresetManager& presetManager;

public:
    Korvalis_TextButton presetNameButton;
    Korvalis_ShapeButton previousButton;
    Korvalis_ShapeButton nextButton;
    Korvalis_ShapeButton saveButton;
    Korvalis_ShapeButton loadButton;

private:
    PresetDialogs::Callback loadCallback;
    PresetDialogs::Callback saveCallback;
    std::unique_ptr<PresetDialogs> dialogs;
    ProcessStarter processStarter;
    PresetStepList stepList;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetController)
};
} // namespace korvalis
