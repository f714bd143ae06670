// The built bundle in Ardour, a DAW that shares no code with the plug-in's
// framework: Ardour's own scanner indexes it and Ardour's session tool
// (ardour7-lua, "None (Dummy)" backend, no window) lists it, renders through
// it and saves and reopens a session with it.
#include "common/ExpectedIdentity.h"
#include "common/HostHarness.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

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

extern char** environ;

namespace
{
using namespace rivulen::test;

constexpr int sampleRate = 48000;
constexpr auto ardourTimeout = std::chrono::seconds (90);

struct ProgramRun
{
    int exitCode = -1;
    juce::String output;

    // The lines "KEY<tab>..." of the script's report, split at the tabs.
    std::vector<juce::StringArray> lines (const juce::String& key) const
    {
        std::vector<juce::StringArray> found;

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
        folder.createDirectory();
        home.getChildFile (".vst3").createDirectory();
        home.getChildFile (".lv2").createDirectory();
        bundleLink().getParentDirectory().createDirectory();
        bundle().createSymbolicLink (bundleLink(), true);

        const auto scripts = home.getChildFile (".config/ardour7/scripts");
        scripts.createDirectory();
        juce::File (RIVULEN_ARDOUR_SCRIPTS)
            .getChildFile ("impulse.lua")
            .copyFileTo (scripts.getChildFile ("rivulen_test_impulse.lua"));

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

    ~ArdourHome() { folder.deleteRecursively (false); }

    juce::File bundleLink() const
    {
        return home.getChildFile (".vst3").getChildFile (juce::String (rivulen::test::expected::productName) + ".vst3");
    }
    juce::File work (const juce::String& name) const { return folder.getChildFile (name); }

    // What Ardour's plug-in manager runs for a new bundle on "Scan for Plugins".
    ProgramRun scan() const { return run ({RIVULEN_ARDOUR_VST3_SCANNER, "--force", bundleLink().getFullPathName()}); }

    ProgramRun session (const juce::StringArray& arguments) const
    {
        juce::StringArray command{
            RIVULEN_ARDOUR_LUA,
            juce::File (RIVULEN_ARDOUR_SCRIPTS).getChildFile ("ardour-session.lua").getFullPathName()};
        command.addArray (arguments);
        return run (command);
    }

private:
    ProgramRun run (const juce::StringArray& command) const
    {
        std::map<std::string, std::string> variables;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            if (equals != std::string::npos)
                variables[text.substr (0, equals)] = text.substr (equals + 1);
        }

        for (const auto& [name, value] : environment)
            variables[name.toStdString()] = value.toStdString();

        std::vector<std::string> envStrings, argStrings;

        for (const auto& [name, value] : variables)
            envStrings.push_back (name + "=" + value);

        for (const auto& argument : command)
            argStrings.push_back (argument.toStdString());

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
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        // Its own process group, so that a hung run is stopped with all it started.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);

        ProgramRun result;
        pid_t pid = 0;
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

        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (-pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                result.output =
                    log.loadFileAsString() + "\n(stopped after " + juce::String (ardourTimeout.count()) + " s)";
                return result;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.output = log.loadFileAsString();
        return result;
    }

    juce::File folder{juce::File::createTempFile ("ardour")};
    juce::File home{folder.getChildFile ("home")};
    std::vector<std::pair<juce::String, juce::String>> environment;
};

class ArdourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::File (RIVULEN_ARDOUR_LUA).existsAsFile() &&
                     juce::File (RIVULEN_ARDOUR_VST3_SCANNER).existsAsFile())
            << "Ardour is not installed (the test command installs it): " << RIVULEN_ARDOUR_LUA;

        const auto scan = ardour.scan();
        ASSERT_EQ (scan.exitCode, 0) << scan.output;
    }

    ProgramRun session (const juce::StringArray& arguments)
    {
        auto run = ardour.session (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.lines ("error").empty()) << run.output;
        return run;
    }

    ArdourHome ardour;
};

struct Parameter
{
    const char* name;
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
        EXPECT_NEAR (listed[i][5].getDoubleValue(), parameters[i].defaultValue, 1.0e-6) << parameters[i].name;
    }

    const auto toggles = run.lines ("parameter").size() - listed.size();
    EXPECT_LE (toggles, 1u) << run.output;
}

// An impulse on a track, through the plug-in with one echo line sounding
// (Feedback, Deviation and Depth at 0): the export holds the dry impulse and
// one echo Range later, and nothing else.
TEST_F (ArdourTest, RendersTheEchoOfAnImpulseWhereRangePutsIt)
{
    for (const double rangeMs : {5.0, 37.5, 120.0, 200.0})
    {
        SCOPED_TRACE ("Range " + juce::String (rangeMs) + " ms");
        const auto name = "echo-" + juce::String (juce::roundToInt (rangeMs * 10.0));
        const auto output = ardour.work (name);
        output.createDirectory();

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

        const auto level = [&] (int i)
        { return std::abs (audio.getSample (0, i)) + std::abs (audio.getSample (1, i)); };

        int impulse = -1;
        for (int i = 0; i < audio.getNumSamples() && impulse < 0; ++i)
            if (level (i) > 1.0f)
                impulse = i;

        ASSERT_EQ (impulse, run.lines ("impulse")[0][1].getIntValue()) << "the dry impulse passes at its place";

        int echo = -1;
        for (int i = impulse + 1; i < audio.getNumSamples(); ++i)
            if (level (i) > 0.05f && (echo < 0 || level (i) > level (echo)))
                echo = i;

        const auto expected = impulse + rangeMs * sampleRate / 1000.0;
        ASSERT_GE (echo, 0) << "no echo";
        EXPECT_NEAR (echo, expected, 1.0) << "the echo's peak, at sample " << echo;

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
    const double values[] = {0.7, 0.1, 0.2, 0.3, 0.9, 0.8, 0.45, 0.6, 0.35, 0.75};
    static_assert (std::size (values) == std::size (parameters));

    for (size_t i = 0; i < std::size (values); ++i)
        ASSERT_GT (std::abs (values[i] - parameters[i].defaultValue), 0.05) << "not a default";

    const auto saved = ardour.work ("saved");
    juce::StringArray arguments{"save", saved.getFullPathName()};

    for (size_t i = 0; i < std::size (values); ++i)
        arguments.add (juce::String ((int) i) + "=" + juce::String (values[i], 9));

    session (arguments);
    const auto sessionFile = saved.getChildFile ("rivulen.ardour");
    ASSERT_TRUE (sessionFile.existsAsFile());

    // The same session without Ardour's copies of the values.
    const auto stateOnly = ardour.work ("state-only");
    ASSERT_TRUE (saved.copyDirectoryTo (stateOnly));
    juce::StringArray kept;
    int removed = 0;

    for (const auto& line : juce::StringArray::fromLines (sessionFile.loadFileAsString()))
    {
        const auto trimmed = line.trim();
        const auto isValueCopy = trimmed.startsWith ("<Port id=") ||
                                 (trimmed.startsWith ("<Controllable ") && trimmed.contains (" parameter=\""));

        if (isValueCopy)
            ++removed;
        else
            kept.add (line);
    }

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
} // namespace
