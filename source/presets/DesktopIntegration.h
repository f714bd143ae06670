#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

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
bool startDetachedProcess (const juce::StringArray& arguments);

// Commands run one after the other as a shell runs "a || b || c", but
// without a shell and detached from this process: each runs when the one
// before it could not be started or ended in failure, until one succeeds.
// Returns whether any of them could be started.
using CommandChain = std::vector<juce::StringArray>;
bool startFirstThatSucceeds (const CommandChain& commands);

using ProcessStarter = std::function<bool (const CommandChain& commands)>;

// The programs JUCE's File::revealToUser tries on Linux to open a folder, in
// its order, each looked up in PATH as its shell would.
const juce::StringArray& fileManagerPrograms();

// The folder that the file manager shows for a path: a folder itself, the
// parent of anything else if that parent exists, nothing otherwise.
juce::File folderToReveal (const juce::File& file);

enum class RevealResult
{
    started,       // a file manager was started on the folder
    nothingToShow, // neither the path nor its folder exists
    noFileManager  // none of the programs could be started
};

// Opens the folder of a file in the desktop's file manager as JUCE's
// File::revealToUser does, trying its programs in its order. The path is
// handed over as one argument, never through a shell, so no character in a
// folder name can run a command.
RevealResult revealInFileManager (const juce::File& file, const ProcessStarter& starter = startFirstThatSucceeds);
} // namespace korvalis
