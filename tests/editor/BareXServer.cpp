/*
 * Gives the test process an X server of its own and fills it with the atoms that windows need. A
 * global GoogleTest environment does both before the first test: the server must come first,
 * because it sets DISPLAY, which the atom connection then uses. Both steps run once per process
 * through function-local statics.
 */
#include "BareXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rivulen::test
{
void prepareBareXServer()
{
    static Display* const display = []
    {
        auto* d = XOpenDisplay (nullptr);

        if (d != nullptr)
        {
            // With False as the last argument XInternAtom creates an atom that is missing instead
            // of returning None.
            for (const auto* name :
                 {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
                XInternAtom (d, name, False);

            XSync (d, False);
        }

        return d;
    }();

    (void) display;
}

namespace
{
    pid_t serverProcess = 0;

    void stopPrivateXServer()
    {
        if (serverProcess > 0)
        {
            kill (serverProcess, SIGTERM);
            waitpid (serverProcess, nullptr, 0);
            serverProcess = 0;
        }
    }
} // namespace

bool startPrivateXServer()
{
    static const bool running = []
    {
        int numberPipe[2];

        if (pipe (numberPipe) != 0)
            return false;

        const auto child = fork();

        if (child < 0)
            return false;

        if (child == 0)
        {
            close (numberPipe[0]);

            // The server must not keep the test runner's output pipes open, and
            // must not outlive this process if it dies without cleaning up.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const auto devNull = open ("/dev/null", O_RDWR);
            dup2 (devNull, STDIN_FILENO);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);

            // The write end stays open across exec, so Xvfb can be told its number.
            const auto fd = std::to_string (numberPipe[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                    "-noreset", (char*) nullptr);
            // _exit leaves out the atexit handlers and the buffered output that fork copied from
            // the parent.
            _exit (127);
        }

        // Without this the read below would never see the end of the pipe if Xvfb dies, and would
        // hang.
        close (numberPipe[1]);
        serverProcess = child;
        std::atexit (stopPrivateXServer);

        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c = 0;

        while (read (numberPipe[0], &c, 1) == 1 && c != '\n')
            number += c;

        close (numberPipe[0]);

        // Nothing was written, as when Xvfb is not installed.
        if (number.empty())
            return false;

        setenv ("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }();

    return running;
}

namespace
{
    // Every test process of the editor gets its display before its first test.
    struct PrivateDisplay : ::testing::Environment
    {
        void SetUp() override
        {
            ASSERT_TRUE (startPrivateXServer()) << "Xvfb could not be started";
            prepareBareXServer();
        }
    };

    // GoogleTest owns and deletes the environment; the variable exists to run the call before
    // main.
    [[maybe_unused]] const auto* const privateDisplay = ::testing::AddGlobalTestEnvironment (new PrivateDisplay);
} // namespace
} // namespace rivulen::test
