#pragma once

#include <juce_core/juce_core.h>

namespace korvalis
{
// The bytes of a file that comes from outside (a preset, the settings file).
struct FileBytes
{
    enum class Status
    {
        missing,        // no file at the path
        notRegularFile, // a folder, a named pipe, a device...
        tooLarge,       // more than the maximum asked for
        unreadable,     // cannot be opened or read, or a symbolic link loop
        read
    };

    Status status = Status::missing;
    juce::MemoryBlock data; // read only: the whole file
};

// Reads a regular file (after symbolic links) of at most maximumBytes, opened
// so that it never blocks. Anything else is not read at all.
FileBytes readFileBytes (const juce::File& file, juce::int64 maximumBytes);
} // namespace korvalis
