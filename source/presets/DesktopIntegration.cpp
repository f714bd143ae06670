#include "presets/DesktopIntegration.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace korvalis
{
bool isNativeFileDialogAvailable (const juce::String& searchPath)
{
    juce::StringArray folders;
    folders.addTokens (searchPath, ":", {});

    for (const auto& folder : folders)
    {
        // An empty entry means the current folder, which is no place to find a desktop tool.
        if (!juce::File::isAbsolutePath (folder))
            continue;

        for (const auto* program : {"zenity", "kdialog"})
        {
            const auto candidate = juce::File (folder).getChildFile (program);

            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;
        }
    }

    return false;
}

bool isNativeFileDialogAvailable()
{
    return isNativeFileDialogAvailable (juce::SystemStats::getEnvironmentVariable ("PATH", {}));
}

namespace
{
    void closeDescriptor (int& descriptor)
    {
        if (descriptor >= 0)
            close (descriptor);

        descriptor = -1;
    }

    // In the detached child: runs the commands in turn, tells the status pipe
    // whether one could be started ('S' for started, 'F' for none), and ends.
    // Only async-signal-safe calls: the host that forked it is multi-threaded.
    [[noreturn]] void runChain (std::vector<std::vector<char*>>& commands, int status)
    {
        const auto report = [&status] (char outcome)
        {
            if (status >= 0)
            {
                [[maybe_unused]] const auto written = write (status, &outcome, 1);
                closeDescriptor (status);
            }
        };

        for (size_t i = 0; i < commands.size(); ++i)
        {
            auto* const* argv = commands[i].data();

            // The last one needs no one after it: it takes this process's place.
            if (i + 1 == commands.size())
            {
                execvp (argv[0], argv);
                report ('F');
                _exit (127);
            }

            int started[2];
            if (pipe2 (started, O_CLOEXEC) != 0)
                continue;

            const auto child = fork();

            if (child == 0)
            {
                closeDescriptor (started[0]);
                execvp (argv[0], argv);
                const char failed = 1;
                [[maybe_unused]] const auto written = write (started[1], &failed, 1);
                _exit (127);
            }

            closeDescriptor (started[1]);
            char failed = 0;
            const auto execFailed = child < 0 || read (started[0], &failed, 1) > 0;
            closeDescriptor (started[0]);

            if (child < 0)
                continue;

            int childStatus = 0;
            while (waitpid (child, &childStatus, 0) < 0 && errno == EINTR)
            {
            }

            if (execFailed)
                continue;

            report ('S');

            if (WIFEXITED (childStatus) && WEXITSTATUS (childStatus) == 0)
                _exit (0);
        }

        report ('F');
        _exit (1);
    }
} // namespace

bool startFirstThatSucceeds (const CommandChain& commands)
{
    // Everything the child needs is prepared before fork: a host is
    // multi-threaded, so the child may only make async-signal-safe calls.
    std::vector<std::vector<std::string>> storage;
    for (const auto& command : commands)
    {
        if (command.isEmpty() || command[0].isEmpty())
            continue;

        auto& arguments = storage.emplace_back();
        for (const auto& argument : command)
            arguments.emplace_back (argument.toStdString());
    }

    if (storage.empty())
        return false;

    std::vector<std::vector<char*>> argvs;
    for (auto& arguments : storage)
    {
        auto& argv = argvs.emplace_back();
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
    }

    int status[2];
    if (pipe2 (status, O_CLOEXEC) != 0)
        return false;

    const auto child = fork();

    if (child < 0)
    {
        close (status[0]);
        close (status[1]);
        return false;
    }

    if (child == 0)
    {
        // The intermediate child exits at once, so the programs are adopted
        // by init and never linger as zombies of the host.
        close (status[0]);

        if (fork() == 0)
        {
            setsid();

            const auto devNull = open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                dup2 (devNull, STDIN_FILENO);
                dup2 (devNull, STDOUT_FILENO);
                dup2 (devNull, STDERR_FILENO);
            }

            runChain (argvs, status[1]);
        }

        _exit (0);
    }

    close (status[1]);
    int childStatus = 0;
    while (waitpid (child, &childStatus, 0) < 0 && errno == EINTR)
    {
    }

    // Nothing read: the last command took over the detached child.
    char outcome = 'S';
    ssize_t got;
    while ((got = read (status[0], &outcome, 1)) < 0 && errno == EINTR)
    {
    }
    close (status[0]);

    return got <= 0 || outcome == 'S';
}

bool startDetachedProcess (const juce::StringArray& arguments)
{
    return startFirstThatSucceeds ({arguments});
}

const juce::StringArray& fileManagerPrograms()
{
    static const juce::StringArray programs{"xdg-open",      "/etc/alternatives/x-www-browser",
                                            "firefox",       "mozilla",
                                            "google-chrome", "chromium-browser",
                                            "opera",         "konqueror"};
    return programs;
}

juce::File folderToReveal (const juce::File& file)
{
    if (file.isDirectory())
        return file;

    const auto parent = file.getParentDirectory();

    if (parent.exists())
        return parent;

    return {};
}

RevealResult revealInFileManager (const juce::File& file, const ProcessStarter& starter)
{
    const auto folder = folderToReveal (file);

    if (folder == juce::File())
        return RevealResult::nothingToShow;

    CommandChain commands;
    for (const auto& program : fileManagerPrograms())
        commands.push_back ({program, folder.getFullPathName()});

    return starter != nullptr && starter (commands) ? RevealResult::started : RevealResult::noFileManager;
}
} // namespace korvalis
