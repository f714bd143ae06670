// Hostile documents through the host state and through a preset load, and
// hostile files in the preset folder: nothing crashes or hangs, and a refused
// document leaves parameters and path as they were.

#include "AlertRecorder.h"
#include "PresetHost.h"
#include "common/HangCheck.h"
#include "common/HostileDocuments.h"
#include "common/NonRegularFiles.h"
#include "common/TemporaryHome.h"
#include "state/StateBlockCases.h"

#include "parameters/ParameterSet.h"
#include "presets/PresetDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace rivulen::test;

namespace
{
// Documents and special files are fed to one prepared host, and a snapshot of its parameters and
// preset path from before is compared with one from after. Refused input must leave the snapshot
// as it was; accepted documents must give the values a fresh host reaches with the valid document.
// Change messages arrive through the message loop, so a test that counts them runs the loop before
// clearing the counter and again after the load. The reads sit in HangCheck scopes of their own,
// apart from the comparisons.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

struct Snapshot
{
    std::vector<float> values;
    juce::String path;

    // Values are compared exactly, without a tolerance, so even a tiny shift left by a refused
    // document counts as a change.
    bool operator== (const Snapshot& other) const { return values == other.values && path == other.path; }
};

// GoogleTest finds this by argument-dependent lookup and prints failed comparisons with it, so it
// has to stay in the namespace of Snapshot.
void PrintTo (const Snapshot& s, std::ostream* os)
{
    *os << "path \"" << s.path << "\", values";
    for (auto v : s.values)
        *os << " " << v;
}

// Values are stored in the order of kParameterRows, which lets two snapshots be compared index by
// index.
Snapshot snapshot (rivulen::test::PresetHost& processor)
{
    Snapshot s;
    for (const auto& row : korvalis::kParameterRows)
        s.values.push_back (processor.valueTreeState.getRawParameterValue (row.identifier)->load());
    s.path = processor.presetManager.currentPresetPath;
    return s;
}

void prepare (rivulen::test::PresetHost& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (0.3f);
}

// A ChangeBroadcaster delivers its messages later, on the message thread, so a listener's count
// does not move until this loop has run.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

class HostileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        prepare (processor);
        processor.presetManager.setAlertPresenter (&alertRecorder);
        processor.presetManager.addChangeListener (&changes);
    }

    // Members are destroyed in reverse order, so the counter goes before the processor and has to
    // be taken off its listener list first.
    void TearDown() override { processor.presetManager.removeChangeListener (&changes); }

    // What the valid document restores: the values of a fresh instance after it.
    Snapshot validOutcome (bool asPreset, const juce::File& file = {})
    {
        rivulen::test::PresetHost fresh;
        // Gives the fresh host the same start as the shared one, so a parameter that a document
        // leaves alone ends up equal in both.
        prepare (fresh);

        if (asPreset)
            fresh.presetManager.loadPreset (file);
        else
        {
            const auto block = makeStateBlockFromBytes (hostile::document ({}));
            fresh.setStateInformation (block.getData(), (int) block.getSize());
        }

        return snapshot (fresh);
    }

    juce::File writeFile (const std::string& name, const std::string& text)
    {
        const auto file = folder.getChildFile (name);
        // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end
        // of the statement, so the file is complete when it is returned.
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary)
            .write (text.data(), (std::streamsize) text.size());
        return file;
    }

    // Declared first, so it is in place before the folder and the processor are made and outlives
    // both.
    TemporaryHome home;
    juce::File folder = home.file ("Presets");
    rivulen::test::PresetHost processor;
    ChangeCounter changes;
    int alerts = 0;
    rivulen::test::AlertRecorder alertRecorder{[this] (const korvalis::PresetAlert&) { ++alerts; }};
};

TEST_F (HostileInput, StateBlocksChangeNothingUnlessValid)
{
    const auto valid = validOutcome (false);
    // Makes sure the valid document brings a path of its own, so that the accepted cases also test
    // that the path is restored.
    ASSERT_EQ (valid.path, juce::String (hostile::targetPath));

    for (const auto& c : hostile::cases())
    {
        SCOPED_TRACE (c.name);
        // An accepted case leaves its values and path behind, so both are set back for each
        // document.
        prepare (processor);
        processor.presetManager.currentPresetPath = korvalis::kDefaultPresetPath;
        const auto before = snapshot (processor);
        const auto block = makeStateBlockFromBytes (c.text);

        {
            HangCheck check ("setStateInformation with " + c.name);
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }

        EXPECT_EQ (snapshot (processor), c.accepted ? valid : before);
    }
}

TEST_F (HostileInput, PresetFilesChangeNothingUnlessValid)
{
    const auto valid = validOutcome (true, writeFile ("Valid.kp", hostile::document ({})));
    // If the valid document gave the prepared values, an accepted load could not be told from a
    // refused one.
    ASSERT_NE (valid.values, snapshot (processor).values);

    int index = 0;

    for (const auto& c : hostile::cases())
    {
        SCOPED_TRACE (c.name);
        prepare (processor);
        processor.presetManager.currentPresetPath = korvalis::kDefaultPresetPath;
        // Setting the parameters and path may leave messages waiting; they are delivered here so
        // that the count covers the load alone.
        pump();
        changes.count = 0;
        const auto before = snapshot (processor);
        const auto file = writeFile ("Case " + std::to_string (++index) + ".kp", c.text);

        {
            HangCheck check ("loadPreset with " + c.name);
            processor.presetManager.loadPreset (file);
        }

        pump();
        auto expected = c.accepted ? valid : before;

        // A preset load takes the path of the file it read, and each case has its own file, so the
        // path from "Valid.kp" is replaced.
        if (c.accepted)
            expected.path = file.getFullPathName();

        EXPECT_EQ (snapshot (processor), expected);
        EXPECT_EQ (changes.count, c.accepted ? 1 : 0);
        EXPECT_EQ (alerts, 0);
        file.deleteFile();
    }
}

// Files that are not plain preset files: each is refused without reading
// it through, without blocking and without a warning.
TEST_F (HostileInput, PresetFilesThatAreNotRegularFilesOrTooLargeChangeNothing)
{
    const auto valid = writeFile ("Valid.kp", hostile::document ({}));

    rivulen::test::NonRegularFiles special;
    ASSERT_NO_FATAL_FAILURE (rivulen::test::makeNonRegularFiles (folder, special));

    // Pads the valid document with spaces to one byte over the limit: with a limit of 1000 and a
    // document of 200 bytes, 801 spaces would give 1001. The size is the only reason left to
    // refuse it.
    const auto oneByteTooMany = writeFile (
        "Large.kp", hostile::document (std::string (
                        (size_t) korvalis::PresetDocument::maximumFileBytes + 1 - hostile::document ({}).size(), ' ')));
    ASSERT_EQ (oneByteTooMany.getSize(), korvalis::PresetDocument::maximumFileBytes + 1);

    const auto toValid = folder.getChildFile ("Link.kp");
    // Makes "Link.kp" point to the valid file, to show that a link is judged by what it leads to
    // and is not refused for being a link.
    ASSERT_TRUE (valid.createSymbolicLink (toValid, true));

    using Status = korvalis::PresetDocument::Status;
    const std::tuple<const char*, juce::File, Status> cases[] = {
        {"named pipe without a writer", special.fifo, Status::notRegularFile},
        {"link to /dev/zero", special.zero, Status::notRegularFile},
        {"sparse file of 5 GB", special.sparse, Status::tooLarge},
        {"one byte past the size limit", oneByteTooMany, Status::tooLarge},
        {"directory", special.directory, Status::notRegularFile},
        {"symbolic link loop", special.loopA, Status::unreadable},
        {"missing", folder.getChildFile ("Missing.kp"), Status::missing},
        {"link to a valid preset", toValid, Status::valid},
    };

    for (const auto& [name, file, status] : cases)
    {
        SCOPED_TRACE (name);
        prepare (processor);
        processor.presetManager.currentPresetPath = korvalis::kDefaultPresetPath;
        pump();
        changes.count = 0;
        const auto before = snapshot (processor);

        {
            HangCheck check (std::string ("reading ") + name);
            // The load raises no alert that could tell why it refused a file, so the status is
            // read separately to show that the reason is the expected one.
            EXPECT_EQ (korvalis::readPresetDocument (file, "Parameters").status, status);
            processor.presetManager.loadPreset (file);
        }

        pump();

        // The path stays that of the link itself and is not resolved to the file it points to.
        if (status == Status::valid)
            EXPECT_EQ (processor.presetManager.currentPresetPath, file.getFullPathName());
        else
            EXPECT_EQ (snapshot (processor), before);

        EXPECT_EQ (alerts, 0);
    }
}

TEST (HostStatePath, WithControlCharactersSurvivesSaveAndRestore)
{
    juce::String path ("/presets/User/Odd");
    // Adds the characters 1 to 31. XML 1.0 has no place for most of them, and a tab or line break
    // written plainly in an attribute is read back as a space. Zero is left out because it would
    // end the string.
    for (juce::juce_wchar c = 1; c < 32; ++c)
        path += juce::String::charToString (c);
    path += ".kp";

    rivulen::test::PresetHost source, target;
    source.presetManager.currentPresetPath = path;
    // Set in the source alone, so that the values compared below depend on the restore as well as
    // the path does.
    source.getParameters()[0]->setValueNotifyingHost (0.9f);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    target.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (target.presetManager.currentPresetPath, path);
    EXPECT_EQ (snapshot (target).values, snapshot (source).values);
}
} // namespace
