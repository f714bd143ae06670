#pragma once

// Files in a preset folder that are not plain preset files: each must be
// refused without being read through and without blocking.

#include "common/HostileDocuments.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace rivulen::test
{
struct NonRegularFiles
{
    juce::File fifo;      // a named pipe without a writer
    juce::File zero;      // a link to /dev/zero
    juce::File sparse;    // 5 GB on record, no block of it on the disk
    juce::File directory; // a folder named like a preset
    juce::File loopA;     // one of two links that point at each other
};

// Call through ASSERT_NO_FATAL_FAILURE: a file that cannot be made stops the test.
inline void makeNonRegularFiles (const juce::File& folder, NonRegularFiles& files)
{
    files.fifo = folder.getChildFile ("Pipe.kp");
    ASSERT_EQ (::mkfifo (files.fifo.getFullPathName().toRawUTF8(), 0644), 0);

    files.zero = folder.getChildFile ("Zero.kp");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (files.zero, true));

    files.sparse = folder.getChildFile ("Sparse.kp");
    const auto text = hostile::document ({});
    std::ofstream (files.sparse.getFullPathName().toStdString(), std::ios::binary)
        .write (text.data(), (std::streamsize) text.size());
    ASSERT_EQ (::truncate (files.sparse.getFullPathName().toRawUTF8(), (off_t) 5 << 30), 0);

    files.directory = folder.getChildFile ("Folder.kp");
    ASSERT_TRUE (files.directory.createDirectory());

    files.loopA = folder.getChildFile ("LoopA.kp");
    const auto loopB = folder.getChildFile ("LoopB.kp");
    ASSERT_TRUE (loopB.createSymbolicLink (files.loopA, true));
    ASSERT_TRUE (files.loopA.createSymbolicLink (loopB, true));
}
} // namespace rivulen::test
