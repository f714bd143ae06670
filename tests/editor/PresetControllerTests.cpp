#include "FrameTestSupport.h"
#include "common/SmallDisk.h"
#include "common/ExpectedIdentity.h"
#include "presets/AlertRecorder.h"

#include "parameters/Identifiers.h"
#include "editor/PresetController.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace korvalis;
using namespace rivulen::test;

namespace
{
// Records the dialogs the strip asks for instead of showing them.
struct DialogLog
{
    // Filled when a chooser is created, whereas callbacks is filled at launch, so a click that
    // opens a dialog adds an entry to both.
    std::vector<PresetDialogs::Request> requests;
    std::vector<PresetDialogs::Callback> callbacks;
    int choosersAlive = 0;
};

// Builds a real FileChooser but never shows it, because launch merely stores the callback. The
// controller owns this object, so the log is shared with the fixture, which can then read it
// without reaching into the controller.
struct RecordingDialogs : PresetDialogs
{
    explicit RecordingDialogs (std::shared_ptr<DialogLog> l)
        : log (std::move (l))
    {
    }

    std::unique_ptr<juce::FileChooser> createChooser (const Request& request) override
    {
        log->requests.push_back (request);
        return std::make_unique<juce::FileChooser> (request.title, request.startFile, request.filter, false);
    }

    void launch (juce::FileChooser&, const Request&, Callback callback) override
    {
        log->callbacks.push_back (std::move (callback));
    }

    std::shared_ptr<DialogLog> log;
};

struct ChangeCounter : juce::ChangeListener
{
    // Runs when the broadcaster delivers its message, not when the change is made. JUCE merges
    // asynchronous change messages that are still pending, so a test that wants two counts must
    // pump between the two changes.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

// Window coordinates of the button centres, which must move with the layout: the name button at x
// 150, width 154 gives 150 + 77 = 227, and the save button at x 420, width 20 gives 430.
const juce::Point<float> namePosition{227, 25}, previousPosition{353, 26}, nextPosition{378, 26}, loadPosition{403, 26},
    savePosition{430, 26};

// Builds a preset with a single parameter, so a test can recognise which file was loaded by its
// feedback value alone. The product attribute is what makes a preset foreign.
juce::String presetText (const juce::String& product, float feedback)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Korvalis product=\"" + product +
           "\" version=\"2.0.4\">\n  <Parameters>\n    <PARAM id=\"Feedback\" value=\"" + juce::String (feedback) +
           "\"/>\n  </Parameters>\n</Korvalis>\n";
}
} // namespace

class PresetStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller = std::make_unique<PresetController> (window, processor.presetManager, 454);
        // In the controller's place, which shows them in warning boxes.
        processor.presetManager.setAlertPresenter (&alertRecorder);
        controller->setDialogs (std::make_unique<RecordingDialogs> (dialogs));
        controller->setProcessStarter (
            [this] (const CommandChain& commands)
            {
                started.push_back (commands);
                return fileManagerStarts;
            });
        processor.presetManager.addChangeListener (&changeCounter);
    }

    void TearDown() override
    {
        // The counter is declared last and so destroyed first, before the processor. Unregistering
        // here keeps the preset manager from holding a pointer to a dead listener.
        processor.presetManager.removeChangeListener (&changeCounter);
        // Ends the controller while the window, the preset manager and the vectors its recorders
        // write to still exist. A test may have reset it already, in which case this does nothing.
        controller.reset();
    }

    // Creates the directory as a side effect, so tests about a missing folder must build the path
    // with getChildFile instead.
    static juce::File folder (const juce::String& name)
    {
        auto result = juce::File (kProductPresetPath).getChildFile (name);
        result.createDirectory();
        return result;
    }

    static juce::File writePreset (const juce::File& file, float feedback, const juce::String& product = kProductName)
    {
        file.replaceWithText (presetText (product, feedback));
        return file;
    }

    // Reads the value in the parameter's own units, as written in the preset files, while
    // setValueNotifyingHost takes a normalised value from 0 to 1. The two must not be compared
    // directly.
    float feedback() const { return processor.valueTreeState.getRawParameterValue (kParameter_Feedback)->load(); }
    juce::String shownName() const { return controller->presetNameButton.text; }

    TemporaryHome home;
    KorvalisTemplateAudioProcessor processor;
    TestWindow window{454, 455};
    std::unique_ptr<PresetController> controller;
    std::shared_ptr<DialogLog> dialogs = std::make_shared<DialogLog>();
    std::vector<PresetAlert> alerts;
    AlertRecorder alertRecorder{[this] (const PresetAlert& alert) { alerts.push_back (alert); }};
    std::vector<CommandChain> started;
    bool fileManagerStarts = true;
    ChangeCounter changeCounter;
};

TEST_F (PresetStrip, FreshStripReadsDefaultAndSitsAlongTheTop)
{
    EXPECT_EQ (shownName(), "Default");
    EXPECT_EQ (controller->presetNameButton.getBounds(), juce::Rectangle<int> (150, 15, 154, 20));
    EXPECT_EQ (controller->previousButton.getBounds(), juce::Rectangle<int> (343, 16, 20, 20));
    EXPECT_EQ (controller->nextButton.getBounds(), juce::Rectangle<int> (368, 16, 20, 20));
    EXPECT_EQ (controller->loadButton.getBounds(), juce::Rectangle<int> (393, 16, 20, 20));
    EXPECT_EQ (controller->saveButton.getBounds(), juce::Rectangle<int> (420, 16, 20, 20));
    EXPECT_EQ (controller->previousButton.shape, Korvalis_ShapeButton::chevronLeft);
    EXPECT_EQ (controller->nextButton.shape, Korvalis_ShapeButton::chevronRight);
    EXPECT_EQ (controller->loadButton.shape, Korvalis_ShapeButton::roundedBox);
    EXPECT_EQ (controller->saveButton.shape, Korvalis_ShapeButton::plus);

    // The buttons are children of the window itself, not of a strip component, so their bounds are
    // window coordinates and can be clicked at the positions above.
    for (auto* button :
         {&controller->previousButton, &controller->nextButton, &controller->loadButton, &controller->saveButton})
    {
        EXPECT_EQ (button->getParentComponent(), &window);
        EXPECT_EQ (button->findColour (Korvalis_ShapeButton::normalColourId).getARGB(), 0xFFDCDCDCu);
        EXPECT_EQ (button->findColour (Korvalis_ShapeButton::pressedColourId).getARGB(), 0xFF808080u);
    }
}

// The order is A, B, a, since the code points are 65, 66 and 97; a case-insensitive sort would put
// the two letters A side by side. The names differ only in case, so the test needs a
// case-sensitive file system.
TEST_F (PresetStrip, SteppingSortsByCodePointAndWrapsAround)
{
    const auto user = folder ("User");
    const auto upperA = writePreset (user.getChildFile ("A.kp"), 10.0f);
    const auto upperB = writePreset (user.getChildFile ("B.kp"), 20.0f);
    const auto lowerA = writePreset (user.getChildFile ("a.kp"), 30.0f);
    // Must be skipped by stepping: with it in the list, the next step from a.kp would not wrap to
    // A.kp.
    user.getChildFile ("notes.txt").replaceWithText ("not a preset");

    processor.presetManager.loadPreset (upperB);
    ASSERT_EQ (processor.presetManager.currentPresetPath, upperB.getFullPathName());

    // Starting at B, next gives a, next wraps to A, previous wraps back to a, then B, then A. Both
    // ends are crossed, and the different feedback values prove that the file was loaded, not just
    // selected.
    const struct
    {
        juce::Point<float> button;
        juce::File expected;
        float feedback;
    } steps[] = {{nextPosition, lowerA, 30.0f},
                 {nextPosition, upperA, 10.0f},
                 {previousPosition, lowerA, 30.0f},
                 {previousPosition, upperB, 20.0f},
                 {previousPosition, upperA, 10.0f}};

    for (const auto& s : steps)
    {
        window.click (s.button);
        EXPECT_EQ (processor.presetManager.currentPresetPath, s.expected.getFullPathName());
        EXPECT_FLOAT_EQ (feedback(), s.feedback);
    }

    pumpMessages();
    EXPECT_EQ (shownName(), "A");
    EXPECT_TRUE (alerts.empty());
}

TEST_F (PresetStrip, SteppingSeesPresetsAddedOrRemovedFromOutside)
{
    const auto user = folder ("User");
    const auto a = writePreset (user.getChildFile ("A.kp"), 10.0f);
    const auto c = writePreset (user.getChildFile ("C.kp"), 30.0f);
    const auto e = writePreset (user.getChildFile ("E.kp"), 50.0f);
    processor.presetManager.loadPreset (a);

    // The folder last changed long ago, so that the strip keeps its list.
    const auto age = [&user]
    {
        const timespec old[2] = {{::time (nullptr) - 3600, 0}, {::time (nullptr) - 3600, 0}};
        ASSERT_EQ (::utimensat (AT_FDCWD, user.getFullPathName().toRawUTF8(), old, 0), 0);
    };
    age();

    window.click (nextPosition);
    ASSERT_EQ (processor.presetManager.currentPresetPath, c.getFullPathName());

    const auto d = writePreset (user.getChildFile ("D.kp"), 40.0f);
    age();
    window.click (nextPosition);
    EXPECT_EQ (processor.presetManager.currentPresetPath, d.getFullPathName());

    ASSERT_TRUE (e.deleteFile());
    age();
    window.click (nextPosition);
    EXPECT_EQ (processor.presetManager.currentPresetPath, a.getFullPathName()) << "past the removed E, round to A";
    window.click (previousPosition);
    EXPECT_EQ (processor.presetManager.currentPresetPath, d.getFullPathName());
    EXPECT_FLOAT_EQ (feedback(), 40.0f);
}

// With one entry in the list, both directions wrap to the same file. The step must still load it,
// which restores a parameter the user has moved since.
TEST_F (PresetStrip, AloneInItsFolderAPresetReloadsItselfAndAnnouncesIt)
{
    const auto only = writePreset (folder ("User").getChildFile ("Only.kp"), 42.0f);
    processor.presetManager.loadPreset (only);
    // Delivers the message from the first load before the counter is cleared; otherwise that
    // message would be counted as one of the steps.
    pumpMessages();
    changeCounter.changes = 0;

    for (const auto position : {nextPosition, previousPosition})
    {
        // Moves the parameter away from 42 so that a skipped reload shows up as 0.
        processor.valueTreeState.getParameter (kParameter_Feedback)->setValueNotifyingHost (0.0f);
        window.click (position);
        EXPECT_FLOAT_EQ (feedback(), 42.0f);
        EXPECT_EQ (processor.presetManager.currentPresetPath, only.getFullPathName());
        // Pumping inside the loop keeps the messages of the two steps from merging into one, which
        // the count below relies on.
        pumpMessages();
    }

    EXPECT_GE (changeCounter.changes, 2);
    EXPECT_EQ (shownName(), "Only");
}

// No preset is written here, so the default path points to a file that does not exist and its
// folder offers nothing to step to. This must stay silent: no alert, no dialog and no change
// message.
TEST_F (PresetStrip, StepsFromTheMissingDefaultPresetChangeNothing)
{
    processor.valueTreeState.getParameter (kParameter_Feedback)->setValueNotifyingHost (0.25f);
    const auto before = feedback();

    window.click (nextPosition);
    window.click (previousPosition);
    pumpMessages();

    EXPECT_EQ (processor.presetManager.currentPresetPath, kDefaultPresetPath);
    EXPECT_EQ (feedback(), before);
    EXPECT_EQ (changeCounter.changes, 0);
    EXPECT_TRUE (alerts.empty());
    EXPECT_TRUE (dialogs->requests.empty());
    EXPECT_EQ (shownName(), "Default");
}

TEST_F (PresetStrip, CurrentPresetGoneFromItsFolderStepsToTheDefault)
{
    const auto factory = folder ("Factory");
    writePreset (factory.getChildFile ("Default.kp"), 55.0f);
    const auto user = folder ("User");
    writePreset (user.getChildFile ("Other.kp"), 5.0f);
    // Assigned directly because a file that does not exist cannot be loaded. The folder still
    // holds Other.kp, yet stepping goes to the factory default, as 55 rather than 5 shows.
    processor.presetManager.currentPresetPath = user.getChildFile ("Deleted.kp").getFullPathName();

    window.click (nextPosition);

    EXPECT_EQ (processor.presetManager.currentPresetPath, juce::File (kDefaultPresetPath).getFullPathName());
    EXPECT_FLOAT_EQ (feedback(), 55.0f);
}

TEST_F (PresetStrip, ForeignPresetWarnsEveryTimeAndKeepsTheCurrentOne)
{
    const auto user = folder ("User");
    const auto mine = writePreset (user.getChildFile ("Mine.kp"), 15.0f);
    writePreset (user.getChildFile ("Other.kp"), 99.0f, "Another Product");
    processor.presetManager.loadPreset (mine);

    window.click (nextPosition);
    window.click (nextPosition);

    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_EQ (alerts[0].title, rivulen::test::expected::alertTitle);
    EXPECT_TRUE (alerts[1].message.contains ("\"Other\""));
    EXPECT_EQ (processor.presetManager.currentPresetPath, mine.getFullPathName());
    EXPECT_FLOAT_EQ (feedback(), 15.0f);
    pumpMessages();
    EXPECT_EQ (shownName(), "Mine");
}

TEST_F (PresetStrip, EachClickAsksForTheRightDialog)
{
    const auto factoryDefault = juce::File (kDefaultPresetPath);
    const auto presetFolder = juce::File (kProductPresetPath);
    const auto userDefault = presetFolder.getChildFile ("User/Default.kp");

    // The plain click on the name starts at the current file, the alt-click and the load button at
    // the product's preset folder. Saving while the factory default is current proposes
    // User/Default.kp, which steers the user away from the factory folder. A right click acts like
    // a plain one.
    const struct
    {
        juce::Point<float> position;
        juce::ModifierKeys modifiers;
        juce::String title;
        juce::File start;
        int flags;
    } cases[] = {
        {namePosition, {}, "Load Preset", factoryDefault, 5},
        {namePosition, juce::ModifierKeys::altModifier, "Load Preset", presetFolder, 5},
        {loadPosition, {}, "Load Preset", presetFolder, 5},
        {savePosition, {}, "Save Preset", userDefault, 6},
        {namePosition, juce::ModifierKeys::rightButtonModifier, "Load Preset", factoryDefault, 5},
    };

    for (const auto& c : cases)
    {
        // Cleared for each case so that the size check proves one dialog per click and front() is
        // the request of this click.
        dialogs->requests.clear();
        window.click (c.position, c.modifiers);

        ASSERT_EQ (dialogs->requests.size(), 1u) << c.title << " " << c.start.getFullPathName();
        const auto& request = dialogs->requests.front();
        EXPECT_EQ (request.title, c.title);
        EXPECT_EQ (request.startFile.getFullPathName(), c.start.getFullPathName());
        EXPECT_EQ (request.filter, "*.kp");
        EXPECT_EQ (request.flags, c.flags);
    }

    EXPECT_TRUE (started.empty());
}

// The counterpart of saving from the factory default: a preset in another folder is proposed under
// its own path, so accepting the dialog overwrites it.
TEST_F (PresetStrip, SavingOutsideTheFactoryFolderProposesTheCurrentFile)
{
    const auto current = writePreset (folder ("Mine").getChildFile ("Lead.kp"), 1.0f);
    processor.presetManager.loadPreset (current);

    window.click (savePosition);

    ASSERT_EQ (dialogs->requests.size(), 1u);
    EXPECT_EQ (dialogs->requests[0].startFile, current);
}

TEST_F (PresetStrip, CtrlClickOpensTheFolderAsOneArgumentAndNoDialog)
{
    // A folder name that a shell would expand: the file manager must get it verbatim.
    const auto hostile = folder ("User").getChildFile ("a \"$(touch pwned)\" `id` 'q'");
    hostile.createDirectory();
    const auto preset = writePreset (hostile.getChildFile ("Pad.kp"), 3.0f);

    const struct
    {
        juce::String currentPath;
        juce::String expectedFolder;
    } cases[] = {
        {preset.getFullPathName(), hostile.getFullPathName()},
        {hostile.getChildFile ("Missing.kp").getFullPathName(), hostile.getFullPathName()},
        {hostile.getFullPathName(), hostile.getFullPathName()},
        {home.get().getChildFile ("nowhere/at/all.kp").getFullPathName(), {}},
    };

    for (const auto& c : cases)
    {
        started.clear();
        processor.presetManager.currentPresetPath = c.currentPath;
        window.click (namePosition, juce::ModifierKeys::ctrlModifier);

        if (c.expectedFolder.isEmpty())
        {
            EXPECT_TRUE (started.empty());
        }
        else
        {
            // JUCE's programs for revealing a folder, in its order, each given the folder alone.
            ASSERT_EQ (started.size(), 1u);
            const CommandChain expected{
                {"xdg-open", c.expectedFolder},      {"/etc/alternatives/x-www-browser", c.expectedFolder},
                {"firefox", c.expectedFolder},       {"mozilla", c.expectedFolder},
                {"google-chrome", c.expectedFolder}, {"chromium-browser", c.expectedFolder},
                {"opera", c.expectedFolder},         {"konqueror", c.expectedFolder}};
            EXPECT_EQ (started[0], expected);
        }
    }

    EXPECT_TRUE (dialogs->requests.empty());
    EXPECT_TRUE (alerts.empty());
}

TEST_F (PresetStrip, CtrlClickWithoutAFileManagerSaysWhy)
{
    const auto user = folder ("User");
    processor.presetManager.currentPresetPath = writePreset (user.getChildFile ("Pad.kp"), 3.0f).getFullPathName();
    fileManagerStarts = false;

    window.click (namePosition, juce::ModifierKeys::ctrlModifier);

    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Korvalis Rivulen v2");
    EXPECT_EQ (alerts[0].message,
               "Unable to open the preset folder " + user.getFullPathName() +
                   ": no file manager could be started (xdg-open, /etc/alternatives/x-www-browser, "
                   "firefox, mozilla, google-chrome, chromium-browser, opera or konqueror). Open the "
                   "folder yourself, or install xdg-utils.");
    EXPECT_TRUE (dialogs->requests.empty());

    // Nothing to show is still no reason for a warning.
    alerts.clear();
    processor.presetManager.currentPresetPath = home.get().getChildFile ("nowhere/at/all.kp").getFullPathName();
    window.click (namePosition, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (alerts.empty());
}

TEST_F (PresetStrip, CancelledDialogsChangeNothing)
{
    // Both callbacks later receive the chooser the controller holds at that time, since the second
    // press has replaced the first one.
    window.click (loadPosition);
    window.click (savePosition);
    ASSERT_EQ (dialogs->callbacks.size(), 2u);

    // The chooser was never shown, so it has no result: what a cancelled dialog returns.
    for (auto& callback : dialogs->callbacks)
        callback (*controller->getCurrentChooser());

    pumpMessages();
    EXPECT_EQ (processor.presetManager.currentPresetPath, kDefaultPresetPath);
    EXPECT_EQ (changeCounter.changes, 0);
    // This test never calls folder(), so the directory would exist only if a cancelled dialog had
    // created it.
    EXPECT_FALSE (juce::File (kProductPresetPath).exists());
}

TEST_F (PresetStrip, LoadedPresetShowsItsNameOnlyWhenTheChangeMessageArrives)
{
    const auto chosen = writePreset (folder ("User").getChildFile ("My Sound.kp"), 77.0f);

    // Skips the dialog and hands over the file as its callback would. Value and path are checked
    // before pumping to pin down that loading is immediate and only the label waits for the
    // message.
    controller->loadChosenFile (chosen);

    EXPECT_FLOAT_EQ (feedback(), 77.0f);
    EXPECT_EQ (processor.presetManager.currentPresetPath, chosen.getFullPathName());
    EXPECT_EQ (shownName(), "Default");
    pumpMessages();
    EXPECT_EQ (shownName(), "My Sound");
}

TEST_F (PresetStrip, SavingTheFactoryDefaultGoesToTheUserFolderAndSteppingFollows)
{
    const auto user = folder ("User");
    writePreset (user.getChildFile ("Zed.kp"), 9.0f);
    processor.valueTreeState.getParameter (kParameter_Feedback)->setValueNotifyingHost (0.6f);
    const auto saved = feedback();

    window.click (savePosition);
    ASSERT_EQ (dialogs->requests.size(), 1u);
    controller->saveChosenFile (dialogs->requests[0].startFile);

    const auto written = user.getChildFile ("Default.kp");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (processor.presetManager.currentPresetPath, written.getFullPathName());
    pumpMessages();
    EXPECT_EQ (shownName(), "Default");
    EXPECT_EQ (changeCounter.changes, 1);

    const auto xml = juce::parseXML (written);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), rivulen::test::expected::manufacturer);
    EXPECT_EQ (xml->getStringAttribute ("product"), rivulen::test::expected::productName);
    EXPECT_EQ (xml->getStringAttribute ("version"), rivulen::test::expected::version);

    window.click (nextPosition);
    EXPECT_EQ (processor.presetManager.currentPresetPath, user.getChildFile ("Zed.kp").getFullPathName());
    window.click (nextPosition);
    EXPECT_FLOAT_EQ (feedback(), saved);
}

// The extension is appended unless the name already ends in a lower-case .kp. The dot in "Vocal
// v1.2" is part of the name and must not be replaced, and Upper.KP becomes Upper.KP.kp.
TEST_F (PresetStrip, SavingANameWithoutTheExtensionAddsItSoSteppingReachesIt)
{
    const auto user = folder ("User");
    const auto listed = writePreset (user.getChildFile ("Listed.kp"), 4.0f);

    struct Case
    {
        juce::String chosen, written;
    };

    for (const auto& c : {Case{"My Slap", "My Slap.kp"}, Case{"Vocal v1.2", "Vocal v1.2.kp"},
                          Case{"Upper.KP", "Upper.KP.kp"}, Case{"Already.kp", "Already.kp"}})
    {
        SCOPED_TRACE (c.chosen);
        controller->saveChosenFile (user.getChildFile (c.chosen));

        const auto written = user.getChildFile (c.written);
        ASSERT_TRUE (written.existsAsFile());
        // Where the name was extended, no file may be left under the name as typed. Already.kp is
        // excluded because there both names are the same file.
        if (c.chosen != c.written)
        {
            EXPECT_FALSE (user.getChildFile (c.chosen).exists());
        }
        EXPECT_EQ (processor.presetManager.currentPresetPath, written.getFullPathName());
        EXPECT_TRUE (processor.presetManager.getPresetList().contains (written));
    }

    pumpMessages();
    EXPECT_EQ (shownName(), "Already");
    EXPECT_TRUE (alerts.empty());

    // The chevrons reach the saved preset from its neighbour.
    processor.presetManager.loadPreset (listed);
    // The sorted list is Already, Listed, My Slap, Upper.KP, Vocal v1.2. One step back from Listed
    // gives Already, and two steps forward pass Listed and reach My Slap.
    window.click (previousPosition);
    EXPECT_EQ (processor.presetManager.currentPresetPath, user.getChildFile ("Already.kp").getFullPathName());
    window.click (nextPosition);
    window.click (nextPosition);
    EXPECT_EQ (processor.presetManager.currentPresetPath, user.getChildFile ("My Slap.kp").getFullPathName());
    pumpMessages();
    EXPECT_EQ (shownName(), "My Slap");
}

TEST_F (PresetStrip, SavingIntoTheMissingUserFolderCreatesItAndShowsTheSavedName)
{
    // Uses getChildFile rather than folder() because the folder must not exist yet. The dialog may
    // propose a file in it, but the folder is created no later than the save.
    const auto user = juce::File (kProductPresetPath).getChildFile ("User");
    ASSERT_FALSE (user.exists());

    window.click (savePosition);
    ASSERT_EQ (dialogs->requests.size(), 1u);
    EXPECT_EQ (dialogs->requests[0].startFile, user.getChildFile ("Default.kp"));
    controller->saveChosenFile (user.getChildFile ("My Slap"));

    const auto written = user.getChildFile ("My Slap.kp");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (alerts.empty());
    EXPECT_EQ (processor.presetManager.currentPresetPath, written.getFullPathName());
    pumpMessages();
    EXPECT_EQ (shownName(), "My Slap");
    EXPECT_EQ (changeCounter.changes, 1);
}

TEST_F (PresetStrip, FailedSaveWarnsChangesNothingAndKeepsTheOldFile)
{
    const auto user = folder ("User");
    const auto existing = writePreset (user.getChildFile ("Keep.kp"), 12.0f);
    const auto before = existing.loadFileAsString();
    const auto blocker = writePreset (home.get().getChildFile ("not-a-folder"), 1.0f);

    struct Case
    {
        juce::File chosen;
        juce::String shownFolder;
    };

    // Folders other than the product's own User folder are never created.
    const Case cases[] = {{home.get().getChildFile ("missing-folder/New.kp"),
                           home.get().getChildFile ("missing-folder").getFullPathName()},
                          {blocker.getChildFile ("New.kp"), blocker.getFullPathName()},
                          {user.getChildFile ("sub/New"), user.getChildFile ("sub").getFullPathName()},
                          {user, user.getParentDirectory().getFullPathName()},
                          // A folder no one may write in, not even the superuser.
                          {juce::File ("/proc/self/New.kp"), "/proc/self"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        alerts.clear();
        controller->saveChosenFile (c.chosen);

        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].title, rivulen::test::expected::alertTitle);
        EXPECT_TRUE (alerts[0].message.startsWith ("Unable to save preset \"")) << alerts[0].message;
        EXPECT_TRUE (alerts[0].message.contains (c.shownFolder)) << alerts[0].message;
        EXPECT_TRUE (alerts[0].message.endsWith ("The preset was not saved.")) << alerts[0].message;
    }

    pumpMessages();
    EXPECT_FALSE (home.get().getChildFile ("missing-folder").exists());
    EXPECT_FALSE (user.getChildFile ("sub").exists());
    EXPECT_EQ (processor.presetManager.currentPresetPath, kDefaultPresetPath);
    EXPECT_EQ (changeCounter.changes, 0);
    EXPECT_EQ (shownName(), "Default");
    EXPECT_EQ (existing.loadFileAsString(), before);
}

TEST_F (PresetStrip, FullDiskWarnsWhyAndKeepsTheOldPresetWhole)
{
    // A preset that keeps a later version's entry is longer than a page, so
    // a disk with one page left takes only part of it.
    const auto later =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Korvalis product=\"Rivulen v2\" version=\"2.0.4\">\n"
        "  <Parameters>\n    <PARAM id=\"Feedback\" value=\"20\"/>\n    <PARAM id=\"Future\" value=\"" +
        juce::String::repeatedString ("1", 6000) + "\"/>\n  </Parameters>\n</Korvalis>\n";

    for (const juce::int64 pagesLeft : {0, 1})
    {
        SCOPED_TRACE (juce::String (pagesLeft) + " pages left");
        alerts.clear();
        SmallDisk disk (64 << 10);
        RIVULEN_REQUIRE_SMALL_DISK (disk);

        const auto source = folder ("User").getChildFile ("Later.kp");
        ASSERT_TRUE (source.replaceWithText (later));
        processor.presetManager.loadPreset (source);
        const auto current = processor.presetManager.currentPresetPath.get();

        const auto existing = writePreset (disk.file ("Keep.kp"), 12.0f);
        const auto before = existing.loadFileAsString();
        ASSERT_EQ (disk.fillLeaving (pagesLeft * 4096), pagesLeft * 4096);

        controller->saveChosenFile (existing);

        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].message, "Unable to save preset \"Keep\" in " + disk.folder().getFullPathName() +
                                          ": No space left on device. The preset was not saved.");
        EXPECT_EQ (existing.loadFileAsString(), before);
        EXPECT_EQ (disk.folder().getNumberOfChildFiles (juce::File::findFiles), 2) << "the preset and the filler";
        EXPECT_EQ (processor.presetManager.currentPresetPath, current);
    }
}

TEST_F (PresetStrip, NamesAsLongAsTheFolderTakesAreSaved)
{
    // NAME_MAX is 255 bytes: the temporary file beside the preset must fit
    // too, and be cut between characters, not inside one.
    const auto user = folder ("User");
    const juce::String names[] = {juce::String::repeatedString ("p", 247) + ".kp",
                                  juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 126) + ".kp"};

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        ASSERT_GE (name.getNumBytesAsUTF8(), 250u);
        controller->saveChosenFile (user.getChildFile (name));

        EXPECT_TRUE (alerts.empty()) << (alerts.empty() ? juce::String() : alerts[0].message);
        EXPECT_EQ (processor.presetManager.currentPresetPath, user.getChildFile (name).getFullPathName());
        EXPECT_TRUE (user.getChildFile (name).existsAsFile());
        ASSERT_TRUE (user.getChildFile (name).deleteFile());
        EXPECT_EQ (user.getNumberOfChildFiles (juce::File::findFiles), 0) << "nothing else left beside it";
    }
}

// Overrides createChooser alone, so the launch of the base class runs and shows the dialog. The
// last constructor argument turns off the native dialog; JUCE's own one is a modal component and
// can be counted.
TEST_F (PresetStrip, SecondLoadPressReplacesTheFirstDialog)
{
    // JUCE's own dialog, really shown, to see that only one stays open.
    struct ShownDialogs : PresetDialogs
    {
        std::unique_ptr<juce::FileChooser> createChooser (const Request& request) override
        {
            return std::make_unique<juce::FileChooser> (request.title, request.startFile, request.filter, false);
        }
    };

    controller->setDialogs (std::make_unique<ShownDialogs>());
    auto& modal = *juce::ModalComponentManager::getInstance();

    window.click (loadPosition);
    window.click (loadPosition);
    pumpMessages();

    EXPECT_NE (controller->getCurrentChooser(), nullptr);
    EXPECT_EQ (modal.getNumModalComponents(), 1);

    // Destroying the controller must also dismiss the open dialog, whose callback would otherwise
    // outlive it. The pump lets the dismissal finish before counting.
    controller.reset();
    pumpMessages();
    EXPECT_EQ (modal.getNumModalComponents(), 0) << "closing the strip closes its dialog";
}

TEST_F (PresetStrip, JuceDialogSavesTheTypedNameThroughTheCallback)
{
    struct ShownDialogs : PresetDialogs
    {
        std::unique_ptr<juce::FileChooser> createChooser (const Request& request) override
        {
            return std::make_unique<juce::FileChooser> (request.title, request.startFile, request.filter, false);
        }
    };

    // Created in advance so that the browser has an existing directory to open at; its root is the
    // parent of the proposed User/Default.kp.
    const auto user = folder ("User");
    controller->setDialogs (std::make_unique<ShownDialogs>());
    window.click (savePosition);
    pumpMessages();

    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);

    // Declared before it is assigned so that the lambda can capture it by reference and call
    // itself. The search is depth first, tests a child before its descendants and returns null
    // when nothing matches.
    std::function<juce::Component*(juce::Component&, std::function<bool (juce::Component&)>)> find;
    find = [&find] (juce::Component& parent, std::function<bool (juce::Component&)> test) -> juce::Component*
    {
        for (auto* child : parent.getChildren())
        {
            if (test (*child))
                return child;

            if (auto* found = find (*child, test))
                return found;
        }

        return nullptr;
    };

    auto* browser = dynamic_cast<juce::FileBrowserComponent*> (
        find (*dialog, [] (juce::Component& c) { return dynamic_cast<juce::FileBrowserComponent*> (&c) != nullptr; }));
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), user);
    browser->setFileName ("Typed.kp");

    // Found by its text because the dialog builds the button itself; a change of that label would
    // make the search return null.
    auto* saveButton =
        dynamic_cast<juce::Button*> (find (*dialog,
                                           [] (juce::Component& c)
                                           {
                                               auto* button = dynamic_cast<juce::TextButton*> (&c);
                                               return button != nullptr && button->getButtonText() == "Save";
                                           }));
    ASSERT_NE (saveButton, nullptr);
    // triggerClick posts a message instead of clicking at once, so the pump must run before the
    // file can exist.
    saveButton->triggerClick();
    pumpMessages (100);

    EXPECT_TRUE (user.getChildFile ("Typed.kp").existsAsFile());
    EXPECT_EQ (processor.presetManager.currentPresetPath, user.getChildFile ("Typed.kp").getFullPathName());
    EXPECT_EQ (shownName(), "Typed");
}

// The preset manager outlives every editor: the strip that shows its warnings
// takes itself back when it goes, and only itself.
TEST (PresetStripWarnings, GoToTheStripOfTheOpenEditorOnly)
{
    TemporaryHome home;
    KorvalisTemplateAudioProcessor processor;
    TestWindow window{454, 455};
    auto& manager = processor.presetManager;

    auto first = std::make_unique<PresetController> (window, manager, 454);
    EXPECT_EQ (manager.getAlertPresenter(), first.get());
    {
        PresetController second (window, manager, 454);
        EXPECT_EQ (manager.getAlertPresenter(), &second);
        first.reset();
        EXPECT_EQ (manager.getAlertPresenter(), &second);
    }
    EXPECT_EQ (manager.getAlertPresenter(), nullptr);
    manager.showAlert (PresetManager::makeAlertForPreset ("Bass"));
}

TEST (PresetStripWarnings, OpenAWarningBoxWithTheManagersTitle)
{
    TemporaryHome home;
    KorvalisTemplateAudioProcessor processor;
    TestWindow window{454, 455};
    PresetController controller (window, processor.presetManager, 454);

    processor.presetManager.showAlert (PresetManager::makeAlertForPreset ("Bass"));
    pumpMessages();

    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr) << "the warning must reach the user";
    EXPECT_TRUE (box->isShowing());
    EXPECT_EQ (box->getName(), rivulen::test::expected::alertTitle);
    box->exitModalState (0);
    pumpMessages();
}
