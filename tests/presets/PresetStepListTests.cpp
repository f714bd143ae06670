// The list the preset strip steps through: kept between steps, listed again
// whenever the folder may have changed.

#include "common/TemporaryHome.h"

#include "presets/PresetStepList.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace rivulen::test;

namespace
{
// A folder last modified long ago, as a user's preset folder usually is.
void ageFolder (const juce::File& folder)
{
    // Sets access and modification time to one hour ago, in whole seconds. The ASSERT ends only
    // this helper when it fails; the calling test goes on.
    const timespec times[2] = {{::time (nullptr) - 3600, 0}, {::time (nullptr) - 3600, 0}};
    ASSERT_EQ (::utimensat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), times, 0), 0);
}

// The lambda from lister() holds a pointer to this object, so the counter must stay alive and in
// place for as long as the lambda is used.
struct CountingLister
{
    juce::File folder;
    int calls = 0;

    korvalis::PresetStepList::Lister lister()
    {
        return [this]
        {
            ++calls;
            return folder.findChildFiles (juce::File::findFiles, false, "*.kp");
        };
    }
};

juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add (file.getFileName());
    return names;
}
} // namespace

TEST (PresetStepList, ListsAgainOnlyWhenTheFolderMayHaveChanged)
{
    TemporaryHome home;
    const auto folder = home.file ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto* name : {"b.kp", "A.kp", "10.kp"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

    CountingLister counting{folder};
    const auto list = counting.lister();
    korvalis::PresetStepList steps;

    // Just modified: listed at every step until the folder's time can be trusted.
    EXPECT_TRUE (steps.update (folder, list));
    // Nothing changed since the first step, yet the folder was written to moments ago, so a
    // listing cannot be kept yet.
    EXPECT_TRUE (steps.update (folder, list));

    ageFolder (folder);
    // The new folder time forces one more listing. That one is old enough to keep, so the next two
    // steps reuse it.
    EXPECT_TRUE (steps.update (folder, list));
    EXPECT_FALSE (steps.update (folder, list));
    EXPECT_FALSE (steps.update (folder, list));
    // Five updates, three of which returned true: the return value and the lister's calls must
    // agree.
    EXPECT_EQ (counting.calls, 3);

    // Added, removed or renamed from outside: seen at the next step.
    const struct
    {
        const char* name;
        std::function<bool()> change;
        // The cases share one folder and run in order, so each expectation builds on the one
        // before: "removed" still holds the a.kp that "added" wrote.
        juce::StringArray expected;
    } changes[] = {
        {"added",
         [&] { return folder.getChildFile ("a.kp").replaceWithText ("x"); },
         {"10.kp", "A.kp", "a.kp", "b.kp"}},
        {"removed", [&] { return folder.getChildFile ("A.kp").deleteFile(); }, {"10.kp", "a.kp", "b.kp"}},
        {"renamed",
         [&] { return folder.getChildFile ("b.kp").moveFileTo (folder.getChildFile ("B.kp")); },
         {"10.kp", "B.kp", "a.kp"}},
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        ageFolder (folder);
        ASSERT_TRUE (steps.update (folder, list));
        // Proves the list is settled, so the true below can only come from the change.
        ASSERT_FALSE (steps.update (folder, list));

        ASSERT_TRUE (c.change());
        // When both ageings fall in the same second, the folder's modification time is the same
        // before and after the change, so that time alone cannot reveal it.
        ageFolder (folder); // even with its time set back, as an unpacked archive does
        EXPECT_TRUE (steps.update (folder, list));
        EXPECT_EQ (namesOf (steps.getFiles()), c.expected);
    }

    // Another folder is listed; the list is its own.
    const auto other = home.file ("Other");
    ASSERT_TRUE (other.createDirectory());
    ASSERT_TRUE (other.getChildFile ("Z.kp").replaceWithText ("x"));
    // Aged like the first folder, so the listing below is due to the different path and not to a
    // recent write.
    ageFolder (other);
    CountingLister otherCounting{other};
    EXPECT_TRUE (steps.update (other, otherCounting.lister()));
    EXPECT_EQ (namesOf (steps.getFiles()), juce::StringArray ("Z.kp"));
}

TEST (PresetStepList, FindsFilesByExactPathInCodePointOrder)
{
    TemporaryHome home;
    const auto folder = home.file ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    const juce::StringArray names{"b.kp", "A.kp", "a.kp", "10.kp", "2.kp", juce::CharPointer_UTF8 ("\xc3\xa9.kp"),
                                  "B.kp"};
    for (const auto& name : names)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

    CountingLister counting{folder};
    korvalis::PresetStepList steps;
    steps.update (folder, counting.lister());

    // Digits come before capitals, capitals before small letters, and U+00E9 after them all. "10"
    // precedes "2" because '1' is less than '2'; numbers are not compared by value.
    const juce::StringArray expected{
        "10.kp", "2.kp", "A.kp", "B.kp", "a.kp", "b.kp", juce::CharPointer_UTF8 ("\xc3\xa9.kp")};
    EXPECT_EQ (namesOf (steps.getFiles()), expected);

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (steps.indexOf (folder.getChildFile (expected[i])), i) << expected[i];

    for (const auto* absent : {"c.kp", "A.KP", "A.kp ", ""})
        EXPECT_EQ (steps.indexOf (folder.getChildFile (absent)), -1) << absent;
    // Same file name in the parent folder: the whole path has to match.
    EXPECT_EQ (steps.indexOf (home.file ("A.kp")), -1);
}
