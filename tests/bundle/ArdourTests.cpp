// The built bundles in Ardour, a DAW that shares no code with the plug-in's
// framework: Ardour's own scanner indexes the VST 3 and Ardour's session tool
// (ardour7-lua, "None (Dummy)" backend, no window) lists it, renders through
// it and saves and reopens a session with it; the LV2 build's parameters
// appear there as the controls Ardour shows, automates and saves.
#include "common/ExpectedIdentity.h"
#include "common/HostHarness.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable; run() copies the child's environment
// from it.
extern char** environ;

namespace
{
using namespace rivulen::test;

constexpr int sampleRate = 48000;
// The limit for one program run, not for a whole test, which may start several.
constexpr auto ardourTimeout = std::chrono::seconds (90);

struct ProgramRun
{
    // Stays at -1 when the program could not be started or was stopped at the time limit, so a
    // check for 0 fails in both cases.
    int exitCode = -1;
    juce::String output;

    // The lines "KEY<tab>..." of the script's report, split at the tabs.
    std::vector<juce::StringArray> lines (const juce::String& key) const
    {
        std::vector<juce::StringArray> found;

        // The key stays in the result as field 0, so the callers' fields count from 1. Reading a
        // field past the end of a line gives an empty string.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.upToFirstOccurrenceOf ("\t", false, false) == key)
                found.push_back (juce::StringArray::fromTokens (line, "\t", {}));

        return found;
    }
};

// A HOME of the test's own, as a musician's machine has it after installing
// the plug-in: the bundle in ~/.vst3 (a link to the build tree's), scanned by
// Ardour's scanner, and the test's impulse generator among Ardour's scripts.
class ArdourHome
{
public:
    ArdourHome()
    {
        // createTempFile picks a free name without creating anything, so the folder has to be made
        // before what goes into it.
        folder.createDirectory();
        home.getChildFile (".vst3").createDirectory();
        home.getChildFile (".lv2").createDirectory();
        bundleLink().getParentDirectory().createDirectory();
        bundle().createSymbolicLink (bundleLink(), true);
        juce::File (RIVULEN_LV2_BUNDLE).createSymbolicLink (home.getChildFile (".lv2/Rivulen v2.lv2"), true);

        const auto scripts = home.getChildFile (".config/ardour7/scripts");
        scripts.createDirectory();
        juce::File (RIVULEN_ARDOUR_SCRIPTS)
            .getChildFile ("impulse.lua")
            .copyFileTo (scripts.getChildFile ("rivulen_test_impulse.lua"));

        // run() lays these over the inherited environment, so the programs look for settings and
        // plug-ins here and not in the home of whoever runs the tests.
        environment = {
            {"HOME", home.getFullPathName()},
            {"XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName()},
            {"XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName()},
            {"XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName()},
            {"XDG_STATE_HOME", home.getChildFile (".local/state").getFullPathName()},
            {"VST3_PATH", home.getChildFile (".vst3").getFullPathName()},
            {"LV2_PATH", home.getChildFile (".lv2").getFullPathName()},
            // Headless: no X server at all. Without DISPLAY, JUCE inside the
            // plug-in would try ":0.0", which may be someone else's server.
            {"DISPLAY", ":65535"},
            // Ardour's scanner finds its libraries only through this.
            {"LD_LIBRARY_PATH", juce::File (RIVULEN_ARDOUR_VST3_SCANNER).getParentDirectory().getFullPathName()},
            // The name the session script looks for in Ardour's plug-in list.
            {"RIVULEN_EXPECTED_PRODUCT", rivulen::test::expected::productName},
        };
    }

    // False keeps the deletion from following symbolic links: the links to the bundles go, and the
    // build tree they point to stays.
    ~ArdourHome() { folder.deleteRecursively (false); }

    juce::File bundleLink() const
    {
        return home.getChildFile (".vst3").getChildFile (juce::String (rivulen::test::expected::productName) + ".vst3");
    }
    juce::File work (const juce::String& name) const { return folder.getChildFile (name); }

    // What Ardour's plug-in manager runs for a new bundle on "Scan for Plugins".
    ProgramRun scan() const { return run ({RIVULEN_ARDOUR_VST3_SCANNER, "--force", bundleLink().getFullPathName()}); }

    ProgramRun session (const juce::StringArray& arguments, const juce::String& format = "VST3") const
    {
        // The script comes first and the arguments follow, beginning with a mode such as "list" or
        // "save". The format travels as an environment variable and so does not shift them.
        juce::StringArray command{
            RIVULEN_ARDOUR_LUA,
            juce::File (RIVULEN_ARDOUR_SCRIPTS).getChildFile ("ardour-session.lua").getFullPathName()};
        command.addArray (arguments);
        return run (command, {{"RIVULEN_PLUGIN_FORMAT", format}});
    }

private:
    // Runs one program to its end or to the time limit and returns what it printed. The output
    // goes to a log file rather than a pipe, so a program that prints a lot cannot block on a full
    // pipe while this method waits for it to end.
    ProgramRun run (const juce::StringArray& command,
                    const std::vector<std::pair<juce::String, juce::String>>& extra = {}) const
    {
        // A map holds one entry per name, so a later layer replaces an earlier one: inherited
        // variables first, then those of this home, then those of the call.
        std::map<std::string, std::string> variables;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            // Split at the first equals sign, since a value may hold more of them: "A=b=c" becomes
            // A with the value "b=c".
            if (equals != std::string::npos)
                variables[text.substr (0, equals)] = text.substr (equals + 1);
        }

        for (const auto& [name, value] : environment)
            variables[name.toStdString()] = value.toStdString();

        for (const auto& [name, value] : extra)
            variables[name.toStdString()] = value.toStdString();

        std::vector<std::string> envStrings, argStrings;

        for (const auto& [name, value] : variables)
            envStrings.push_back (name + "=" + value);

        for (const auto& argument : command)
            argStrings.push_back (argument.toStdString());

        // These point into the strings above, so both string vectors must be complete first:
        // adding to them later could move the strings and leave the pointers dangling.
        std::vector<char*> envp, argv;

        for (auto& s : envStrings)
            envp.push_back (s.data());

        for (auto& s : argStrings)
            argv.push_back (s.data());

        envp.push_back (nullptr);
        argv.push_back (nullptr);

        const auto log = folder.getNonexistentChildFile ("run", ".log", false);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // With an empty input, a program that reads from it meets the end of the file and does not
        // wait for a terminal.
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in the order they were added: standard output is already the log at this
        // point, so errors land in the same file, in sequence with the rest.
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        // Its own process group, so that a hung run is stopped with all it started.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose number is its own pid; killing
        // the negative pid at the time limit relies on that.
        posix_spawnattr_setpgroup (&attributes, 0);

        ProgramRun result;
        pid_t pid = 0;
        // posix_spawn does not search PATH, so the first element of the command must be a path to
        // the program.
        const auto spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        if (spawned != 0)
        {
            result.output = "cannot start " + command[0];
            return result;
        }

        const auto deadline = std::chrono::steady_clock::now() + ardourTimeout;
        int status = 0;

        // With WNOHANG, waitpid returns 0 at once while the child still runs, which leaves room to
        // check the deadline between polls.
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (-pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                // exitCode is left at -1, and the log written so far shows how far the program
                // got.
                result.output =
                    log.loadFileAsString() + "\n(stopped after " + juce::String (ardourTimeout.count()) + " s)";
                return result;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        // A program ended by a signal gets 128 plus the signal's number, as shells report it:
        // SIGSEGV, number 11, gives 139.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.output = log.loadFileAsString();
        return result;
    }

    juce::File folder{juce::File::createTempFile ("ardour")};
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    juce::File home{folder.getChildFile ("home")};
    std::vector<std::pair<juce::String, juce::String>> environment;
};

// GoogleTest builds a new fixture for each test, so each has its own home and its own scan, and a
// session saved by one test cannot affect the next.
class ArdourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing Ardour shows as
        // a failed test and not as a skipped one.
        ASSERT_TRUE (juce::File (RIVULEN_ARDOUR_LUA).existsAsFile() &&
                     juce::File (RIVULEN_ARDOUR_VST3_SCANNER).existsAsFile())
            << "Ardour is not installed (the test command installs it): " << RIVULEN_ARDOUR_LUA;

        const auto scan = ardour.scan();
        ASSERT_EQ (scan.exitCode, 0) << scan.output;
    }

    // Checks what a good run has in common whatever its mode: exit code 0 and no "error" line in
    // the report. These checks do not end the test, so the caller still gets the report for its
    // own.
    ProgramRun session (const juce::StringArray& arguments, const juce::String& format = "VST3")
    {
        auto run = ardour.session (arguments, format);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.lines ("error").empty()) << run.output;
        return run;
    }

    ArdourHome ardour;
};

struct Parameter
{
    const char* name;
    // Range runs from 5 to 200 ms, so its default of 60 ms is (60 - 5) / 195, about 0.282.
    // Frequency undoes the square: the root of (0.5 - 0.05) / 4.95, about 0.302.
    double defaultValue; // normalised, as the host sees it
};

// Frequency and Input, Send and Return map quadratically: 0.5 Hz, 100 % and 25 %.
const Parameter parameters[] = {
    {"Range", 55.0 / 195.0}, {"Deviation", 0.5}, {"Feedback", 0.5},
    {"Damping", 0.5},        {"Stereo", 0.5},    {"Frequency", std::sqrt (0.45 / 4.95)},
    {"Depth", 0.0},          {"Input", 1.0},     {"Send", 1.0},
    {"Return", 0.5},
};

// The plug-in's parameters in the report: index, name, default, kind, value.
// Ardour adds the wrapper's bypass switch as the one toggled control.
std::vector<juce::StringArray> pluginParameters (const ProgramRun& run)
{
    // Field 0 is the key, so the name is field 2, the default 3, the kind 4 and the value 5. The
    // report's order is kept, because the tests match the result to their tables by position.
    std::vector<juce::StringArray> found;

    for (auto& line : run.lines ("parameter"))
        if (line[4] != "toggled")
            found.push_back (line);

    return found;
}

TEST_F (ArdourTest, ListsTheBundleWithItsNameVendorCategoryAndTenParameters)
{
    const auto run = session ({"list", ardour.work ("session").getFullPathName()});

    const auto plugin = run.lines ("plugin");
    // Asserted before the row is indexed, so that a report without the plug-in ends the test
    // instead of reading past the vector.
    ASSERT_EQ (plugin.size(), 1u) << run.output;
    EXPECT_EQ (plugin[0][1], rivulen::test::expected::productName);
    EXPECT_EQ (plugin[0][2], rivulen::test::expected::manufacturer);
    EXPECT_EQ (plugin[0][3], "Fx|Delay");

    const auto streams = run.lines ("streams");
    ASSERT_EQ (streams.size(), 1u) << run.output;
    EXPECT_EQ (streams[0][1], "1");
    EXPECT_EQ (streams[0][2], "2") << "a mono track gets stereo out of the plug-in";

    const auto listed = pluginParameters (run);
    ASSERT_EQ (listed.size(), std::size (parameters)) << run.output;

    for (size_t i = 0; i < listed.size(); ++i)
    {
        EXPECT_EQ (listed[i][2], parameters[i].name) << "host order";
        EXPECT_NEAR (listed[i][3].getDoubleValue(), parameters[i].defaultValue, 1.0e-6) << parameters[i].name;
        // Field 5 is the current value: a fresh instance must stand at its defaults, not just
        // announce them.
        EXPECT_NEAR (listed[i][5].getDoubleValue(), parameters[i].defaultValue, 1.0e-6) << parameters[i].name;
    }

    // The bypass switch may be there or not, but a second toggled control would be one that the
    // table does not know.
    const auto toggles = run.lines ("parameter").size() - listed.size();
    EXPECT_LE (toggles, 1u) << run.output;
}

// An impulse on a track, through the plug-in with one echo line sounding
// (Feedback, Deviation and Depth at 0): the export holds the dry impulse and
// one echo Range later, and nothing else.
TEST_F (ArdourTest, RendersTheEchoOfAnImpulseWhereRangePutsIt)
{
    // The two ends of Range and two values between them. At 48 kHz they are 240, 1800, 5760 and
    // 9600 samples.
    for (const double rangeMs : {5.0, 37.5, 120.0, 200.0})
    {
        SCOPED_TRACE ("Range " + juce::String (rangeMs) + " ms");
        const auto name = "echo-" + juce::String (juce::roundToInt (rangeMs * 10.0));
        const auto output = ardour.work (name);
        output.createDirectory();

        // The keys are rows of the parameters table and the values are normalised: 37.5 ms becomes
        // (37.5 - 5) / 195, about 0.1667, for row 0. Rows 1, 2 and 6 are Deviation, Feedback and
        // Depth; row 9, Return, is set to its default of 25 %.
        const auto run =
            session ({"render", ardour.work (name + "-session").getFullPathName(), output.getFullPathName(), name,
                      "0=" + juce::String ((rangeMs - 5.0) / 195.0, 9), "1=0", "2=0", "6=0", "9=0.5"});
        const auto rendered = run.lines ("rendered");
        ASSERT_EQ (rendered.size(), 1u) << run.output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (rendered[0][1])));
        ASSERT_NE (reader, nullptr) << rendered[0][1];
        ASSERT_EQ (reader->sampleRate, sampleRate);
        ASSERT_EQ (reader->numChannels, 2u);

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

        // Adds the magnitudes of both channels, so that an echo is found wherever it sits between
        // left and right and opposite signs do not cancel.
        const auto level = [&] (int i)
        { return std::abs (audio.getSample (0, i)) + std::abs (audio.getSample (1, i)); };

        // The first sample whose level exceeds 1. If there is none, -1 remains and does not match
        // the reported position.
        int impulse = -1;
        for (int i = 0; i < audio.getNumSamples() && impulse < 0; ++i)
            if (level (i) > 1.0f)
                impulse = i;

        ASSERT_EQ (impulse, run.lines ("impulse")[0][1].getIntValue()) << "the dry impulse passes at its place";

        // The loudest sample after the impulse, and the earliest among equally loud ones. A level
        // of 0.05 or less does not count, so silence leaves -1.
        int echo = -1;
        for (int i = impulse + 1; i < audio.getNumSamples(); ++i)
            if (level (i) > 0.05f && (echo < 0 || level (i) > level (echo)))
                echo = i;

        // For 37.5 ms this is 37.5 * 48000 / 1000 = 1800 samples after the impulse.
        const auto expected = impulse + rangeMs * sampleRate / 1000.0;
        ASSERT_GE (echo, 0) << "no echo";
        EXPECT_NEAR (echo, expected, 1.0) << "the echo's peak, at sample " << echo;

        // The echo may spread over neighbouring samples, so those within 3 of its place are left
        // out. The dry impulse is allowed just its one sample.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (i != impulse && std::abs (i - expected) > 3.0)
            {
                ASSERT_LT (level (i), 0.01f) << "sound at sample " << i << " beside the impulse and its echo";
            }
    }
}

// Ardour keeps the plug-in's parameters twice in its session: as its own
// control values and inside the plug-in's state block. A session restores
// them as saved, and also from the state block alone.
TEST_F (ArdourTest, ReopenedSessionRestoresTheParameters)
{
    // Normalised, in the order of the parameters table. The check below keeps them away from the
    // defaults, because a session that fell back to its defaults could otherwise pass.
    const double values[] = {0.7, 0.1, 0.2, 0.3, 0.9, 0.8, 0.45, 0.6, 0.35, 0.75};
    static_assert (std::size (values) == std::size (parameters));

    for (size_t i = 0; i < std::size (values); ++i)
        ASSERT_GT (std::abs (values[i] - parameters[i].defaultValue), 0.05) << "not a default";

    const auto saved = ardour.work ("saved");
    juce::StringArray arguments{"save", saved.getFullPathName()};

    // Nine decimals keep the rounding far below the tolerance of 0.000001 used after reopening.
    for (size_t i = 0; i < std::size (values); ++i)
        arguments.add (juce::String ((int) i) + "=" + juce::String (values[i], 9));

    session (arguments);
    const auto sessionFile = saved.getChildFile ("rivulen.ardour");
    ASSERT_TRUE (sessionFile.existsAsFile());

    // The same session without Ardour's copies of the values.
    const auto stateOnly = ardour.work ("state-only");
    // Copied before either folder is reopened, so that both start from the same saved files.
    ASSERT_TRUE (saved.copyDirectoryTo (stateOnly));
    juce::StringArray kept;
    int removed = 0;

    for (const auto& line : juce::StringArray::fromLines (sessionFile.loadFileAsString()))
    {
        const auto trimmed = line.trim();
        // The session is edited line by line, which needs these elements on lines of their own. A
        // Controllable without a parameter attribute is not a copy of a plug-in value and is kept.
        const auto isValueCopy = trimmed.startsWith ("<Port id=") ||
                                 (trimmed.startsWith ("<Controllable ") && trimmed.contains (" parameter=\""));

        if (isValueCopy)
            ++removed;
        else
            kept.add (line);
    }

    // Two copies of ten values make at least 20 lines. With fewer, the filter has missed some, and
    // the state-only case could pass on Ardour's own copies.
    ASSERT_GE (removed, (int) (2 * std::size (values))) << "the session format is not the one this test knows";
    ASSERT_TRUE (stateOnly.getChildFile ("rivulen.ardour").replaceWithText (kept.joinIntoString ("\n")));

    for (const auto& folder : {saved, stateOnly})
    {
        SCOPED_TRACE (folder.getFileName());
        const auto run = session ({"reopen", folder.getFullPathName()});
        const auto restored = pluginParameters (run);
        ASSERT_EQ (restored.size(), std::size (values)) << run.output;

        for (size_t i = 0; i < restored.size(); ++i)
        {
            EXPECT_EQ (restored[i][2], parameters[i].name);
            EXPECT_NEAR (restored[i][5].getDoubleValue(), values[i], 1.0e-6) << parameters[i].name;
        }
    }
}
//==============================================================================
// The LV2 build: its parameters are control ports, 9 to 18 after the
// client's own ports, which Ardour shows, automates and saves as its own
// controls.

struct Lv2Port
{
    const char* name;
    const char* symbol;
    // In the parameter's own units, unlike the normalised values of the parameters table.
    double minimum, maximum, defaultValue;
    const char* unit; // the end of Ardour's value format
};

// In port order: row i is port firstLv2Port + i, so Range is 9, Damping 12 and Return 18.
const Lv2Port lv2Ports[] = {
    {"Range", "range", 5.0, 200.0, 60.0, " ms"},      {"Deviation", "deviation", 0.0, 300.0, 150.0, "%%"},
    {"Feedback", "feedback", 0.0, 100.0, 50.0, "%%"}, {"Damping", "damping", -100.0, 100.0, 0.0, "%%"},
    {"Stereo", "stereo", 0.0, 100.0, 50.0, "%%"},     {"Frequency", "frequency", 0.05, 5.0, 0.5, " Hz"},
    {"Depth", "depth", 0.0, 100.0, 0.0, "%%"},        {"Input", "input", 0.0, 100.0, 100.0, "%%"},
    {"Send", "send", 0.0, 100.0, 100.0, "%%"},        {"Return", "return", 0.0, 100.0, 25.0, "%%"},
};
constexpr int firstLv2Port = 9;

using Values = std::map<juce::String, double>;

// The values of a factory preset file, by parameter name.
Values presetFileValues (const juce::String& name)
{
    Values values;
    // A missing or unreadable preset gives an empty map, which the caller catches by comparing the
    // size with the number of ports.
    const auto xml = juce::XmlDocument::parse (juce::File (RIVULEN_FACTORY_PRESETS).getChildFile (name + ".kp"));

    if (xml != nullptr)
        if (const auto* tree = xml->getChildByName ("Parameters"))
            for (const auto* entry : tree->getChildIterator())
                values[entry->getStringAttribute ("id")] = entry->getDoubleAttribute ("value");

    return values;
}

// The plug-in's state as a saved session holds it: its parameter values, by
// name, and its preset path.
struct SavedState
{
    Values values;
    juce::String presetPath;
};

// Follows the session file to the state folder it names, takes the encoded block out of that
// folder's state.ttl and reads the XML inside. If a step fails, the values stay empty, and the
// callers check for that before they use them.
SavedState savedPluginState (const juce::File& sessionFolder)
{
    SavedState saved;
    const auto session = sessionFolder.getChildFile ("rivulen.ardour").loadFileAsString();
    // Takes the folder name from the first lv2 element. Without one the name is empty, and no
    // folder in the loop matches it.
    const auto stateDir = session.fromFirstOccurrenceOf ("<lv2 ", false, false)
                              .fromFirstOccurrenceOf ("state-dir=\"", false, false)
                              .upToFirstOccurrenceOf ("\"", false, false);

    for (const auto& ttl :
         sessionFolder.getChildFile ("plugins").findChildFiles (juce::File::findFiles, true, "state.ttl"))
    {
        if (ttl.getParentDirectory().getFileName() != stateDir)
            continue;

        const auto text = ttl.loadFileAsString()
                              .fromFirstOccurrenceOf ("StateString> \"", false, false)
                              .upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock block;

        // The XML text begins after 8 bytes and one more byte follows it, so a block of 9 bytes or
        // fewer holds no text, and one of 1000 bytes holds 991.
        if (!block.fromBase64Encoding (text) || block.getSize() <= 9)
            break;

        const auto* bytes = static_cast<const char*> (block.getData());
        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));

        if (xml == nullptr)
            break;

        saved.presetPath = xml->getStringAttribute ("presetPath");

        if (const auto* tree = xml->getChildByName ("Parameters"))
            for (const auto* entry : tree->getChildIterator())
                saved.values[entry->getStringAttribute ("id")] = entry->getDoubleAttribute ("value");
    }

    return saved;
}

// The values of the saved session's control ports, by symbol.
std::map<juce::String, double> savedPortValues (const juce::File& sessionFolder)
{
    // A Port line with the symbol "range" and the value "120" gives range = 120. Port lines that
    // begin with another attribute are passed over.
    std::map<juce::String, double> values;

    for (const auto& line :
         juce::StringArray::fromLines (sessionFolder.getChildFile ("rivulen.ardour").loadFileAsString()))
        if (const auto trimmed = line.trim(); trimmed.startsWith ("<Port symbol=\""))
            values[trimmed.fromFirstOccurrenceOf ("symbol=\"", false, false)
                       .upToFirstOccurrenceOf ("\"", false, false)] =
                trimmed.fromFirstOccurrenceOf ("value=\"", false, false)
                    .upToFirstOccurrenceOf ("\"", false, false)
                    .getDoubleValue();

    return values;
}

// A float parameter's value, as the state and the ports carry it.
void expectValue (double actual, double expected, const juce::String& what)
{
    // The tolerance grows with the value, as the rounding of a float does: 0.002 for 200. It does
    // not fall below 0.00001, so that an expected 0 can be compared too.
    EXPECT_NEAR (actual, expected, 1.0e-5 * std::max (1.0, std::abs (expected))) << what;
}

// The inherited SetUp still scans the VST 3 bundle; the LV2 build is reached through LV2_PATH.
class ArdourLv2Test : public ArdourTest
{
protected:
    ProgramRun session (const juce::StringArray& arguments) { return ArdourTest::session (arguments, "LV2"); }

    // The plug-in's ten controls of the report, checked for their names.
    std::vector<juce::StringArray> controls (const ProgramRun& run)
    {
        const auto found = pluginParameters (run);
        EXPECT_EQ (found.size(), std::size (lv2Ports)) << run.output;

        for (size_t i = 0; i < found.size() && i < std::size (lv2Ports); ++i)
        {
            EXPECT_EQ (found[i][1].getIntValue(), firstLv2Port + (int) i) << "host order";
            EXPECT_EQ (found[i][2], lv2Ports[i].name) << "host order";
        }

        // Returns ten rows or none: callers index lv2Ports with the same number, and an empty
        // result skips their loops after the failure has been recorded above.
        return found.size() == std::size (lv2Ports) ? found : std::vector<juce::StringArray>{};
    }

    // The first value of each new lane of the plug-in's parameters.
    std::vector<double> laneStarts (const ProgramRun& run)
    {
        std::vector<double> starts;

        // Lanes of the ports before firstLv2Port belong to the client's own ports and are left
        // out.
        for (const auto& lane : run.lines ("lane"))
            if (lane[1].getIntValue() >= firstLv2Port)
                starts.push_back (lane[2].getDoubleValue());

        EXPECT_EQ (starts.size(), std::size (lv2Ports)) << run.output;
        return starts.size() == std::size (lv2Ports) ? starts : std::vector<double>{};
    }
};

TEST_F (ArdourLv2Test, ControlsShowNamesUnitsRangesAndTheValuesAtInsertion)
{
    const auto list = session ({"list", ardour.work ("list").getFullPathName()});
    ASSERT_EQ (list.lines ("plugin").size(), 1u) << list.output;
    EXPECT_EQ (list.lines ("plugin")[0][1], rivulen::test::expected::productName);
    EXPECT_EQ (list.lines ("plugin")[0][2], rivulen::test::expected::manufacturer);

    const auto found = controls (list);

    for (size_t i = 0; i < found.size(); ++i)
    {
        const auto& port = lv2Ports[i];
        SCOPED_TRACE (port.name);
        expectValue (found[i][3].getDoubleValue(), port.defaultValue, "default");
        expectValue (found[i][5].getDoubleValue(), port.defaultValue, "the control's value");
        // Fields 6 to 8 carry the minimum, the maximum and the value format, after the fields that
        // pluginParameters describes.
        expectValue (found[i][6].getDoubleValue(), port.minimum, "minimum");
        expectValue (found[i][7].getDoubleValue(), port.maximum, "maximum");
        EXPECT_TRUE (found[i][8].endsWith (port.unit)) << "value format " << found[i][8];
    }

    const auto lanes = laneStarts (session ({"lanes", ardour.work ("lanes").getFullPathName()}));

    for (size_t i = 0; i < lanes.size(); ++i)
        expectValue (lanes[i], lv2Ports[i].defaultValue, juce::String ("new lane of ") + lv2Ports[i].name);
}

// A preset of the bundle, chosen in Ardour: the plug-in takes the preset's
// state, Ardour's controls and new lanes its values, and the saved session
// holds them in both places.
TEST_F (ArdourLv2Test, PresetChosenInArdourShowsInTheControlsTheLanesAndTheSavedSession)
{
    for (const juce::String name : {"Wide Chorus Echo", "Slapback"})
    {
        SCOPED_TRACE (name);
        const auto expected = presetFileValues (name);
        // Guards the lookups with at() below, which would throw for a missing name.
        ASSERT_EQ (expected.size(), std::size (lv2Ports));

        const auto folder = ardour.work (name.removeCharacters (" "));
        const auto run = session ({"preset", folder.getFullPathName(), name});
        const auto found = controls (run);
        const auto lanes = laneStarts (run);
        const auto ports = savedPortValues (folder);
        const auto state = savedPluginState (folder);
        // Both helpers return nothing on a mismatch, while the loop below indexes the two results
        // up to ten.
        ASSERT_FALSE (found.empty() || lanes.empty());

        for (size_t i = 0; i < std::size (lv2Ports); ++i)
        {
            const auto& port = lv2Ports[i];
            const auto value = expected.at (port.name);
            expectValue (found[i][5].getDoubleValue(), value, juce::String ("control of ") + port.name);
            expectValue (lanes[i], value, juce::String ("new lane of ") + port.name);
            // Saved ports are looked up by symbol, the plug-in's state by name. Counting first
            // turns a missing entry into a test failure instead of an exception.
            ASSERT_EQ (ports.count (port.symbol), 1u) << port.symbol;
            expectValue (ports.at (port.symbol), value, juce::String ("saved port ") + port.symbol);
            ASSERT_EQ (state.values.count (port.name), 1u) << port.name;
            expectValue (state.values.at (port.name), value, juce::String ("saved state of ") + port.name);
        }

        // The path is stored with a tilde for the home folder, so it does not name this test's
        // temporary home.
        EXPECT_EQ (state.presetPath, "~/.local/share/Korvalis/Rivulen v2/Presets/Factory/" + name + ".kp");
    }
}

// A session saved with the LV2 build's ports reopens with its values. One
// saved before the parameters were ports keeps them in the plug-in's state
// alone, and the ports then rest at their defaults: those must not undo the
// state, while a control moved in Ardour still reaches the plug-in.
TEST_F (ArdourLv2Test, SessionReopensWithItsValuesAlsoFromBeforeThePorts)
{
    // In the ports' own units and order. None equals its default, so ports at rest cannot be
    // mistaken for the saved values.
    const double values[] = {120.0, 30.0, 20.0, 30.0, 90.0, 2.0, 45.0, 60.0, 35.0, 75.0};
    static_assert (std::size (values) == std::size (lv2Ports));

    const auto saved = ardour.work ("saved");
    juce::StringArray arguments{"save", saved.getFullPathName()};

    for (size_t i = 0; i < std::size (values); ++i)
        arguments.add (juce::String (firstLv2Port + (int) i) + "=" + juce::String (values[i]));

    session (arguments);
    const auto sessionText = saved.getChildFile ("rivulen.ardour").loadFileAsString();
    // Checks the literal form of a saved port, because the edits in variant() search the lines for
    // this spelling.
    ASSERT_TRUE (sessionText.contains ("<Port symbol=\"range\" value=\"120\"/>")) << "the ports are saved";

    // Makes a copy of the saved session in which the port lines are either gone or, with
    // keepDefaults, set back to their defaults. The plug-in's state in the copy is left as saved.
    const auto variant = [&] (const juce::String& name, bool keepDefaults)
    {
        const auto folder = ardour.work (name);
        EXPECT_TRUE (saved.copyDirectoryTo (folder));
        juce::StringArray kept;

        for (const auto& line : juce::StringArray::fromLines (sessionText))
        {
            const auto trimmed = line.trim();
            // The row found also supplies the default: for range, the 120 in the line becomes 60.
            const auto port = std::find_if (
                std::begin (lv2Ports), std::end (lv2Ports),
                [&] (const Lv2Port& p) { return trimmed.contains ("symbol=\"" + juce::String (p.symbol) + "\""); });

            if (port == std::end (lv2Ports))
                kept.add (line);
            else if (keepDefaults)
                kept.add (line.replace ("value=\"" +
                                            trimmed.fromFirstOccurrenceOf ("value=\"", false, false)
                                                .upToFirstOccurrenceOf ("\"", false, false) +
                                            "\"",
                                        "value=\"" + juce::String (port->defaultValue) + "\""));
        }

        // Written from sessionText, which was read right after saving, so the reopening of the
        // saved folder in between has no effect on it.
        EXPECT_TRUE (folder.getChildFile ("rivulen.ardour").replaceWithText (kept.joinIntoString ("\n")));
        return folder;
    };

    {
        SCOPED_TRACE ("saved with the ports");
        const auto found = controls (session ({"reopen", saved.getFullPathName()}));

        for (size_t i = 0; i < found.size(); ++i)
            expectValue (found[i][5].getDoubleValue(), values[i], lv2Ports[i].name);
    }

    // Neither the saved 30 nor the default 0, so the result tells whether the state, the resting
    // port or the move had the last word.
    constexpr double movedDamping = -40.0;

    for (const auto& folder : {variant ("without-ports", false), variant ("ports-at-defaults", true)})
    {
        SCOPED_TRACE (folder.getFileName());
        // Row 3 is Damping, so this moves port 12 once the session is open.
        session (
            {"reopen", folder.getFullPathName(), juce::String (firstLv2Port + 3) + "=" + juce::String (movedDamping)});
        // Reads the plug-in's state and not Ardour's controls, because the question is which
        // values reached the plug-in.
        const auto state = savedPluginState (folder);
        ASSERT_EQ (state.values.size(), std::size (lv2Ports)) << "no state in the saved session";

        // Nine values must be the saved ones although their ports were absent or at their
        // defaults, and Damping must be the moved one.
        for (size_t i = 0; i < std::size (lv2Ports); ++i)
            expectValue (state.values.at (lv2Ports[i].name), i == 3 ? movedDamping : values[i], lv2Ports[i].name);
    }
}
} // namespace
