// Preset files: the writer's exact text, loading, every refusal with or
// without its warning, and the list of presets beside the current one.

#include "AlertRecorder.h"
#include "PresetHost.h"
#include "common/ExpectedIdentity.h"
#include "common/TemporaryHome.h"

#include "parameters/ParameterSet.h"
#include "presets/PresetFile.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace rivulen::test;

namespace
{
// Counts change messages. Those sent with sendChangeMessage arrive through the message loop, so
// tests call pump() before they read the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Values in the order of kParameterRows, so index i means the same parameter in each host and in
// entries().
std::vector<float> rawValues (rivulen::test::PresetHost& processor)
{
    std::vector<float> values;
    for (const auto& row : korvalis::kParameterRows)
        values.push_back (processor.valueTreeState.getRawParameterValue (row.identifier)->load());
    return values;
}

void setAllNormalised (rivulen::test::PresetHost& processor, float normalised)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (normalised);
}

// Attributes must bring their own leading space, and children go in unescaped, which lets a case
// pass broken markup. The blank line after the declaration is relied on: the document type case
// cuts the text there.
juce::String presetText (const juce::String& root, const juce::String& attributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<" + root + attributes + ">\n" + children + "\n</" + root + ">\n";
}

const juce::String product = juce::String (" product=\"") + expected::productName + "\" version=\"" + expected::version + "\"";

// Builds the Parameters element. An identifier in skip gets no entry at all; the one given as
// withoutValue gets an entry with its id only. The loader treats the two differently.
juce::String entries (const juce::StringArray& skip = {}, const juce::String& withoutValue = {})
{
    // Paired by index with kParameterRows. No number occurs twice, so replacing value="90" touches
    // just the entry at index 4.
    const char* values[] = { "120", "75", "80", "-40", "90", "2", "35", "64", "49", "81" };
    juce::String text ("  <Parameters>\n");
    for (int i = 0; i < 10; ++i)
    {
        const auto& id = korvalis::kParameterRows[i].identifier;
        if (skip.contains (id))
            continue;
        text << "    <PARAM id=\"" << id << "\"";
        if (id != withoutValue)
            text << " value=\"" << values[i] << "\"";
        text << "/>\n";
    }
    return text + "  </Parameters>";
}

// Member order matters: home is built before the folder path and the processor and outlives both,
// and alerts exists before the recorder whose lambda fills it.
class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        processor.presetManager.setAlertPresenter (&alertRecorder);
        processor.presetManager.addChangeListener (&changes);
        // A known starting point for each test, which "changes nothing" and "keeps its value" are
        // measured against.
        setAllNormalised (processor, 0.3f);
    }

    // changes is declared after processor and so destroyed first; it must be off the listener list
    // by then.
    void TearDown() override { processor.presetManager.removeChangeListener (&changes); }

    // Writes the text without a byte order mark and with its line ends as given. EXPECT is used
    // because ASSERT cannot return from a function that returns a value.
    juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    // Gives queued change messages 20 ms to arrive. Without it a check for zero messages would
    // pass even if one had been sent.
    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    TemporaryHome home;
    juce::File folder = home.file (".local/share/Korvalis/Rivulen v2/Presets/User");
    rivulen::test::PresetHost processor;
    std::vector<korvalis::PresetAlert> alerts;
    AlertRecorder alertRecorder{[this] (const korvalis::PresetAlert& alert) { alerts.push_back (alert); }};
    ChangeCounter changes;
};

TEST_F (Presets, WrittenPresetLoadsIntoAFreshInstance)
{
    // Normalised values 0.04, 0.14 and so on up to 0.94: each parameter gets its own, so entries
    // written or read under the wrong identifier are likely to show.
    for (int i = 0; i < 10; ++i)
        processor.getParameters()[i]->setValueNotifyingHost (0.04f + 0.1f * (float) i);

    const auto file = folder.getChildFile ("My Sound.kp");
    ASSERT_TRUE (korvalis::writePresetFile (processor.valueTreeState, file));

    rivulen::test::PresetHost fresh;
    ChangeCounter freshChanges;
    fresh.presetManager.addChangeListener (&freshChanges);
    fresh.presetManager.loadPreset (file);
    // Must come before the listener is removed, or a queued message would never be counted.
    pump();
    fresh.presetManager.removeChangeListener (&freshChanges);

    // Exact comparison of floats: a value has to survive being written as text and read back
    // without any loss.
    EXPECT_EQ (rawValues (fresh), rawValues (processor));
    EXPECT_EQ (fresh.presetManager.currentPresetPath, file.getFullPathName());
    // One message for the whole load, not one for each parameter.
    EXPECT_EQ (freshChanges.count, 1);
}

TEST_F (Presets, FileTextIsTheDefaultXmlFormat)
{
    rivulen::test::PresetHost fresh;
    const auto file = folder.getChildFile ("Default.kp");
    ASSERT_TRUE (korvalis::writePresetFile (fresh.valueTreeState, file));

    // Read as raw bytes, since the line ends are part of what is compared.
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto text = data.toString();

    juce::String expected ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                           "<Korvalis product=\"Rivulen v2\" version=\"2.0.4\">\r\n"
                           "  <Parameters>\r\n");
    // Entries are written in alphabetical order of their identifiers, which is not the order of
    // kParameterRows: there Feedback is at index 2, here it is fourth.
    for (const auto* id : { "Damping", "Depth", "Deviation", "Feedback", "Frequency", "Input", "Range", "Return", "Send", "Stereo" })
        expected << "    <PARAM id=\"" << id << "\" value=\""
                 << juce::var (fresh.valueTreeState.getRawParameterValue (id)->load()).toString() << "\"/>\r\n";
    expected << "  </Parameters>\r\n</Korvalis>\r\n";

    EXPECT_EQ (text, expected);
    // With each CR LF pair taken out, a CR or LF that remains must have stood alone.
    EXPECT_EQ (text.replace ("\r\n", "").containsAnyOf ("\r\n"), false) << "every line ends in CR LF";
    // The current preset's path belongs to the session and must stay out of the file.
    EXPECT_FALSE (text.contains ("presetPath"));
}

TEST_F (Presets, ReplacingAPresetLeavesNoTemporaryFileAndFailuresKeepTheOldOne)
{
    const auto file = writeFile ("Keep.kp", "old content");
    ASSERT_TRUE (korvalis::writePresetFile (processor.valueTreeState, file));
    EXPECT_TRUE (file.loadFileAsString().contains ("<Korvalis product=\"Rivulen v2\""));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counted again with hidden files included: a leftover temporary file whose name starts with a
    // dot would make this 2 while the count above stayed 1.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Four targets that cannot be written: a file in a folder that does not exist, a folder
    // itself, a path below a plain file, and an empty path. Each must return false, and the writer
    // does not create the missing folder.
    EXPECT_FALSE (korvalis::writePresetFile (processor.valueTreeState, folder.getChildFile ("Missing/New.kp")));
    EXPECT_FALSE (korvalis::writePresetFile (processor.valueTreeState, folder));
    const auto blocker = writeFile ("NotAFolder", "x");
    EXPECT_FALSE (korvalis::writePresetFile (processor.valueTreeState, blocker.getChildFile ("New.kp")));
    EXPECT_FALSE (korvalis::writePresetFile (processor.valueTreeState, juce::File()));
    // The plain file standing where a folder was needed keeps its content.
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

TEST_F (Presets, RefusedFilesChangeNothing)
{
    struct Case
    {
        const char* name;
        const char* fileName;
        juce::String text; // empty with makeDirectory false: no file at all
        // True where the XML can be read but its root name or product attribute is not ours; the
        // other refusals are silent.
        bool warns;
        bool makeDirectory = false;
        // Opening a pipe for reading normally waits for a writer, so a loader that simply opened
        // this path would hang the test.
        bool makePipe = false;
    };

    // Both names are matched with their case. The entity case drops the plain declaration through
    // fromFirstOccurrenceOf, so the document type follows the only declaration; its entity refers
    // to itself twice and would expand without end. The deep case opens 200000 elements, which a
    // parser that recurses for each level could not survive on an ordinary stack. Each file has to
    // be refused without a crash or a hang.
    const Case cases[] = {
        { "missing file", "Missing.kp", {}, false },
        { "empty file", "Empty.kp", "\x01", false }, // truncated to empty below
        { "not XML", "Text.kp", "just some words, no markup", false },
        { "binary", "Binary.kp", juce::String::fromUTF8 ("\xff\xfe\x00\x01", 4), false },
        { "foreign maker", "Bass.kp", presetText ("Othermaker", product, entries()), true },
        { "root in lower case", "Lower.kp", presetText ("korvalis", product, entries()), true },
        { "foreign product", "Other Product.kp", presetText ("Korvalis", " product=\"Other Product\" version=\"2.0.4\"", entries()), true },
        { "product in lower case", "Case.kp", presetText ("Korvalis", " product=\"rivulen v2\" version=\"2.0.4\"", entries()), true },
        { "product missing", "No Product.kp", presetText ("Korvalis", " version=\"2.0.4\"", entries()), true },
        { "no Parameters", "Empty Root.kp", presetText ("Korvalis", product, "  <Other/>"), false },
        { "a directory", "Folder.kp", {}, false, true },
        { "a named pipe with no writer", "Pipe.kp", {}, false, false, true },
        { "document type with entities", "Entities.kp", "<?xml version=\"1.0\"?>\n<!DOCTYPE Korvalis [<!ENTITY a \"&a;&a;\">]>\n" + presetText ("Korvalis", product, entries()).fromFirstOccurrenceOf ("\n\n", false, false), false },
        { "elements nested very deep", "Deep.kp", presetText ("Korvalis", product, juce::String::repeatedString ("<a>", 200000) + entries()), false },
        { "processing instruction inside an element", "Loop.kp", presetText ("Korvalis", product, "Damu<?xm ?>\r\n=\"Ri" + entries()), false },
    };

    // Taken once, before the loop: refusals must leave no trace, so all cases share the same
    // expected state.
    const auto initialValues = rawValues (processor);
    const auto initialPath = processor.presetManager.currentPresetPath;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        alerts.clear();
        changes.count = 0;

        auto file = folder.getChildFile (c.fileName);
        if (c.makeDirectory)
            file.createDirectory();
        else if (c.makePipe)
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
        else if (c.text.isNotEmpty())
            file = writeFile (c.fileName, c.text);
        // Empty text means "write no file" in the chain above, so this case first writes a
        // placeholder character and then cuts the file to nothing.
        if (juce::String (c.name) == "empty file")
            file.replaceWithText ({});

        processor.presetManager.loadPreset (file);
        pump();

        EXPECT_EQ (rawValues (processor), initialValues);
        EXPECT_EQ (processor.presetManager.currentPresetPath, initialPath);
        EXPECT_EQ (changes.count, 0);
        // An ASSERT, because alerts[0] is read below and must exist.
        ASSERT_EQ (alerts.size(), c.warns ? 1u : 0u);

        if (c.warns)
        {
            // The message carries the bare name: "Other Product.kp" is reported as "Other
            // Product".
            const auto presetName = juce::File (c.fileName).getFileNameWithoutExtension();
            EXPECT_EQ (alerts[0].title, rivulen::test::expected::alertTitle);
            EXPECT_EQ (alerts[0].message, "Unable to read data from preset \"" + presetName
                                              + "\": incompatible format. Please remove this file from the preset folder.");
        }
    }
}

TEST_F (Presets, WarningNamesTheFileWithoutItsExtension)
{
    processor.presetManager.loadPreset (writeFile ("Bass.kp", presetText ("Other", product, entries())));
    // Checked without pump(): the alert has been presented by the time loadPreset returns.
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].message,
               "Unable to read data from preset \"Bass\": incompatible format. Please remove this file from the preset folder.");
    // The function takes the name already stripped of its extension and gives the same message as
    // a real refusal.
    EXPECT_EQ (korvalis::PresetManager::makeAlertForPreset ("Bass").message, alerts[0].message);
}

TEST_F (Presets, UnreadableFileChangesNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";

    // The content is a valid preset, so only the missing permission can stop the load.
    const auto file = writeFile ("Locked.kp", presetText ("Korvalis", product, entries()));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    const auto before = rawValues (processor);
    processor.presetManager.loadPreset (file);
    pump();
    EXPECT_EQ (rawValues (processor), before);
    EXPECT_EQ (changes.count, 0);
    // A file that cannot be read is refused silently, as a missing one is; the warning is kept for
    // files of a foreign format.
    EXPECT_TRUE (alerts.empty());
}

TEST_F (Presets, PartialAndOtherVersionFilesLoad)
{
    // Loads the complete file, so full holds the values as the parameters report them, and the
    // cases need not repeat the numbers or any rounding to a parameter's steps.
    rivulen::test::PresetHost reference;
    reference.presetManager.loadPreset (writeFile ("Full.kp", presetText ("Korvalis", product, entries())));
    const auto full = rawValues (reference);
    // Taken from the fixture's processor, which stands at 0.3 normalised. Each target below is set
    // to the same, so before[i] is also what the target held before its load.
    const auto before = rawValues (processor);

    struct Case
    {
        const char* name;
        juce::String text;
        // An index into kParameterRows. A missing entry and a value that is not a number both
        // leave the parameter as it was; an entry without a value attribute sends it to its
        // default. Parameters that neither index names must match the full file.
        int keptIndex;    // keeps its value from before, -1: none
        int defaultIndex; // goes to its default, -1: none
    };
    const Case cases[] = {
        { "version of another release", presetText ("Korvalis", " product=\"Rivulen v2\" version=\"1.0\"", entries()), -1, -1 },
        { "no version", presetText ("Korvalis", " product=\"Rivulen v2\"", entries()), -1, -1 },
        { "Feedback missing", presetText ("Korvalis", product, entries ({ "Feedback" })), 2, -1 },
        { "Depth without value", presetText ("Korvalis", product, entries ({}, "Depth")), -1, 6 },
        { "Stereo not a number", presetText ("Korvalis", product, entries().replace ("value=\"90\"", "value=\"nan\"")), 4, -1 },
        // Found as the framework finds them: the tree ignoring case, an entry by its identifier whatever its tag.
        { "Parameters in lower case", presetText ("Korvalis", product, entries().replace ("Parameters", "parameters")), -1, -1 },
        { "entries under other tags", presetText ("Korvalis", product, entries().replace ("<PARAM", "<Entry")), -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new host for each case, so no value or path carries over from the file loaded before.
        rivulen::test::PresetHost target;
        setAllNormalised (target, 0.3f);
        ChangeCounter targetChanges;
        target.presetManager.addChangeListener (&targetChanges);
        const auto file = writeFile (juce::String (c.name) + ".kp", c.text);
        target.presetManager.loadPreset (file);
        pump();
        target.presetManager.removeChangeListener (&targetChanges);

        const auto values = rawValues (target);
        for (int i = 0; i < 10; ++i)
        {
            const auto* id = korvalis::kParameterRows[i].identifier.toRawUTF8();
            // In the case "Feedback missing", index 2 is compared with before and the other nine
            // with full.
            if (i == c.keptIndex)
                EXPECT_EQ (values[(size_t) i], before[(size_t) i]) << id;
            else if (i == c.defaultIndex)
                EXPECT_EQ (values[(size_t) i], rivulen::test::PresetHost().valueTreeState.getRawParameterValue (id)->load()) << id;
            else
                EXPECT_EQ (values[(size_t) i], full[(size_t) i]) << id;
        }
        EXPECT_EQ (target.presetManager.currentPresetPath, file.getFullPathName());
        // A partial file still counts as a complete load: the path moves to it and listeners hear
        // of it once.
        EXPECT_EQ (targetChanges.count, 1);
    }
}

TEST_F (Presets, ALaterVersionsEntriesSurviveLoadAndTheNextSave)
{
    // Puts an unknown parameter and a nested element just before the closing tag, as content this
    // version has no use for but must carry along.
    const auto later = entries().replace ("  </Parameters>", "    <PARAM id=\"Future\" value=\"1\"/>\n"
                                                             "    <Extra note=\"kept\"><Deeper level=\"2\"/></Extra>\n"
                                                             "  </Parameters>");
    processor.presetManager.loadPreset (writeFile ("Later.kp", presetText ("Korvalis", product, later)));
    // Shows that the file was accepted; otherwise the saved file would say nothing about what a
    // load preserves.
    ASSERT_EQ (processor.presetManager.currentPresetPath, folder.getChildFile ("Later.kp").getFullPathName());

    const auto saved = folder.getChildFile ("Saved.kp");
    ASSERT_TRUE (korvalis::writePresetFile (processor.valueTreeState, saved));

    // xml owns the whole tree. The element pointers taken from it below are valid only while it
    // lives.
    const auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    const auto* parameters = xml->getChildByName ("Parameters");
    ASSERT_NE (parameters, nullptr);
    ASSERT_NE (parameters->getChildByAttribute ("id", "Future"), nullptr);
    EXPECT_EQ (parameters->getChildByAttribute ("id", "Future")->getStringAttribute ("value"), "1");
    const auto* extra = parameters->getChildByName ("Extra");
    ASSERT_NE (extra, nullptr);
    EXPECT_EQ (extra->getStringAttribute ("note"), "kept");
    ASSERT_NE (extra->getChildByName ("Deeper"), nullptr);
    EXPECT_EQ (extra->getChildByName ("Deeper")->getStringAttribute ("level"), "2");

    // Still one entry for each of the ten parameters, with the file's values.
    rivulen::test::PresetHost fresh;
    fresh.presetManager.loadPreset (saved);
    EXPECT_EQ (rawValues (fresh), rawValues (processor));
    // Ten parameters, Future and Extra make 12. Deeper sits inside Extra and is not counted, and a
    // parameter written twice would raise the number.
    EXPECT_EQ (parameters->getNumChildElements(), 12);
}

// Sorts with case before joining, so the comparisons do not depend on the order in which
// getPresetList returns the files: a dot sorts before capitals, and capitals before small letters.
juce::String names (const juce::Array<juce::File>& files)
{
    juce::StringArray result;
    for (const auto& f : files)
        result.add (f.getFileName());
    result.sort (false);
    return result.joinIntoString (", ");
}

TEST_F (Presets, ListHoldsThePresetFilesBesideTheCurrentOne)
{
    // The content is no preset at all: the list goes by name and place. E.KP is left out because
    // the extension is matched with its case, while the hidden file is included.
    for (const auto* name : { "b.kp", "A.kp", "c.txt", "E.KP", ".hidden.kp" })
        writeFile (name, "x");
    // A folder is not a preset even when its name ends in .kp, and files in subfolders are not
    // searched for.
    folder.getChildFile ("d.kp").createDirectory();
    folder.getChildFile ("sub").createDirectory();
    writeFile ("sub/deeper.kp", "x");

    // Set directly, without a load: the list is derived from this path alone.
    processor.presetManager.currentPresetPath = folder.getChildFile ("b.kp").getFullPathName();
    EXPECT_EQ (names (processor.presetManager.getPresetList()), ".hidden.kp, A.kp, b.kp");

    for (const auto& file : processor.presetManager.getPresetList())
        EXPECT_EQ (file.getParentDirectory(), folder);

    // The current preset need not exist; its folder is what counts.
    processor.presetManager.currentPresetPath = folder.getChildFile ("gone.kp").getFullPathName();
    EXPECT_EQ (processor.presetManager.getPresetList().size(), 3);

    processor.presetManager.currentPresetPath = folder.getChildFile ("missing/x.kp").getFullPathName();
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE (processor.presetManager.getPresetList().isEmpty());
}

TEST_F (Presets, DefaultPathListsTheFactoryFolderUnderHome)
{
    EXPECT_EQ (processor.presetManager.currentPresetPath, korvalis::kDefaultPresetPath);
    // The factory folder has not been created in the temporary home yet.
    EXPECT_TRUE (processor.presetManager.getPresetList().isEmpty());

    const auto factory = home.file (".local/share/Korvalis/Rivulen v2/Presets/Factory");
    factory.createDirectory();
    factory.getChildFile ("Default.kp").replaceWithText ("x");
    factory.getChildFile ("Slapback.kp").replaceWithText ("x");

    // The path is the same as in the empty result above, so the folder must be read again for the
    // new files to appear.
    const auto list = processor.presetManager.getPresetList();
    EXPECT_EQ (names (list), "Default.kp, Slapback.kp");
    for (const auto& file : list)
        EXPECT_TRUE (file.isAChildOf (home.path()));
}
} // namespace
