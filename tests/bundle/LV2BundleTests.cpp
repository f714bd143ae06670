// The LV2 bundle as LV2 hosts see it: filed as a delay; rendered by lv2file,
// a command-line host that does not promise bounded block lengths and sets
// control ports only; its factory presets chosen by name in jalv; and its
// parameter ports driven by a host of our own that restores a state before
// it runs, as jalv and Qtractor do.

#include "Lv2TestHost.h"
#include "common/ExpectedIdentity.h"
#include "common/HostHarness.h"
#include "common/TemporaryHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const juce::File bundle (RIVULEN_LV2_BUNDLE);
const juce::String pluginUri = rivulen::test::expected::lv2Uri;

// Runs a program found on PATH; returns its exit code and fills its output.
int run (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return -1;
    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return (int) process.getExitCode();
}

bool isInstalled (const juce::String& program)
{
    juce::String output;
    return run ({"sh", "-c", "command -v " + program}, output) == 0 && output.trim().isNotEmpty();
}

constexpr int rate = 48000, impulseAt = 48000, length = 96000;

// Points LV2_PATH at the given folders for the lifetime of the object.
struct ScopedLv2Path
{
    explicit ScopedLv2Path (const juce::String& path) { ::setenv ("LV2_PATH", path.toRawUTF8(), 1); }
    ~ScopedLv2Path() { ::unsetenv ("LV2_PATH"); }
};

TEST (LV2Bundle, DeclaresADelayThatNeedsNoBoundedBlocks)
{
    const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty());
    EXPECT_TRUE (ttl.contains ("\ta lv2:Plugin , lv2:DelayPlugin ;\n"));

    const auto required =
        ttl.fromFirstOccurrenceOf ("lv2:requiredFeature", false, false).upToFirstOccurrenceOf (";", false, false);
    EXPECT_TRUE (required.contains ("urid:map"));
    EXPECT_TRUE (required.contains ("opts:options"));
    EXPECT_FALSE (required.contains ("boundedBlockLength"));

    // How lilv, which most Linux hosts use, classifies it (with the LV2 core
    // specification for the class names).
    if (!isInstalled ("lv2info"))
        GTEST_SKIP() << "lv2info (lilv-utils) not installed";

    rivulen::test::TemporaryHome home;
    ScopedLv2Path path (bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2");
    juce::String info;
    ASSERT_EQ (run ({"lv2info", pluginUri}, info), 0) << info;
    EXPECT_TRUE (info.contains ("Class:             Delay Plugin")) << info;
}

// The echoes of an impulse through lv2file, with the given control ports set.
juce::AudioBuffer<float> renderImpulseWithLv2File (const juce::StringArray& ports, juce::String& log)
{
    rivulen::test::TemporaryHome home;
    ScopedLv2Path path (bundle.getParentDirectory().getFullPathName());
    const auto input = home.file ("in.wav"), output = home.file ("out.wav");

    // A second of silence lets the plug-in's parameter smoothing settle
    // before the impulse.
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, impulseAt, 0.5f);
    impulse.setSample (1, impulseAt, 0.5f);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input), rate, 2, 32, {}, 0));

        if (writer == nullptr || !writer->writeFromAudioSampleBuffer (impulse, 0, length))
            return {};
    }

    juce::StringArray command{"lv2file", "-i", input.getFullPathName(), "-o", output.getFullPathName()};

    for (const auto& port : ports)
        command.addArray ({"-p", port});

    command.add (pluginUri);

    if (run (command, log) != 0 || log.contains ("Failed"))
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));

    if (reader == nullptr || reader->lengthInSamples != length || reader->numChannels != 2)
        return {};

    juce::AudioBuffer<float> rendered (2, length);
    reader->read (&rendered, 0, length, 0, true, true);
    return rendered;
}

TEST (LV2Bundle, LV2FileRendersTheEchoesAndSetsTheParametersPorts)
{
    if (!isInstalled ("lv2file"))
        GTEST_SKIP() << "lv2file not installed (the test command installs it)";

    struct Case
    {
        juce::StringArray ports;
        double firstEchoMs; // the earliest echo
        bool single;        // no echo after it
    };

    // The defaults: echoes from the 60 ms Range on. With Deviation and
    // Feedback at 0, one echo exactly Range after the sound. A value that is
    // not a number changes nothing; one beyond the range is held at its end.
    const Case cases[] = {
        {{}, 59.0, false},
        {{"range:20", "deviation:0", "feedback:0"}, 20.0, true},
        {{"range:nan", "deviation:0", "feedback:0"}, 60.0, true},
        {{"range:1000", "deviation:0", "feedback:0"}, 200.0, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ports.joinIntoString (" "));
        juce::String log;
        const auto rendered = renderImpulseWithLv2File (c.ports, log);
        ASSERT_EQ (rendered.getNumSamples(), length) << log;

        const auto peak = [&] (int from, int to)
        { return std::max (rendered.getMagnitude (0, from, to - from), rendered.getMagnitude (1, from, to - from)); };
        const auto echoAt = impulseAt + (int) std::lround (c.firstEchoMs * rate / 1000.0);

        EXPECT_LT (peak (0, impulseAt), 1.0e-6f);
        EXPECT_NEAR (rendered.getSample (0, impulseAt), 0.5f, 1.0e-3f);
        EXPECT_LT (peak (impulseAt + 1, echoAt - 2), 1.0e-6f) << "sound before the first echo";
        EXPECT_GT (peak (echoAt - 2, echoAt + (c.single ? 3 : rate / 2)), 0.01f) << "no echo where Range puts it";

        if (c.single)
        {
            EXPECT_LT (peak (echoAt + 3, length), 1.0e-6f) << "more than one echo";
        }
    }
}

// The factory presets, offered by jalv by their names and chosen there one
// after another: each sets the ports to the values of its .kp file.
TEST (LV2Bundle, JalvOffersEveryFactoryPresetByNameAndChoosingOneSetsItsValues)
{
    if (!isInstalled ("jalv") || !isInstalled ("jackd"))
        GTEST_SKIP() << "jalv or jackd not installed (the test command installs them)";

    rivulen::test::TemporaryHome home;
    ScopedLv2Path path (bundle.getParentDirectory().getFullPathName());

    // JACK's dummy driver under a name of this test's own, patient with a
    // busy machine; no client ever starts a server of its own. It is stopped
    // with SIGTERM, so that it leaves nothing behind in JACK's shared memory.
    const auto server = "rivulen-test-" + juce::String (::getpid()) + "-" + juce::String (juce::Random().nextInt());
    std::vector<std::string> jackArguments{"jackd", "--no-realtime", "-t", "10000", "-n", server.toStdString(),
                                           "-d",    "dummy",         "-r", "48000", "-p", "256"};
    std::vector<char*> jackArgv;
    for (auto& argument : jackArguments)
        jackArgv.push_back (argument.data());
    jackArgv.push_back (nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t jack = 0;
    const auto spawned = ::posix_spawnp (&jack, "jackd", &quiet, nullptr, jackArgv.data(), environ);
    posix_spawn_file_actions_destroy (&quiet);
    ASSERT_EQ (spawned, 0);
    ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    struct StopJack
    {
        pid_t jack;
        ~StopJack()
        {
            ::unsetenv ("JACK_DEFAULT_SERVER");
            ::unsetenv ("JACK_NO_START_SERVER");
            ::kill (jack, SIGTERM);
            int status = 0;
            ::waitpid (jack, &status, 0);
        }
    } stopJack{jack};

    // The server is up once a client can list its ports.
    juce::String listed;
    for (int attempt = 0; attempt < 200 && run ({"jack_lsp"}, listed) != 0; ++attempt)
        juce::Thread::sleep (100);
    ASSERT_TRUE (listed.contains ("system:")) << listed;

    // jalv's console reads one command a line; a preset is applied while the
    // audio is paused, so each command waits for the one before. The first
    // must be there at once: jalv ends when its first read finds nothing.
    // Each run is a client of a name of its own: the last one may still be
    // leaving the server (jalv crashes on its way out). A run the server
    // turns away is tried again.
    int runs = 0;
    const auto jalv = [&] (const juce::StringArray& commands)
    {
        juce::String output;

        for (int attempt = 0; attempt < 5; ++attempt)
        {
            juce::String script = "( echo help";

            for (const auto& command : commands)
                script << "; echo '" << command << "'; sleep 0.5";

            script << " ) | jalv -n rivulen-test-" << ++runs << " " << pluginUri;
            run ({"sh", "-c", script}, output);

            if (!output.contains ("Failed to connect to audio system"))
                break;

            juce::Thread::sleep (500);
        }

        return output;
    };

    const auto presetFolder = juce::File (RIVULEN_FACTORY_PRESETS);
    std::map<juce::String, juce::String> offered; // name to URI

    // Lines may follow jalv's prompts ("> ").
    const auto withoutPrompts = [] (const juce::String& line)
    { return line.fromLastOccurrenceOf ("> ", false, false).trim(); };

    for (const auto& line : juce::StringArray::fromLines (jalv ({"presets"})))
    {
        const auto text = withoutPrompts (line);

        if (text.startsWith (pluginUri) && text.endsWithChar (')'))
            offered[text.fromFirstOccurrenceOf (" (", false, false).dropLastCharacters (1)] =
                text.upToFirstOccurrenceOf (" (", false, false);
    }

    juce::StringArray names;
    for (const auto& file : presetFolder.findChildFiles (juce::File::findFiles, false, "*.kp"))
        names.add (file.getFileNameWithoutExtension());
    names.sort (false);

    juce::StringArray offeredNames;
    for (const auto& [name, uri] : offered)
        offeredNames.add (name);
    offeredNames.sort (false);

    ASSERT_EQ (offeredNames, names) << "every factory preset, by its name, and nothing else";

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);

        // The ports as the last "controls" printed them.
        std::map<juce::String, double> shown;

        const auto output = jalv ({"preset " + offered[name], "controls"});

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            const auto text = withoutPrompts (line);

            if (text.contains (" = "))
                shown[text.upToFirstOccurrenceOf (" = ", false, false)] =
                    text.fromFirstOccurrenceOf (" = ", false, false).getDoubleValue();
        }

        const auto xml = juce::XmlDocument::parse (presetFolder.getChildFile (name + ".kp"));
        ASSERT_NE (xml, nullptr);
        const auto* tree = xml->getChildByName ("Parameters");
        ASSERT_NE (tree, nullptr);

        for (const auto* entry : tree->getChildIterator())
        {
            const auto symbol = entry->getStringAttribute ("id").toLowerCase();
            ASSERT_EQ (shown.count (symbol), 1u) << symbol << "\n" << output;
            EXPECT_NEAR (shown.at (symbol), entry->getDoubleAttribute ("value"), 1.0e-5) << symbol;
        }
    }
}

// The parameter values inside a state the plug-in saved, by name.
std::map<juce::String, double> parameterValues (const std::map<uint32_t, std::string>& saved)
{
    std::map<juce::String, double> values;

    for (const auto& [key, text] : saved)
    {
        juce::MemoryBlock block;

        if (!block.fromBase64Encoding (juce::String::fromUTF8 (text.c_str())) || block.getSize() <= 9)
            continue;

        const auto* bytes = static_cast<const char*> (block.getData());
        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));

        if (xml != nullptr)
            if (const auto* tree = xml->getChildByName ("Parameters"))
                for (const auto* entry : tree->getChildIterator())
                    values[entry->getStringAttribute ("id")] = entry->getDoubleAttribute ("value");
    }

    return values;
}

// A host that restores a state before the first block (jalv, Qtractor) and
// leaves the ports at their defaults, as for a state saved before the
// parameters were ports: the state keeps its values. The ports still take
// what the host changes after that, and ignore what is not a number.
TEST (LV2Bundle, ARestoredStateOutlastsPortsAtTheirDefaults)
{
    using rivulen::test::Lv2TestHost;
    rivulen::test::TemporaryHome home;
    constexpr auto range = Lv2TestHost::firstParameter, deviation = range + 1, feedback = range + 2,
                   damping = range + 3;

    Lv2TestHost first (bundle.getFullPathName().toStdString(), pluginUri.toRawUTF8());
    ASSERT_TRUE (first.ok());
    first.control (range) = 120.0f;
    first.control (damping) = -30.0f;
    first.run();
    const auto saved = first.save();
    auto values = parameterValues (saved);
    ASSERT_EQ (values.size(), 10u);
    EXPECT_NEAR (values["Range"], 120.0, 1.0e-4);
    EXPECT_NEAR (values["Damping"], -30.0, 1.0e-4);

    Lv2TestHost second (bundle.getFullPathName().toStdString(), pluginUri.toRawUTF8());
    ASSERT_TRUE (second.ok());
    second.restore (saved);
    second.run();
    values = parameterValues (second.save());
    EXPECT_NEAR (values["Range"], 120.0, 1.0e-4) << "the port's default undid the restored state";
    EXPECT_NEAR (values["Damping"], -30.0, 1.0e-4) << "the port's default undid the restored state";

    second.control (range) = 30.0f;
    second.control (feedback) = 1000.0f;
    second.run();
    second.control (range) = std::numeric_limits<float>::quiet_NaN();
    second.control (deviation) = std::numeric_limits<float>::infinity();
    second.run();
    values = parameterValues (second.save());
    EXPECT_NEAR (values["Range"], 30.0, 1.0e-4);
    EXPECT_NEAR (values["Feedback"], 100.0, 1.0e-4);
    EXPECT_NEAR (values["Deviation"], 150.0, 1.0e-4);
    EXPECT_TRUE (second.outputIsFinite());
}
// The plug-in's UI, opened by our host in a window of its own, writes what
// changes inside the plug-in to the host's ports, and nothing else: a state
// restored while it is open does, the values the host itself gave do not.
TEST (LV2Bundle, TheUiWritesTheParametersTheHostDidNotGive)
{
    using rivulen::test::Lv2TestHost;
    rivulen::test::TemporaryHome home;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "needs an X display";

    // The atoms the framework only looks up, which a window manager would
    // have made (tests/editor/BareXServer.h); this connection keeps them.
    for (const auto* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        XInternAtom (display, name, False);

    constexpr auto range = Lv2TestHost::firstParameter, damping = range + 3;
    Lv2TestHost other (bundle.getFullPathName().toStdString(), pluginUri.toRawUTF8());
    ASSERT_TRUE (other.ok());
    other.control (range) = 120.0f;
    other.control (damping) = -30.0f;
    other.run();
    const auto saved = other.save();

    Lv2TestHost host (bundle.getFullPathName().toStdString(), pluginUri.toRawUTF8());
    ASSERT_TRUE (host.ok());
    host.run();

    auto* library = ::dlopen (bundle.getChildFile ("libRivulen v2.so").getFullPathName().toRawUTF8(), RTLD_NOW);
    ASSERT_NE (library, nullptr);
    const auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (::dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (uiEntry, nullptr);
    const auto* ui = uiEntry (0);
    ASSERT_NE (ui, nullptr);

    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 600, 0, 0, 0);
    XMapWindow (display, parent);
    XFlush (display);

    std::vector<std::pair<uint32_t, float>> written;
    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, host.handle()};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*> (parent)};
    const LV2_Feature mapFeature{LV2_URID__map, const_cast<LV2_URID_Map*> (host.urids())};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature* features[] = {&instanceAccess, &parentFeature, &mapFeature, &idleFeature, nullptr};
    LV2UI_Widget widget = nullptr;

    auto* handle = ui->instantiate (
        ui, pluginUri.toRawUTF8(), bundle.getFullPathName().toRawUTF8(),
        [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            if (protocol == 0 && size == sizeof (float))
                static_cast<std::vector<std::pair<uint32_t, float>>*> (controller)
                    ->emplace_back (port, *static_cast<const float*> (buffer));
        },
        &written, &widget, features);
    ASSERT_NE (handle, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    const auto pump = [&]
    {
        for (int i = 0; i < 30; ++i)
        {
            idle->idle (handle);
            juce::Thread::sleep (10);
        }
    };

    pump();
    EXPECT_TRUE (written.empty()) << "the UI wrote values the host holds";

    host.restore (saved);
    pump();
    std::map<uint32_t, float> ports (written.begin(), written.end());
    EXPECT_EQ (ports.size(), 2u);
    EXPECT_NEAR (ports[range], 120.0f, 1.0e-4f);
    EXPECT_NEAR (ports[damping], -30.0f, 1.0e-4f);

    // The host takes what the UI wrote; then it automates Range.
    host.control (range) = ports[range];
    host.control (damping) = ports[damping];
    host.run();
    written.clear();
    host.control (range) = 50.0f;
    host.run();
    pump();
    EXPECT_TRUE (written.empty()) << "the UI wrote back a value the host gave";

    ui->cleanup (handle);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
} // namespace
