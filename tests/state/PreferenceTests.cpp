// The per-user settings file: lazy opening, immediate writes, and a file the
// plug-in cannot read is never overwritten.

#include "common/HangCheck.h"
#include "common/HostileDocuments.h"
#include "common/SmallDisk.h"
#include "common/TemporaryHome.h"

#include "state/PreferenceManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace rivulen::test;

namespace
{
// Relative to the folder that TemporaryHome::file resolves against. The full-disk test relies on
// its two folder levels: it makes the first a symbolic link and creates the second on the other
// disk.
const juce::String settingsPath = "Korvalis/Rivulen v2/Rivulen v2.settings";

TEST (Preferences, NothingIsTouchedUntilAValueIsSet)
{
    // Declared before the manager here and in the other tests, so the manager is destroyed first
    // and anything its destructor writes still lands in the temporary home.
    TemporaryHome home;
    korvalis::PreferenceManager preferences;
    EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 1.0);
    // Checking the outermost folder also covers the settings folder and the file inside it.
    EXPECT_FALSE (home.file ("Korvalis").exists());
}

TEST (Preferences, ValueSetIsWrittenAtOnceAndReadByAFreshManager)
{
    TemporaryHome home;
    {
        // The manager is still alive while the file is parsed below, so a write made only by its
        // destructor would not satisfy these checks.
        korvalis::PreferenceManager preferences;
        preferences.setPreference ("EditorScale", 1.35);

        // Written at once, not 3 s later.
        const auto xml = juce::parseXML (home.file (settingsPath));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        // Exactly one entry: setting a value must not add others to the file.
        ASSERT_EQ (xml->getNumChildElements(), 1);
        EXPECT_EQ (xml->getChildElement (0)->getTagName(), "VALUE");
        EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "EditorScale");
        EXPECT_EQ (xml->getChildElement (0)->getDoubleAttribute ("val"), 1.35);

        // Opened while the first manager still exists, so the value can only have reached it
        // through the file.
        korvalis::PreferenceManager second;
        EXPECT_EQ (second.getPreference ("EditorScale", 1.0), 1.35);
    }

    korvalis::PreferenceManager later;
    EXPECT_EQ (later.getPreference ("EditorScale", 1.0), 1.35);
    // With the file present and readable, a key it does not hold still yields the caller's
    // default.
    EXPECT_EQ (later.getPreference ("Unknown", 0.75), 0.75);
}

TEST (Preferences, SameValueTwiceWritesTheFileOnce)
{
    TemporaryHome home;
    korvalis::PreferenceManager preferences;
    const auto file = home.file (settingsPath);

    preferences.setPreference ("EditorScale", 1.25);
    ASSERT_TRUE (file.existsAsFile());
    // With the file gone, its existence alone tells whether the next call wrote anything, with no
    // need to compare times.
    ASSERT_TRUE (file.deleteFile());

    preferences.setPreference ("EditorScale", 1.25);
    EXPECT_FALSE (file.exists()) << "an unchanged value must not rewrite the file";

    // A changed value brings the file back, which shows that the missing file above was due to the
    // equal value and not to a manager that had stopped writing.
    preferences.setPreference ("EditorScale", 1.5);
    EXPECT_TRUE (file.existsAsFile());
}

TEST (Preferences, UnreadableFileIsNeverOverwritten)
{
    const char* const contents[] = {"neither XML nor the binary format", "<PROPERTIES><VALUE name=", "\x00\x01garbage"};

    for (const auto* content : contents)
    {
        SCOPED_TRACE (content);
        TemporaryHome home;
        const auto file = home.file (settingsPath);
        file.create();
        file.replaceWithText (content);
        juce::MemoryBlock original;
        // The reference is read back from the disk rather than taken from the literal, so it holds
        // exactly the bytes the manager will find.
        file.loadFileAsData (original);

        {
            // The inner scope ends the manager before the bytes are compared, so a save on
            // destruction would be caught too.
            korvalis::PreferenceManager preferences;
            preferences.setPreference ("EditorScale", 2.0);
            // A value set against an unreadable file is not even kept in memory: the read gives
            // the default 1.0, not 2.0. A folder that cannot be created behaves differently, as a
            // later test shows.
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
    // The default stands in only for a missing key. Here the key exists, so its text is converted
    // and "large" gives 0.0 instead of 1.0.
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
        // Only the write fails here, so the instance goes on using 1.6 although nothing reaches
        // the disk.
        EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 1.6);
    }

    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

TEST (Preferences, FullDiskKeepsTheOldFileWholeAndSavesTheValueLater)
{
    // A later version's setting makes the file longer than a page, so that a
    // disk with one page left takes only part of it.
    const auto future = juce::String::repeatedString ("later ", 1200);
    // The repeated text is 6 x 1200 = 7200 characters, so one page of 4096 bytes cannot hold a
    // rewritten copy.
    const auto oldText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                         "  <VALUE name=\"EditorScale\" val=\"1.25\"/>\n  <VALUE name=\"Future\" val=\"" +
                         future + "\"/>\n</PROPERTIES>\n";

    // With 0 pages left a new copy gets no room for its contents; with 1 page the write starts and
    // then fails partway.
    for (const juce::int64 pagesLeft : {0, 1})
    {
        SCOPED_TRACE (juce::String (pagesLeft) + " pages left");
        TemporaryHome home;
        rivulen::test::SmallDisk disk (64 << 10);
        RIVULEN_REQUIRE_SMALL_DISK (disk);

        // The settings folder lies on the small disk.
        ASSERT_TRUE (disk.folder().getChildFile ("Rivulen v2").createDirectory());
        // The link is made at the home's "Korvalis" and points to the small disk, so the usual
        // settings path leads there.
        ASSERT_TRUE (disk.folder().createSymbolicLink (home.file ("Korvalis"), true));
        const auto file = home.file (settingsPath);
        // The "\n" argument keeps the line endings as they are in oldText, which the comparison
        // after the failed save needs.
        ASSERT_TRUE (file.replaceWithText (oldText, false, false, "\n"));
        // The disk is filled only after the old file is on it, since that file needs its own room
        // first.
        ASSERT_EQ (disk.fillLeaving (pagesLeft * 4096), pagesLeft * 4096);

        {
            korvalis::PreferenceManager preferences;
            preferences.setPreference ("EditorScale", 1.5);

            EXPECT_EQ (file.loadFileAsString(), oldText);
            EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 1.5) << "kept for this instance";
            // The settings file must be the only file in its folder, so a partly written copy left
            // beside it would make the count 2.
            EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1)
                << "the temporary file must go";

            // Once there is room again, the value pending is saved.
            ASSERT_TRUE (disk.file (".filler").deleteFile());
        }

        // Read after the manager's scope has closed, so its destructor has had the chance to save
        // the pending 1.5.
        const auto saved = juce::parseXML (file);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getChildByAttribute ("name", "EditorScale")->getDoubleAttribute ("val"), 1.5);
        // A key this test never sets through the manager must survive the rewrite in full.
        EXPECT_EQ (saved->getChildByAttribute ("name", "Future")->getStringAttribute ("val"), future);
    }
}

// What a test can see of the settings path without following it through:
// its kind, size, time and link target, and the bytes of a regular file that
// is not too large to compare.
struct PathSnapshot
{
    bool exists = false;
    // Holds the file type as well as the permission bits, so a pipe replaced by a regular file
    // counts as a change.
    mode_t mode = 0;
    off_t size = 0;
    timespec modified{};
    // Stays empty for anything but a symbolic link.
    std::string linkTarget;
    // Stays empty for links, special files and regular files above 16 MiB; for those, equality
    // rests on the other fields.
    juce::MemoryBlock bytes;

    static PathSnapshot of (const juce::File& file)
    {
        PathSnapshot snapshot;
        struct stat info;
        // Kept in a local because the raw pointer taken next points into this string and is used
        // until the end of the function.
        const auto fullPath = file.getFullPathName();
        const auto* path = fullPath.toRawUTF8();

        // lstat describes a link itself rather than its target, so a link loop or a link to a
        // device can be recorded without being followed. A path that is missing leaves the default
        // snapshot, with exists false.
        if (::lstat (path, &info) != 0)
            return snapshot;

        snapshot.exists = true;
        snapshot.mode = info.st_mode;
        snapshot.size = info.st_size;
        snapshot.modified = info.st_mtim;

        if (S_ISLNK (info.st_mode))
        {
            char target[4096];
            // readlink adds no terminating zero and returns -1 on failure, so the length is passed
            // on explicitly and a failure gives an empty target.
            const auto length = ::readlink (path, target, sizeof (target));
            snapshot.linkTarget.assign (target, length > 0 ? (size_t) length : 0);
        }
        else if (S_ISREG (info.st_mode) && info.st_size <= (16 << 20))
            file.loadFileAsData (snapshot.bytes);

        return snapshot;
    }

    bool operator== (const PathSnapshot& other) const
    {
        // timespec has no equality operator, so its two parts are compared one by one. The
        // modification time also reveals a rewrite with identical bytes. Access time is left out,
        // so merely reading the file is no difference.
        return exists == other.exists && mode == other.mode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               linkTarget == other.linkTarget && bytes == other.bytes;
    }
};

std::string settingsDocument (const std::string& payload, const std::string& scale = "1.5")
{
    // The payload goes in unescaped as further children of the root, so callers can pass broken or
    // deeply nested markup. The scale of 1.5 differs from the 1.0 the tests pass as default, which
    // shows whether the file was read.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"EditorScale\" val=\"" + scale +
           "\"/>\n" + payload + "</PROPERTIES>\n";
}

// The framework's binary properties format, plain or compressed.
juce::MemoryBlock binarySettings (const juce::StringPairArray& values, bool compressed)
{
    juce::MemoryOutputStream contents;
    // The count comes first, then each key followed by its value.
    contents.writeInt (values.size());

    for (int i = 0; i < values.size(); ++i)
    {
        contents.writeString (values.getAllKeys()[i]);
        contents.writeString (values.getAllValues()[i]);
    }

    juce::MemoryOutputStream file;
    // makeInt takes the lowest byte first and writeInt stores little-endian, so the file begins
    // with the letters PROP, or CPRP when compressed. This marker stays outside the compressed
    // data.
    file.writeInt (
        (int) juce::ByteOrder::makeInt (compressed ? 'C' : 'P', compressed ? 'P' : 'R', compressed ? 'R' : 'O', 'P'));

    if (compressed)
    {
        // The stream must be destroyed before the block is taken from file, because its destructor
        // flushes what the compressor still holds. The enclosing braces ensure that.
        juce::GZIPCompressorOutputStream zipped (file, 9);
        zipped.write (contents.getData(), contents.getDataSize());
    }
    else
        file.write (contents.getData(), contents.getDataSize());

    return file.getMemoryBlock();
}

juce::StringPairArray scaleAnd (const juce::String& key, const juce::String& value)
{
    juce::StringPairArray values;
    values.set ("EditorScale", "1.5");
    // The key must differ from "EditorScale", otherwise this replaces the scale instead of adding
    // a second entry.
    values.set (key, value);
    return values;
}

// Settings files that are hostile or not files at all: each is treated as a
// file the plug-in cannot read, without crashing, blocking or reading it
// through, and stays exactly as it was. Valid files next to them keep
// working as before.
TEST (Preferences, HostileSettingsFilesAreNeverReadNorOverwritten)
{
    using hostile::repeated;
    // Taken from the manager itself, so the two cases around the limit move along if it changes.
    constexpr auto limit = (size_t) korvalis::PreferenceManager::maximumFileBytes;
    constexpr size_t deep = 100000;

    struct Case
    {
        std::string name;
        std::function<bool (const juce::File&)> make; // false when the case cannot be set up
        bool accepted;
    };

    // These helpers return functions that run later, so each captures its content by value. The
    // null line ending turns conversion off, which keeps the file exactly as long as the string.
    const auto text = [] (std::string content)
    { return [content] (const juce::File& file) { return file.replaceWithText (content, false, false, nullptr); }; };
    // Binary contents contain zero bytes, so they are written by length and not as text.
    const auto data = [] (juce::MemoryBlock content) {
        return [content] (const juce::File& file)
        { return file.replaceWithData (content.getData(), content.getSize()); };
    };
    const auto link = [] (juce::File target)
    { return [target] (const juce::File& file) { return target.createSymbolicLink (file, true); }; };

    // The boundary cases pad a comment: the limit minus the size of the document with an empty
    // comment gives the number of dots, and one more dot goes past it. The entity case is small on
    // disk but expands to 1000 x 1000 characters. Likewise, 64 MiB of one letter compresses to a
    // far smaller file, so the file's own size does not reveal it. The escaped "&lt;a&gt;" is
    // plain text in an attribute, so that document is shallow until its value is taken as markup.
    std::vector<Case> cases{
        {"valid XML", text (settingsDocument ({})), true},
        {"valid binary", data (binarySettings (scaleAnd ("Other", "x"), false)), true},
        {"valid compressed binary", data (binarySettings (scaleAnd ("Other", "x"), true)), true},
        {"value held as an element", text (settingsDocument ("  <VALUE name=\"Tree\"><a><b/></a></VALUE>\n")), true},
        {"size at the limit",
         text (settingsDocument ("<!--" + std::string (limit - settingsDocument ("<!---->").size(), '.') + "-->")),
         true},
        {"size past the limit",
         text (settingsDocument ("<!--" + std::string (limit + 1 - settingsDocument ("<!---->").size(), '.') + "-->")),
         false},
        {"text of 10 MB", text (settingsDocument ("<VALUE name=\"Big\" val=\"" + std::string (10 << 20, 'v') + "\"/>")),
         false},
        {"document type with entities",
         text ("<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"" + repeated ("x", 1000) +
               "\"><!ENTITY b \"" + repeated ("&a;", 1000) +
               "\">]><PROPERTIES><VALUE name=\"EditorScale\" val=\"&b;\"/></PROPERTIES>"),
         false},
        {"value that nests past the limit when saved",
         text (settingsDocument ("<VALUE name=\"Deep\" val=\"" + repeated ("&lt;a&gt;", 20000) + "\"/>")), false},
        {"binary value that nests 10^5 deep when saved",
         data (binarySettings (scaleAnd ("Deep", repeated ("<a>", deep) + repeated ("</a>", deep)), false)), false},
        {"compressed contents past the size limit",
         data (binarySettings (scaleAnd ("Big", juce::String::repeatedString ("z", 64 << 20)), true)), false},
    };

    for (const auto& [name, tags] : hostile::nestingConstructs)
    {
        // All opening tags come first and then all closing ones, which gives 100000 levels inside
        // one another.
        const auto nested = repeated (tags.first, deep) + repeated (tags.second, deep);
        cases.push_back (
            {std::string ("nesting of 10^5 ") + name + " in the root", text (settingsDocument (nested)), false});
        cases.push_back ({std::string ("nesting of 10^5 ") + name + " in a value",
                          text (settingsDocument ("<VALUE name=\"Deep\">" + nested + "</VALUE>")), false});
    }

    // Each repeat opens an element, and the "/>" after it is mere text that closes nothing, so the
    // depth grows to 100000.
    cases.push_back ({"10^5 x <a>/> unclosed", text (settingsDocument (repeated ("<a>/>", deep))), false});

    // Opening such a pipe for reading normally blocks until a writer appears, so the manager has
    // to recognise it without a plain open.
    cases.push_back ({"named pipe without a writer",
                      [] (const juce::File& file) { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0; },
                      false});
    // The device reports a size of 0 yet never reaches an end, so a size check alone would let it
    // through.
    cases.push_back ({"link to /dev/zero", link (juce::File ("/dev/zero")), false});
    cases.push_back ({"directory", [] (const juce::File& file) { return file.createDirectory().wasOk(); }, false});
    cases.push_back ({"symbolic link loop",
                      [] (const juce::File& file)
                      {
                          // The two links point at each other, so resolving either one fails.
                          const auto other = file.getSiblingFile ("Loop");
                          return other.createSymbolicLink (file, true) && file.createSymbolicLink (other, true);
                      },
                      false});
    // Sparse: its size is on record but no block of it is on the disk.
    cases.push_back ({"sparse file of 5 GB",
                      [] (const juce::File& file)
                      {
                          // The start is a valid document and truncate extends it with zeros. The
                          // cast comes before the shift because 5 << 30 does not fit in an int.
                          return file.replaceWithText (settingsDocument ({})) &&
                                 ::truncate (file.getFullPathName().toRawUTF8(), (off_t) 5 << 30) == 0;
                      },
                      false});
    cases.push_back ({"link to a valid file",
                      [] (const juce::File& file)
                      {
                          // A link as such is no reason to refuse: one that leads to a regular,
                          // valid file is read and can be updated.
                          const auto target = file.getSiblingFile ("Target.settings");
                          return target.replaceWithText (settingsDocument ({})) &&
                                 target.createSymbolicLink (file, true);
                      },
                      true});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        const auto file = home.file (settingsPath);
        // Needed because mkfifo and symbolic links do not create missing parent folders.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // A case that cannot be set up ends the whole test here, so the cases after it do not run.
        ASSERT_TRUE (c.make (file));
        const auto before = PathSnapshot::of (file);

        {
            // Declared before the manager, so its lifetime covers the manager's construction,
            // calls and destruction.
            HangCheck check ("the settings file: " + c.name);
            korvalis::PreferenceManager preferences;
            // 1.5 can only come from the file and 1.0 only from the default, so this tells a file
            // that was read from one that was refused.
            EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), c.accepted ? 1.5 : 1.0);
            preferences.setPreference ("EditorScale", 1.75);
            // After a refusal the new value is dropped, in memory as well as on disk.
            EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), c.accepted ? 1.75 : 1.0);
        }

        if (c.accepted)
        {
            korvalis::PreferenceManager later;
            EXPECT_EQ (later.getPreference ("EditorScale", 1.0), 1.75);
            EXPECT_TRUE (juce::File (file).loadFileAsString().contains ("1.75"));
        }
        else
            EXPECT_TRUE (PathSnapshot::of (file) == before) << "a settings file that was refused must stay as it was";
    }
}

// The documents of the reader's shared table, rooted as a settings file: the
// settings path takes exactly those that the reader takes within the
// settings file's size, and leaves every other one as it was.
TEST (Preferences, SharedHostileDocumentsAsSettingsFiles)
{
    for (const auto& c : hostile::cases())
    {
        SCOPED_TRACE (c.name);
        // The root is renamed in the text itself, so any malformed markup around it is kept. The
        // space in the pattern limits the first replacement to a tag followed by attributes.
        auto text =
            juce::String (c.text).replace ("<Korvalis ", "<PROPERTIES ").replace ("</Korvalis>", "</PROPERTIES>");
        // Measured after the renaming, because "PROPERTIES" is two bytes longer than "Korvalis" in
        // each tag, and a document just within the limit can grow past it.
        const auto accepted = c.accepted && (size_t) text.getNumBytesAsUTF8() <= hostile::maximumBytes;

        TemporaryHome home;
        const auto file = home.file (settingsPath);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        const auto before = PathSnapshot::of (file);

        {
            HangCheck check ("the settings file: " + c.name);
            korvalis::PreferenceManager preferences;
            // The default is expected from accepted and refused documents alike, so only the value
            // set next tells the two apart.
            EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), 1.0);
            preferences.setPreference ("EditorScale", 1.75);
            EXPECT_EQ (preferences.getPreference ("EditorScale", 1.0), accepted ? 1.75 : 1.0);
        }

        if (accepted)
            EXPECT_EQ (korvalis::PreferenceManager().getPreference ("EditorScale", 1.0), 1.75);
        else
            EXPECT_TRUE (PathSnapshot::of (file) == before) << "a settings file that was refused must stay as it was";
    }
}
} // namespace
