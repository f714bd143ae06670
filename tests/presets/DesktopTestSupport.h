#pragma once

// Stand-ins for the desktop's programs (file dialogs, the file manager) on a
// PATH of the test's own.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace rivulen::test
{
// Replaces an environment variable for the life of a test.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const juce::String& value)
        : name (variableName)
        , previous (juce::SystemStats::getEnvironmentVariable (variableName, {}))
    {
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment() { setenv (name, previous.toRawUTF8(), 1); }

private:
    const char* name;
    juce::String previous;
};

// A program of the given script in the folder.
inline juce::File makeProgram (const juce::File& folder, const juce::String& name, const juce::String& script,
                               bool executable = true)
{
    auto program = folder.getChildFile (name);
    program.replaceWithText (script, false, false, "\n");
    program.setExecutePermission (executable);
    return program;
}

// A folder of its own in the temporary folder, removed with everything in it.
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
} // namespace rivulen::test
