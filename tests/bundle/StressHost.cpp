// Drives the bundle from every side at once, as a busy host does: an audio
// thread processing back to back, an automation thread moving all ten
// parameters every half millisecond, an autosave thread saving state, and the
// host's UI thread restoring and saving state (also between createView and
// attached, while the framework still serves its messages on a thread of its
// own), stepping through presets in the editor and opening and closing it. Built with ThreadSanitizer by
// the test command; it exits with 0 when the run itself went through.
//   rivulen-stress-host [seconds]

#include "Vst3Host.h"
#include "common/HermeticEnvironment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace rivulen;
using clock_type = std::chrono::steady_clock;

namespace
{
const char* parameterNames[] = {"Range",     "Deviation", "Feedback", "Damping", "Stereo",
                                "Frequency", "Depth",     "Input",    "Send",    "Return"};

std::string parameters (int variant)
{
    std::string text = "<Parameters>";
    for (int i = 0; i < test::numParameters; ++i)
        text += std::string ("<PARAM id=\"") + parameterNames[i] + "\" value=\"" +
                std::to_string (i == 0 ? 20 + 30 * variant : 10 + 7 * variant) + "\"/>";
    return text + "</Parameters>";
}

std::vector<char> stateBlock (const std::string& presetPath, int variant)
{
    // Long paths keep the text on the heap, where a torn copy shows.
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Korvalis presetPath=\"" + presetPath + "\">" +
                     (variant >= 0 ? parameters (variant) : std::string()) + "</Korvalis>";
    std::vector<char> block{'V', 'C', '2', '!'};
    const auto length = (uint32_t) xml.size();
    for (int i = 0; i < 4; ++i)
        block.push_back ((char) ((length >> (8 * i)) & 0xff));
    block.insert (block.end(), xml.begin(), xml.end());
    block.push_back (0);
    return block;
}

void writePreset (const std::string& path, int variant)
{
    std::ofstream (path)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Korvalis product=\"Rivulen v2\" version=\"2.0.4\">\n"
        << parameters (variant) << "\n</Korvalis>\n";
}

double elapsed (clock_type::time_point since)
{
    return std::chrono::duration<double> (clock_type::now() - since).count();
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 10.0;

    // Its own HOME, XDG folders and temporary folder, removed on return.
    rivulen::test::HermeticEnvironment environment;
    const std::string folder = environment.home() + "/.local/share/Korvalis/Rivulen v2/Presets/Factory";
    std::filesystem::create_directories (folder);
    const std::string longName (120, 'p');
    std::vector<std::string> presets;
    for (int i = 0; i < 4; ++i)
    {
        presets.push_back (folder + "/" + std::to_string (i) + longName + ".kp");
        writePreset (presets.back(), i);
    }
    writePreset (folder + "/Default.kp", 0);

    std::vector<std::vector<char>> states, pathOnlyStates;
    for (int i = 0; i < 4; ++i)
    {
        states.push_back (stateBlock (presets[(size_t) i], i));
        pathOnlyStates.push_back (stateBlock (presets[(size_t) i], -1));
    }

    int status = 0;
    {
        test::Plugin plugin (test::bundleLibrary(), 48000.0, 512);
        if (!plugin.ok() || plugin.parameterIDs.size() != (size_t) test::numParameters || !plugin.startProcessing())
        {
            std::fprintf (stderr, "stress host: could not start the plug-in: %s\n", plugin.error.c_str());
            return 1;
        }

        std::atomic<bool> stop{false};
        std::atomic<float> automation[test::numParameters];
        for (auto& value : automation)
            value = 0.5f;

        std::atomic<long long> blocks{0}, moves{0};

        std::thread audio (
            [&]
            {
                test::ParameterChanges changes;
                while (!stop)
                {
                    changes.clear();
                    for (int p = 0; p < test::numParameters; ++p)
                        changes.add (plugin.parameterIDs[(size_t) p], automation[p].load());
                    plugin.process (&changes);
                    ++blocks;
                }
            });

        std::thread automator (
            [&]
            {
                for (long long n = 0; !stop; ++n)
                {
                    for (int p = 0; p < test::numParameters; ++p)
                        automation[p] = (float) (0.5 + 0.45 * std::sin (0.01 * (double) n + p));
                    ++moves;
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                }
            });

        // Some hosts save projects from a thread of their own (autosave).
        std::atomic<long long> autosaves{0};
        std::thread autosaver (
            [&]
            {
                while (!stop)
                {
                    if (!plugin.getState().empty())
                        ++autosaves;
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
                }
            });

        const auto start = clock_type::now();
        int cycles = 0, saves = 0;
        std::set<std::string> savedPaths;

        for (; elapsed (start) < seconds; ++cycles)
        {
            // Restores between createView and attached: the framework still
            // delivers the strip's change messages on its own thread.
            if (!plugin.createView())
            {
                status = 1;
                break;
            }
            // Blocks with only a path leave the parameter tree, and its lock, out.
            for (int i = 0; i < 24; ++i)
            {
                const auto& set = i % 6 == 0 ? states : pathOnlyStates;
                plugin.setState (set[(size_t) (cycles + i) % set.size()]);
                if (i % 8 == 7)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            if (!plugin.attachView())
            {
                status = 1;
                break;
            }
            plugin.runLoop (60);

            // The next chevron of the preset strip, at the editor's scale.
            Steinberg::ViewRect size{};
            plugin.view->getSize (&size);
            const auto scale = size.getWidth() / 454.0;
            for (int i = 0; i < 3; ++i)
            {
                plugin.click ((int) std::lround (378 * scale), (int) std::lround (26 * scale));
                plugin.runLoop (30);
            }

            const auto saved = plugin.getState();
            saves += saved.empty() ? 0 : 1;
            const std::string text (saved.begin(), saved.end());
            const auto at = text.find ("presetPath=\"");
            if (at != std::string::npos)
                savedPaths.insert (text.substr (at, text.find ('"', at + 12) - at));
            plugin.setState (states[(size_t) cycles % states.size()]);
            plugin.runLoop (30);
            plugin.setState (saved);
            plugin.runLoop (30);

            plugin.closeView();

            // And with the editor closed.
            plugin.setState (states[(size_t) (cycles + 1) % states.size()]);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        stop = true;
        audio.join();
        automator.join();
        autosaver.join();

        std::printf ("stress host: %.1f s, %d editor cycles, %d saves holding %zu preset paths, %lld blocks, %lld "
                     "automation moves\n",
                     elapsed (start), cycles, saves, savedPaths.size(), blocks.load(), moves.load());
        std::printf ("stress host: %lld saves from the autosave thread\n", autosaves.load());

        // No state names Default.kp: only stepping in the strip reaches it.
        const auto stepped =
            std::any_of (savedPaths.begin(), savedPaths.end(),
                         [] (const std::string& p) { return p.find ("/Default.kp") != std::string::npos; });
        std::printf ("stress host: the preset strip %s\n", stepped ? "stepped through the folder" : "never stepped");

        if (blocks == 0 || cycles == 0 || (cycles > 4 && !stepped))
            status = 1;
    }

    return status;
}
