#include "FrameTestSupport.h"

#include "parameters/Identifiers.h"
#include "presets/DesktopIntegration.h"
#include "editor/PresetController.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace korvalis;
using namespace rivulen::test;

namespace
{
juce::File makeProgram (const juce::File& folder, const juce::String& name, const juce::String& script,
                        bool executable = true)
{
    auto program = folder.getChildFile (name);
    program.replaceWithText (script, false, false, "\n");
    program.setExecutePermission (executable);
    return program;
}

class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("rivulen-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST (NativeFileDialog, IsAvailableOnlyWithAnExecutableZenityOrKdialogOnThePath)
{
    TemporaryFolder temp;
    const auto empty = temp.folder.getChildFile ("empty");
    const auto withZenity = temp.folder.getChildFile ("zenity-bin");
    const auto withKdialog = temp.folder.getChildFile ("kdialog-bin");
    const auto notExecutable = temp.folder.getChildFile ("plain");
    const auto zenityFolder = temp.folder.getChildFile ("folder-named-zenity");

    for (auto f : {empty, withZenity, withKdialog, notExecutable})
        f.createDirectory();

    makeProgram (withZenity, "zenity", "#!/bin/sh\n");
    makeProgram (withKdialog, "kdialog", "#!/bin/sh\n");
    makeProgram (notExecutable, "zenity", "#!/bin/sh\n", false);
    zenityFolder.getChildFile ("zenity").createDirectory();

    const struct
    {
        juce::String path;
        bool available;
    } cases[] = {
        {"", false},
        {empty.getFullPathName(), false},
        {notExecutable.getFullPathName(), false},
        {zenityFolder.getFullPathName(), false},
        {empty.getFullPathName() + ":" + withZenity.getFullPathName(), true},
        {withKdialog.getFullPathName() + ":", true},
        {"relative/bin:" + empty.getFullPathName(), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNativeFileDialogAvailable (c.path), c.available) << c.path;

    const ScopedEnvironment path ("PATH", empty.getFullPathName());
    EXPECT_FALSE (isNativeFileDialogAvailable());
}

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
    dialogs.launch (*chooser, request, [&called] (const juce::FileChooser&) { called = true; });
    pumpMessages();

    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr) << "a dialog must appear even without a desktop file dialog";
    EXPECT_TRUE (dialog->isShowing());
    EXPECT_EQ (dialog->getName(), "Load Preset");

    dialog->exitModalState (0);
    pumpMessages();
    EXPECT_TRUE (called);
    EXPECT_EQ (chooser->getResult(), juce::File());
}

TEST (FileManager, RevealsTheRightFolder)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("Preset.kp");
    file.replaceWithText ("x");

    EXPECT_EQ (folderToReveal (temp.folder), temp.folder);
    EXPECT_EQ (folderToReveal (file), temp.folder);
    EXPECT_EQ (folderToReveal (temp.folder.getChildFile ("Missing.kp")), temp.folder);
    EXPECT_EQ (folderToReveal (temp.folder.getChildFile ("gone/Missing.kp")), juce::File());
}

TEST (FileManager, HostileFolderNameReachesXdgOpenAsOnePlainArgument)
{
    TemporaryFolder temp;
    const auto bin = temp.folder.getChildFile ("bin");
    bin.createDirectory();
    const auto record = temp.folder.getChildFile ("argv");
    const auto marker = temp.folder.getChildFile ("pwned");

    // Records its argument count and each argument, NUL-terminated.
    makeProgram (bin, "xdg-open",
                 "#!/bin/sh\n"
                 "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"" +
                     record.getFullPathName() +
                     ".part\"\n"
                     "mv \"" +
                     record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n");

    const auto hostile =
        temp.folder.getChildFile ("x\"; touch " + marker.getFullPathName() + "; \"$(touch " + marker.getFullPathName() +
                                  ")`touch " + marker.getFullPathName() + "`$HOME'");
    ASSERT_TRUE (hostile.createDirectory());

    const ScopedEnvironment path ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
    bool startedOk = false;
    revealInFileManager (hostile.getChildFile ("Preset.kp"), [&startedOk] (const juce::StringArray& arguments)
                         { return startedOk = startDetachedProcess (arguments); });
    EXPECT_TRUE (startedOk);

    for (int i = 0; i < 500 && !record.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    ASSERT_TRUE (record.existsAsFile());
    juce::MemoryBlock data;
    record.loadFileAsData (data);
    const std::string bytes ((const char*) data.getData(), data.getSize());
    juce::StringArray fields;

    for (size_t start = 0; start < bytes.size();)
    {
        const auto end = bytes.find ('\0', start);
        fields.add (juce::String::fromUTF8 (bytes.data() + start,
                                            (int) ((end == std::string::npos ? bytes.size() : end) - start)));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }

    EXPECT_EQ (fields, (juce::StringArray{"1", hostile.getFullPathName()}));
    EXPECT_FALSE (marker.exists()) << "a shell expanded the folder name";
}

TEST (FileManager, ProgramThatCannotStartIsReported)
{
    TemporaryFolder temp;
    const ScopedEnvironment path ("PATH", temp.folder.getFullPathName());

    EXPECT_FALSE (startDetachedProcess ({"xdg-open", "/"}));
    EXPECT_FALSE (startDetachedProcess ({}));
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
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), workingFolder);

    for (int i = 0; i < 300 && processor.presetManager.currentPresetPath != chosen.getFullPathName(); ++i)
        pumpMessages (10);

    EXPECT_EQ (processor.presetManager.currentPresetPath, chosen.getFullPathName());
    EXPECT_FLOAT_EQ (processor.valueTreeState.getRawParameterValue (kParameter_Feedback)->load(), 33.0f);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "no second, JUCE-drawn dialog";

    juce::StringArray arguments;
    arguments.addLines (record.loadFileAsString());
    EXPECT_TRUE (arguments.contains ("--file-selection"));
    EXPECT_TRUE (arguments.contains ("--title=Load Preset"));
    EXPECT_TRUE (arguments.contains ("--file-filter=*.kp"));
    EXPECT_FALSE (arguments.contains ("--save"));
}
