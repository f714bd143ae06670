#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace korvalis
{
// Whether JUCE's desktop file dialog can run: on Linux it is zenity or
// kdialog, looked up in the given search path (the PATH format, folders
// separated by colons). Without either, JUCE's own dialog must be used.
bool isNativeFileDialogAvailable (const juce::String& searchPath);

// The same for the PATH of this process.
bool isNativeFileDialogAvailable();

// Starts a program with the given argument vector, without a shell, detached
// from this process. Returns whether the program could be started.
using ProcessStarter = std::function<bool (const juce::StringArray& arguments)>;
bool startDetachedProcess (const juce::StringArray& arguments);

// The folder that the file manager shows for a path: a folder itself, the
// parent of anything else if that parent exists, nothing otherwise.
juce::File folderToReveal (const juce::File& file);

// Opens the folder of a file in the desktop's file manager through xdg-open.
// The path is handed over as one argument, never through a shell, so no
// character in a folder name can run a command.
void revealInFileManager (const juce::File& file, const ProcessStarter& starter = startDetachedProcess);
} // namespace korvalis
