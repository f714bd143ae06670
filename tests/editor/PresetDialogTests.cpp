// The preset strip's file dialogs: JUCE's own where the desktop has none, and
// the desktop's, which JUCE starts in the process's working folder.

#include "FrameTestSupport.h"
#include "presets/DesktopTestSupport.h"

#include "editor/PresetController.h"
#include "parameters/Identifiers.h"
#include "presets/DesktopIntegration.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace korvalis;
using namespace rivulen::test;

// PATH holds nothing but an empty temporary folder here, so no dialog program can be found through
// it.
TEST (NativeFileDialog, WithNeitherOnThePathTheStripStillShowsJucesOwnDialog)
{
    prepareBareXServer();
    TemporaryFolder temp;
    const ScopedEnvironment path ("PATH", temp.folder.getFullPathName());

    PresetDialogs dialogs;
    const PresetDialogs::Request request{"Load Preset", temp.folder, "*.kp", PresetController::openFlags};
    auto chooser = dialogs.createChooser (request);
    ASSERT_NE (chooser, nullptr);

    bool called = false;
    // The callback writes to called by reference, so called has to outlive the dialog. The pump
    // afterwards lets the dialog open, since its result comes back through the message loop.
    dialogs.launch (*chooser, request, [&called] (const juce::FileChooser&) { called = true; });
    pumpMessages();

    // A dialog program of the desktop would run as its own process and never be JUCE's modal
    // component. The cast gives null both for no dialog and for one of another type, so the check
    // below catches either.
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr) << "a dialog must appear even without a desktop file dialog";
    EXPECT_TRUE (dialog->isShowing());
    EXPECT_EQ (dialog->getName(), "Load Preset");

    // Ending the modal state with 0 cancels the dialog. The callback follows only once messages
    // run, and an empty File is how the chooser reports that nothing was picked.
    dialog->exitModalState (0);
    pumpMessages();
    EXPECT_TRUE (called);
    EXPECT_EQ (chooser->getResult(), juce::File());
}

TEST (NativeFileDialog, DesktopDialogResultLoadsThePresetAndLeavesTheWorkingFolder)
{
    TemporaryHome home;
    TemporaryFolder temp;
    const auto bin = temp.folder.getChildFile ("bin");
    bin.createDirectory();
    const auto record = temp.folder.getChildFile ("zenity-arguments");

    auto presets = juce::File (kProductPresetPath).getChildFile ("User");
    presets.createDirectory();
    const auto chosen = presets.getChildFile ("Picked.kp");
    chosen.replaceWithText (
        "<Korvalis product=\"Rivulen v2\"><Parameters><PARAM id=\"Feedback\" value=\"33\"/></Parameters></Korvalis>");

    // Stands in for the desktop's dialog: notes how it was asked and answers with a file.
    makeProgram (bin, "zenity",
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.getFullPathName() +
                     "\"\nprintf '%s\\n' \"" + chosen.getFullPathName() + "\"\n");

    const ScopedEnvironment path ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
    ASSERT_TRUE (isNativeFileDialogAvailable());

    KorvalisTemplateAudioProcessor processor;
    juce::Component parent;
    PresetController controller (parent, processor.presetManager, 454);
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    controller.buttonClicked (&controller.loadButton);
    // Checked straight after the click, before any messages are pumped: a folder switched to start
    // the dialog must already be switched back.
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), workingFolder);

    // The script answers from another process, so wait up to 300 short pumps and stop as soon as
    // the preset has arrived. Running out of rounds is reported by the first check below.
    for (int i = 0; i < 300 && processor.presetManager.currentPresetPath != chosen.getFullPathName(); ++i)
        pumpMessages (10);

    EXPECT_EQ (processor.presetManager.currentPresetPath, chosen.getFullPathName());
    EXPECT_FLOAT_EQ (processor.valueTreeState.getRawParameterValue (kParameter_Feedback)->load(), 33.0f);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "no second, JUCE-drawn dialog";

    juce::StringArray arguments;
    // The script wrote one argument per line, so a title with a space in it stays a single entry.
    arguments.addLines (record.loadFileAsString());
    EXPECT_TRUE (arguments.contains ("--file-selection"));
    EXPECT_TRUE (arguments.contains ("--title=Load Preset"));
    EXPECT_TRUE (arguments.contains ("--file-filter=*.kp"));
    EXPECT_FALSE (arguments.contains ("--save"));
}
