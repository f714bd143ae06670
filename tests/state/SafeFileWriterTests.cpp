// The one path by which the plug-in and the renderer replace a file (preset
// saves, the settings file, renders), given names that are not plain files.

#include "state/SafeFileWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using korvalis::writeFileSafely;

// Each test gets a real folder of its own, fills it with links, pipes or plain files, and asks
// write() to replace one of those names. The text written is always "new", so reading it back
// shows that a write arrived. names() lists the folder afterwards, which shows both what was
// created and what was left behind.
class SafeFileWriterNames : public ::testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }

    bool write (const juce::String& name, juce::String* error = nullptr) const
    {
        return writeFileSafely (
            file (name), [] (juce::OutputStream& out) { return out.writeText ("new", false, false, nullptr); }, error);
    }

    // Every name left in the folder: a refused write leaves no temporary file.
    juce::StringArray names() const
    {
        juce::StringArray found;
        // The search is recursive, so entries below a subfolder are listed too, as in
        // "real/later.xml".
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder.getFile(), true, "*", juce::File::findFilesAndDirectories))
            found.add (entry.getFile().getRelativePathFrom (folder.getFile()));
        // Directory order is not defined, so the list is sorted, case-sensitively, before tests
        // compare it.
        found.sort (false);
        return found;
    }

    // This only picks an unused name. SetUp() makes the folder, and TearDown() must empty it
    // because the destructor's plain delete cannot remove a folder that still has entries.
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F (SafeFileWriterNames, ALinkStaysALinkAndTheFileItNamesIsReplaced)
{
    ASSERT_TRUE (file ("real/settings.xml").create());
    ASSERT_TRUE (file ("real/settings.xml").replaceWithText ("old"));
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory.
    ASSERT_EQ (::symlink ("real/settings.xml", path ("settings.xml").c_str()), 0);
    ASSERT_EQ (::symlink ("settings.xml", path ("chain.xml").c_str()), 0);
    // The folder "real" exists but "later.xml" does not, so this write has to create the file
    // behind the link.
    ASSERT_EQ (::symlink ("real/later.xml", path ("dangling.xml").c_str()), 0);

    for (const auto* name : {"settings.xml", "chain.xml", "dangling.xml"})
    {
        juce::String error;
        EXPECT_TRUE (write (name, &error)) << name << ": " << error;
        EXPECT_TRUE (file (name).isSymbolicLink()) << name;
        EXPECT_EQ (file (name).loadFileAsString(), "new") << name;
    }

    EXPECT_EQ (names(), juce::StringArray ({"chain.xml", "dangling.xml", "real", "real/later.xml", "real/settings.xml",
                                            "settings.xml"}));
}

// Renaming over any of these would put a file in its place, and as root
// that includes /dev/null reached through a link.
TEST_F (SafeFileWriterNames, WhatIsNoRegularFileIsRefusedAndLeftAsItIs)
{
    ASSERT_EQ (::mkfifo (path ("pipe").c_str(), 0600), 0);
    ASSERT_TRUE (file ("folder").createDirectory());
    ASSERT_EQ (::symlink ("pipe", path ("to-pipe").c_str()), 0);
    ASSERT_EQ (::symlink ("/dev/null", path ("to-null").c_str()), 0);
    ASSERT_EQ (::symlink ("folder", path ("to-folder").c_str()), 0);
    // symlink() does not need its target to exist, so the loop can be closed by the next line.
    ASSERT_EQ (::symlink ("loop-b", path ("loop-a").c_str()), 0);
    ASSERT_EQ (::symlink ("loop-a", path ("loop-b").c_str()), 0);
    const auto before = names();

    for (const auto* name : {"pipe", "folder", "to-pipe", "to-null", "to-folder", "loop-a"})
    {
        juce::String error;
        EXPECT_FALSE (write (name, &error)) << name;
        EXPECT_TRUE (error.isNotEmpty()) << name;
    }

    // The list of names alone would not show a pipe replaced by a file of the same name, so the
    // type is checked as well.
    struct stat info;
    ASSERT_EQ (::stat (path ("pipe").c_str(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    ASSERT_EQ (::stat ("/dev/null", &info), 0);
    EXPECT_TRUE (S_ISCHR (info.st_mode));
    EXPECT_EQ (names(), before);
}
} // namespace
