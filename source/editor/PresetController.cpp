/*
 * Runs the preset strip: clicks on its buttons and on the preset name become steps through a
 * folder, file dialogs or a view in the file manager. The preset manager owns the current path,
 * which is read afresh for each action, so the strip keeps only the displayed name and a list of
 * files for stepping. Dialogs report back through two stored callbacks, which load or save the
 * chosen file. The name is redrawn when the manager announces a change, and the manager's alerts
 * come back here to be shown.
 */
#include "editor/PresetController.h"

#include "editor/Theme.h"
#include "parameters/Identifiers.h"
#include "presets/PresetFile.h"

namespace korvalis
{
std::unique_ptr<juce::FileChooser> PresetDialogs::createChooser (const Request& request)
{
    // JUCE asks the desktop for zenity or kdialog; where neither exists its own dialog opens.
    return std::make_unique<juce::FileChooser> (request.title, request.startFile, request.filter,
                                                isNativeFileDialogAvailable());
}

void PresetDialogs::launch (juce::FileChooser& chooser, const Request& request, Callback callback)
{
    // JUCE starts zenity in the start folder by making it the working folder
    // of the whole process; the host's own working folder is put back at once.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    chooser.launchAsync (request.flags, std::move (callback));
    workingFolder.setAsCurrentWorkingDirectory();
}

PresetController::PresetController (juce::Component& parent, PresetManager& manager, int width)
    : parentComponent (parent)
    , presetManager (manager)
    , dialogs (std::make_unique<PresetDialogs>())
    , processStarter (startFirstThatSucceeds)
{
    // The name takes what is left between 150 units on either side: at a width of 454 it spans 150
    // to 304, and the four buttons below start at 343, 368, 393 and 420.
    presetNameButton.setBounds (150, 15, width - 300, 20);
    presetNameButton.text = juce::File (presetManager.currentPresetPath.get()).getFileNameWithoutExtension();
    presetNameButton.repaint();
    presetNameButton.setTooltip ("Click: load a preset, starting at this one\n"
                                 "Alt-click: browse the preset folder\n"
                                 "Ctrl-click: open the preset folder");
    parentComponent.addAndMakeVisible (presetNameButton);

    const struct
    {
        // A reference, so the loop below sets up the member buttons themselves.
        Korvalis_ShapeButton& button;
        int x;
        Korvalis_ShapeButton::Shape shape;
        const char* tooltip;
    } shapeButtons[] = {
        {previousButton, width - 111, Korvalis_ShapeButton::chevronLeft, "Click: the previous preset in this folder"},
        {nextButton, width - 86, Korvalis_ShapeButton::chevronRight, "Click: the next preset in this folder"},
        {loadButton, width - 61, Korvalis_ShapeButton::roundedBox, "Click: load a preset from the preset folder"},
        {saveButton, width - 34, Korvalis_ShapeButton::plus, "Click: save the current settings as a preset"}};

    for (const auto& entry : shapeButtons)
    {
        entry.button.setBounds (entry.x, 16, 20, 20);

        entry.button.setShape (entry.shape);

        entry.button.setColour (Korvalis_ShapeButton::normalColourId, Colours::white);
        entry.button.setColour (Korvalis_ShapeButton::pressedColourId, Colours::grey);
        entry.button.addListener (this);
        entry.button.setTooltip (entry.tooltip);
        parentComponent.addAndMakeVisible (entry.button);
    }

    presetManager.addChangeListener (this);
    presetManager.setAlertPresenter (this);
    // Name clicks arrive as mouse events in mouseDown, which can see the modifier keys; the four
    // shape buttons go through buttonClicked.
    presetNameButton.addMouseListener (this, false);

    // Both callbacks capture this, so a chooser holding one must not outlive the strip.
    loadCallback = [this] (const juce::FileChooser& chooser) { loadChosenFile (chooser.getResult()); };
    saveCallback = [this] (const juce::FileChooser& chooser) { saveChosenFile (chooser.getResult()); };
}

PresetController::~PresetController()
{
    presetManager.removeChangeListener (this);
    // Another strip may have registered itself since; its registration must survive this one's
    // end.
    if (presetManager.getAlertPresenter() == this)
        presetManager.setAlertPresenter (nullptr);
    presetNameButton.removeMouseListener (this);

    // An open dialog goes first: its callback must never run on a strip half torn down.
    fileChooser.reset();
}

void PresetController::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        // Saving a factory preset is proposed in the user folder under the same name:
        // ".../Factory/Bass.kp" becomes ".../User/Bass.kp". A path without that folder is proposed
        // unchanged.
        const auto start = juce::File (presetManager.currentPresetPath.get().replace ("/Factory/", "/User/"));
        openDialog ("Save Preset", start, saveFlags, saveCallback);
    }
    else if (button == &previousButton)
    {
        step (-1);
    }
    else if (button == &nextButton)
    {
        step (+1);
    }
    else if (button == &loadButton)
    {
        openLoadPresetDialog (false);
    }
}

// Loads the neighbour of the current preset, wrapping at both ends. The loop runs twice at most: a
// kept list that fails its check is refreshed, and with a fresh list both branches return.
void PresetController::step (int delta)
{
    const auto current = juce::File (presetManager.currentPresetPath.get());
    const auto folder = current.getParentDirectory();
    const auto list = [this] { return presetManager.getPresetList(); };
    auto listedNow = stepList.update (folder, list);

    // A kept list is checked where it is used: the current preset must be in
    // it and the neighbour still on disk; otherwise the folder is listed again.
    for (;;)
    {
        const auto& presets = stepList.getFiles();
        const auto index = stepList.indexOf (current);

        if (index >= 0)
        {
            // One correction is enough because delta is -1 or +1. With 5 presets, stepping back
            // from index 0 gives -1, then 4; stepping on from 4 gives 5, then 0. A single preset
            // loads itself again.
            auto next = index + delta;

            if (next < 0)
                next += presets.size();

            if (next >= presets.size())
                next -= presets.size();

            if (listedNow || presets.getReference (next).existsAsFile())
            {
                presetManager.loadPreset (presets[next]);
                return;
            }
        }
        else if (listedNow)
        {
            // Even a fresh list lacks the current preset, for example after its file was deleted
            // or when the folder is empty, so there is no position to step from and the default is
            // loaded.
            presetManager.loadPreset (juce::File (kDefaultPresetPath));
            return;
        }

        stepList.refresh (folder, list);
        listedNow = true;
    }
}

void PresetController::openLoadPresetDialog (bool startAtCurrentPreset)
{
    const auto start = juce::File (startAtCurrentPreset ? presetManager.currentPresetPath.get() : kProductPresetPath);
    openDialog ("Load Preset", start, openFlags, loadCallback);
}

void PresetController::openDialog (const juce::String& title, const juce::File& start, int flags,
                                   const PresetDialogs::Callback& callback)
{
    const PresetDialogs::Request request{title, start, kPresetExtension, flags};

    // The previous dialog, if still open, closes here: one dialog at a time.
    fileChooser.reset();
    // The chooser is kept in the member because the launch returns while the dialog is still open,
    // and destroying the chooser would close it.
    fileChooser = dialogs->createChooser (request);

    // A replaced dialog source may return no chooser; then nothing opens and the callback is not
    // called.
    if (fileChooser != nullptr)
        dialogs->launch (*fileChooser, request, callback);
}

void PresetController::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent != &presetNameButton)
        return;

    // Ctrl is tested first, so Ctrl and Alt together open the folder.
    if (event.mods.isCtrlDown())
    {
        const auto current = juce::File (presetManager.currentPresetPath.get());

        // Only a missing file manager raises an alert; other results pass silently.
        if (revealInFileManager (current, processStarter) == RevealResult::noFileManager)
            presetManager.showAlert (PresetManager::makeAlertForFailedReveal (folderToReveal (current)));
    }
    else if (event.mods.isAltDown())
        openLoadPresetDialog (false);
    else
        openLoadPresetDialog (true);
}

void PresetController::changeListenerCallback (juce::ChangeBroadcaster*)
{
    presetNameButton.text = juce::File (presetManager.currentPresetPath.get()).getFileNameWithoutExtension();
    presetNameButton.repaint();
}

void PresetController::loadChosenFile (const juce::File& file)
{
    // A cancelled dialog yields an empty file, which leaves the current preset alone.
    if (file.getFullPathName().isEmpty())
        return;

    presetManager.loadPreset (file);
}

void PresetController::saveChosenFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;

    // Only names ending in the preset extension are listed for stepping; a
    // chosen folder is no preset name at all.
    const auto listed = file.isDirectory() || file.getFileName().matchesWildcard (kPresetExtension, false);
    // The ending is appended, not substituted, so "Lead.v2" is saved as "Lead.v2.kp" and the dot
    // in the name survives. The match is case-sensitive.
    const auto target = listed ? file : file.getSiblingFile (file.getFileName() + ".kp");

    // The product's own User folder is the one the dialog proposes; on a
    // fresh install nothing has made it yet.
    const auto userFolder = juce::File (kProductPresetPath).getChildFile ("User");

    // Only a missing User folder that directly holds the target is created here, not any other
    // folder.
    if (target.getParentDirectory() == userFolder && !userFolder.isDirectory())
        userFolder.createDirectory();

    juce::String error;

    if (!writePresetFile (presetManager.valueTreeState, target, &error))
    {
        presetManager.showAlert (PresetManager::makeAlertForFailedSave (target, error));
        return;
    }

    // Reached only after a successful write, so a failed save leaves the current preset and its
    // displayed name as they were.
    presetManager.setCurrentPresetPath (target.getFullPathName());
}

void PresetController::setDialogs (std::unique_ptr<PresetDialogs> newDialogs)
{
    // Takes effect at the next dialog. It must not be null, since openDialog uses it unchecked.
    dialogs = std::move (newDialogs);
}

void PresetController::setProcessStarter (ProcessStarter starter)
{
    processStarter = std::move (starter);
}

void PresetController::presentAlert (const PresetAlert& alert)
{
    // Returns without waiting for the user. The cast picks the overload taking a callback pointer,
    // as a bare nullptr would also fit the one taking a function; null means nobody is told of the
    // answer.
    juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                                           .withTitle (alert.title)
                                           .withMessage (alert.message)
                                           .withButton ("OK"),
                                       static_cast<juce::ModalComponentManager::Callback*> (nullptr));
}
} // namespace korvalis
