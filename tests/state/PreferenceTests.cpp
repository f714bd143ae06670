// The per-user settings file: lazy opening, immediate writes, and a file the
// plug-in cannot read is never overwritten.

#include "common/TemporaryHome.h"

#include "state/PreferenceManager.h"

#include <gtest/gtest.h>

using namespace rivulen::test;

namespace
{
const juce::String settingsPath = "Korvalis/Rivulen v2/Rivulen v2.settings";

TEST (Preferences, NothingIsTouchedUntilAValueIsSet)
{
    TemporaryHome home;
    korvalis::PreferenceManager preferences;
    EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 1.0);
    EXPECT_FALSE (home.file ("Korvalis").exists());
}

TEST (Preferences, ValueSetIsWrittenAtOnceAndReadByAFreshManager)
{
    TemporaryHome home;
    {
        korvalis::PreferenceManager preferences;
        preferences.setPreference ("EditorScale", 1.35);

        // Written at once, not 3 s later.
        const auto xml = juce::parseXML (home.file (settingsPath));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        ASSERT_EQ (xml->getNumChildElements(), 1);
        EXPECT_EQ (xml->getChildElement (0)->getTagName(), "VALUE");
        EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "EditorScale");
        EXPECT_EQ (xml->getChildElement (0)->getDoubleAttribute ("val"), 1.35);

        korvalis::PreferenceManager second;
        EXPECT_EQ (second.getPreference ("EditorScale", 1.0), 1.35);
    }

    korvalis::PreferenceManager later;
    EXPECT_EQ (later.getPreference ("EditorScale", 1.0), 1.35);
    EXPECT_EQ (later.getPreference ("Unknown", 0.75), 0.75);
}

TEST (Preferences, SameValueTwiceWritesTheFileOnce)
{
    TemporaryHome home;
    korvalis::PreferenceManager preferences;
    const auto file = home.file (settingsPath);

    preferences.setPreference ("EditorScale", 1.25);
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_TRUE (file.deleteFile());

    preferences.setPreference ("EditorScale", 1.25);
    EXPECT_FALSE (file.exists()) << "an unchanged value must not rewrite the file";

    preferences.setPreference ("EditorScale", 1.5);
    EXPECT_TRUE (file.existsAsFile());
}

TEST (Preferences, UnreadableFileIsNeverOverwritten)
{
    const char* const contents[] = { "neither XML nor the binary format", "<PROPERTIES><VALUE name=", "\x00\x01garbage" };

    for (const auto* content : contents)
    {
        SCOPED_TRACE (content);
        TemporaryHome home;
        const auto file = home.file (settingsPath);
        file.create();
        file.replaceWithText (content);
        juce::MemoryBlock original;
        file.loadFileAsData (original);

        {
            korvalis::PreferenceManager preferences;
            preferences.setPreference ("EditorScale", 2.0);
            EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 1.0);
        }

        juce::MemoryBlock now;
        file.loadFileAsData (now);
        EXPECT_EQ (now, original);
    }
}

TEST (Preferences, TextThatIsNotANumberReadsAsZero)
{
    TemporaryHome home;
    const auto file = home.file (settingsPath);
    file.create();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                          "  <VALUE name=\"EditorScale\" val=\"large\"/>\n</PROPERTIES>\n");

    korvalis::PreferenceManager preferences;
    EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 0.0);
}

TEST (Preferences, FolderThatCannotBeCreatedKeepsTheValueInMemory)
{
    TemporaryHome home;
    // The maker's folder is taken by a regular file, so the settings folder
    // cannot be created, not even by root.
    const auto blocker = home.file ("Korvalis");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    {
        korvalis::PreferenceManager preferences;
        preferences.setPreference ("EditorScale", 1.6);
        EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 1.6);
    }

    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}
} // namespace
