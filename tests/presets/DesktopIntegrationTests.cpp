// Opening the preset folder on the desktop, and finding the desktop's file
// dialog, with stand-ins for the desktop's programs.

#include "DesktopTestSupport.h"

#include "presets/DesktopIntegration.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace korvalis;
using namespace rivulen::test;

// The tests work in temporary folders and, where a desktop program is needed, put a small shell
// script under its name there and make that folder the search path, as an argument or by replacing
// PATH. Scripts that are run leave files behind, and the tests judge from those files and from the
// returned result what was started. A started program runs on its own, so the tests poll for its
// file for about five seconds before looking. Where both are used, the folder is declared before
// the PATH replacement, so PATH is restored before the folder is deleted.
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
    // The right name without the execute permission, so a search that looks at names alone would
    // wrongly accept it.
    makeProgram (notExecutable, "zenity", "#!/bin/sh\n", false);
    // Directories normally carry the execute permission too, so a check of name and permission
    // alone would take this one for a program.
    zenityFolder.getChildFile ("zenity").createDirectory();

    // The fifth case puts a folder without a dialog first, so the search has to go on to the
    // second entry. The sixth ends in a colon, which leaves an empty last entry that must not undo
    // the match before it.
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

    // Without an argument the answer has to come from PATH, which here holds one folder with no
    // program in it, so dialogs installed on the machine do not affect the result.
    const ScopedEnvironment path ("PATH", empty.getFullPathName());
    EXPECT_FALSE (isNativeFileDialogAvailable());
}

TEST (FileManager, RevealsTheRightFolder)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("Preset.kp");
    file.replaceWithText ("x");

    EXPECT_EQ (folderToReveal (temp.folder), temp.folder);
    EXPECT_EQ (folderToReveal (file), temp.folder);
    EXPECT_EQ (folderToReveal (temp.folder.getChildFile ("Missing.kp")), temp.folder);
    // One missing level falls back to its parent, two do not: here the folder "gone" is missing as
    // well, so the result is an empty File and not temp.folder.
    EXPECT_EQ (folderToReveal (temp.folder.getChildFile ("gone/Missing.kp")), juce::File());
}

TEST (FileManager, HostileFolderNameReachesXdgOpenAsOnePlainArgument)
{
    TemporaryFolder temp;
    const auto bin = temp.folder.getChildFile ("bin");
    bin.createDirectory();
    // The script writes to a ".part" file and renames it when done, so this name appears only with
    // its full contents and the wait below cannot pick up half a record.
    const auto record = temp.folder.getChildFile ("argv");
    // Comes into being only if a shell runs one of the touch commands held in the folder name.
    const auto marker = temp.folder.getChildFile ("pwned");

    // Records its argument count and each argument, NUL-terminated.
    makeProgram (bin, "xdg-open",
                 "#!/bin/sh\n"
                 "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"" +
                     record.getFullPathName() +
                     ".part\"\n"
                     "mv \"" +
                     record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n");

    // The slashes in the marker's path split this text into several nested folders, which
    // createDirectory makes in one call. The full path still holds both kinds of quote, a
    // semicolon, both forms of command substitution and a variable.
    const auto hostile =
        temp.folder.getChildFile ("x\"; touch " + marker.getFullPathName() + "; \"$(touch " + marker.getFullPathName() +
                                  ")`touch " + marker.getFullPathName() + "`$HOME'");
    ASSERT_TRUE (hostile.createDirectory());

    // The test's folder comes first so that its xdg-open is found before an installed one. The
    // system folders stay on PATH because the script calls mv by its bare name.
    const ScopedEnvironment path ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
    EXPECT_EQ (revealInFileManager (hostile.getChildFile ("Preset.kp")), RevealResult::started);

    for (int i = 0; i < 500 && !record.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    ASSERT_TRUE (record.existsAsFile());
    juce::MemoryBlock data;
    record.loadFileAsData (data);
    // Built with an explicit length, because the data contains NULs and a plain C string would end
    // at the first.
    const std::string bytes ((const char*) data.getData(), data.getSize());
    juce::StringArray fields;

    // Cuts the bytes at each NUL: "1", NUL, "/a", NUL gives the fields "1" and "/a". After the
    // last NUL start equals the size, so no empty field is added.
    for (size_t start = 0; start < bytes.size();)
    {
        const auto end = bytes.find ('\0', start);
        fields.add (juce::String::fromUTF8 (bytes.data() + start,
                                            (int) ((end == std::string::npos ? bytes.size() : end) - start)));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }

    // The first field is the script's own argument count, so "1" shows that the spaces and quotes
    // did not split the path.
    EXPECT_EQ (fields, (juce::StringArray{"1", hostile.getFullPathName()}));
    EXPECT_FALSE (marker.exists()) << "a shell expanded the folder name";
}

// The programs JUCE's reveal tries, faked on PATH: each is tried when the one
// before it is missing or fails, as its shell's "a || b" does.
TEST (FileManager, TriesJucesProgramsInTurnOnThePath)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, int>> programs; // name and exit status
        const char* opens;                                 // the program that records the folder, or none
    } cases[] = {
        {"xdg-open", {{"xdg-open", 0}, {"firefox", 0}}, "xdg-open"},
        {"xdg-open fails", {{"xdg-open", 4}, {"firefox", 0}}, "firefox"},
        {"only konqueror", {{"konqueror", 0}}, "konqueror"},
        {"every one fails", {{"xdg-open", 1}, {"konqueror", 2}}, nullptr},
        {"none", {}, nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder temp;
        const auto bin = temp.folder.getChildFile ("bin");
        const auto shown = temp.folder.getChildFile ("Presets");
        bin.createDirectory();
        shown.createDirectory();

        for (const auto& [program, status] : c.programs)
        {
            const auto record = temp.folder.getFullPathName() + "/" + program;
            // PATH will hold only this folder, so the script names mv in full, while printf is
            // built into the shell.
            makeProgram (bin, program,
                         "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record + ".part\"\n/bin/mv \"" + record + ".part\" \"" +
                             record + ".opened\"\nexit " + juce::String (status) + "\n");
        }

        if (c.programs.empty() && juce::File ("/etc/alternatives/x-www-browser").exists())
        {
            // JUCE's list names it by its full path, so no PATH hides it.
            std::cout << "case \"" << c.name << "\" skipped: this machine has /etc/alternatives/x-www-browser\n";
            continue;
        }

        const ScopedEnvironment path ("PATH", bin.getFullPathName());
        const auto result = revealInFileManager (shown.getChildFile ("Pad.kp"));
        const auto startable = !c.programs.empty();
        // A program that starts and then fails still counts as started, so the case in which both
        // exit with an error expects the same result as a success.
        EXPECT_EQ (result, startable ? RevealResult::started : RevealResult::noFileManager);

        // Every program that runs records the folder; wait for the last one to.
        const auto last =
            c.programs.empty() ? juce::String() : juce::String (c.opens != nullptr ? c.opens : c.programs.back().first);
        for (int i = 0; i < 500 && last.isNotEmpty() && !temp.folder.getChildFile (last + ".opened").existsAsFile();
             ++i)
            juce::Thread::sleep (10);

        for (const auto& [program, status] : c.programs)
        {
            const auto record = temp.folder.getChildFile (juce::String (program) + ".opened");
            // A program runs if it is the last one tried or if it failed and passed the turn on.
            // With xdg-open exiting 4 and firefox 0, both leave a record; with xdg-open exiting 0,
            // firefox must leave none.
            const auto ran = juce::String (program) == last || status != 0;
            EXPECT_EQ (record.existsAsFile(), ran) << program;
            if (ran)
            {
                EXPECT_EQ (record.loadFileAsString(), shown.getFullPathName()) << program;
            }
        }
    }
}

TEST (FileManager, ProgramThatCannotStartIsReported)
{
    TemporaryFolder temp;
    // The folder is empty and is the whole PATH, so xdg-open cannot be found even on a machine
    // that has it.
    const ScopedEnvironment path ("PATH", temp.folder.getFullPathName());

    EXPECT_FALSE (startDetachedProcess ({"xdg-open", "/"}));
    EXPECT_FALSE (startDetachedProcess ({}));
}
