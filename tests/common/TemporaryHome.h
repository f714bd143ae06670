#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace rivulen::test
{
// Points HOME at a fresh empty folder for the lifetime of the object, so that
// "~" in the plug-in's paths never reaches the real user's files.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* home = std::getenv ("HOME"))
            previous = home;

        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }
    const juce::File& path() const { return folder; }

private:
    juce::String previous;
    juce::File folder { juce::File::createTempFile ("home") };
};
} // namespace rivulen::test
