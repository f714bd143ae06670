// The LV2 build's editor in jalv.gtk3, Debian's GTK build of the LV2 host,
// under this process's own X server and a JACK server of its own: the zoom
// buttons are clicked through the X server and jalv's top-level window must
// follow every step in both directions, the editor filling it exactly.

#include "BareXServer.h"
#include "XWindowProbe.h"
#include "common/HermeticEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace rivulen::test;

namespace
{
const std::string pluginUri = "https://korvalis.example/plugins/rivulen-v2";

int runQuietly (const std::string& command)
{
    return std::system (("{ " + command + "; } >/dev/null 2>&1").c_str());
}

// The LV2 host and its JACK server, in a process group of their own.
class JalvProcess
{
public:
    explicit JalvProcess (const std::string& program)
    {
        group = fork();
        if (group == 0)
        {
            setpgid (0, 0);
            const auto devNull = open ("/dev/null", O_RDWR);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            execlp ("unshare", "unshare", "-m", RIVULEN_JALV_LAUNCHER, program.c_str(), pluginUri.c_str(),
                    (char*) nullptr);
            _exit (127);
        }
        if (group > 0)
            setpgid (group, group);
    }

    ~JalvProcess()
    {
        if (group <= 0)
            return;
        kill (-group, SIGTERM);
        for (int i = 0; i < 100 && waitpid (group, nullptr, WNOHANG) == 0; ++i)
            usleep (20000);
        kill (-group, SIGKILL);
        waitpid (group, nullptr, 0);
    }

private:
    pid_t group = -1;
};

Display* display()
{
    static Display* const d = XOpenDisplay (nullptr);
    return d;
}

// The mapped top-level window with the given name, 0 while there is none.
unsigned long findTopLevel (const std::string& name)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (XQueryTree (display(), DefaultRootWindow (display()), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        char* windowName = nullptr;
        if (XFetchName (display(), children[i], &windowName) != 0 && windowName != nullptr)
        {
            if (name == windowName && queryXWindow (children[i]).mapped)
                found = children[i];
            XFree (windowName);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

juce::Point<int> sizeOf (unsigned long window)
{
    const auto bounds = queryXWindow (window).bounds;
    return {bounds.getWidth(), bounds.getHeight()};
}

bool waitFor (const std::function<bool()>& condition, int milliseconds = 4000)
{
    for (int waited = 0; waited < milliseconds; waited += 50)
    {
        if (condition())
            return true;
        usleep (50000);
    }
    return condition();
}

void click (unsigned long window, juce::Point<int> at)
{
    runQuietly ("xdotool mousemove --window " + std::to_string (window) + " " + std::to_string (at.x) + " " +
                std::to_string (at.y) + " click 1");
}

void saveScreenshot (unsigned long window, const std::string& name)
{
    const auto image = captureXWindow (window);
    const juce::File file (juce::String (RIVULEN_SCREENSHOT_DIR) + "/" + name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

TEST (JalvWindow, Gtk3WindowFollowsEveryZoomStep)
{
    if (runQuietly ("command -v jalv.gtk3 && command -v jackd && command -v xdotool") != 0)
        GTEST_SKIP() << "jalv.gtk3, jackd or xdotool not installed (the test command installs them)";
    if (runQuietly ("unshare -m true") != 0)
        GTEST_SKIP() << "cannot make a mount namespace (needs root) for a private JACK server";

    ASSERT_TRUE (startPrivateXServer());
    HermeticEnvironment environment;
    std::filesystem::create_directories (environment.home() + "/.lv2");
    std::filesystem::create_directory_symlink (RIVULEN_LV2_BUNDLE, environment.home() + "/.lv2/Rivulen v2.lv2");

    JalvProcess jalv ("jalv.gtk3");
    unsigned long top = 0;
    ASSERT_TRUE (waitFor ([&] { return (top = findTopLevel ("Rivulen v2")) != 0 && sizeOf (top).x == 454; }, 30000))
        << "jalv.gtk3 showed no editor window";

    // The window holds jalv's menu bar above the editor.
    const auto menuHeight = sizeOf (top).y - 455;
    ASSERT_GE (menuHeight, 0);
    const auto editorSize = [&]
    {
        const auto whole = sizeOf (top);
        return juce::Point<int> (whole.x, whole.y - menuHeight);
    };

    struct Step
    {
        bool in;
        int width, height;
    };
    const Step steps[] = {
        {false, 363, 364}, {true, 454, 455},  {true, 544, 546},  {true, 635, 637},  {true, 726, 728},
        {true, 817, 819},  {true, 908, 910},  {false, 817, 819}, {false, 726, 727}, {false, 635, 636},
        {false, 544, 545}, {false, 453, 454}, {false, 363, 364},
    };
    for (const auto& step : steps)
    {
        const auto before = editorSize();
        click (top, step.in ? juce::Point<int> (before.x - 8, menuHeight + before.y - 8)
                            : juce::Point<int> (8, menuHeight + 8));
        const juce::Point<int> expected (step.width, step.height);
        EXPECT_TRUE (waitFor ([&] { return editorSize() == expected; }))
            << (step.in ? "in" : "out") << " to " << expected.toString() << ": window holds "
            << editorSize().toString();

        // The plug-in's own window fills the space below the menu, unclipped.
        const auto pluginWindow = deepestChildAt (top, {step.width / 2, menuHeight + step.height / 2});
        EXPECT_TRUE (waitFor ([&] { return sizeOf (pluginWindow) == expected; }))
            << "the editor's window is " << sizeOf (pluginWindow).toString();

        if (step.width == 908)
            saveScreenshot (top, "jalv-gtk3-zoom-2.0.png");
    }
    saveScreenshot (top, "jalv-gtk3-zoom-0.8.png");
}
} // namespace
