#include "presets/DesktopIntegration.h"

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

bool startDetachedProcess (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    // Everything the child needs is prepared before fork: a host is
    // multi-threaded, so the child may only make async-signal-safe calls.
    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.emplace_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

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
        // The intermediate child exits at once, so the program is adopted by
        // init and never lingers as a zombie of the host.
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

            execvp (argv[0], argv.data());

            // Only reached when the program could not be started.
            const char failed = 1;
            [[maybe_unused]] const auto written = write (status[1], &failed, 1);
            _exit (127);
        }

        _exit (0);
    }

    close (status[1]);
    int childStatus = 0;
    waitpid (child, &childStatus, 0);

    char failed = 0;
    const auto bytes = read (status[0], &failed, 1);
    close (status[0]);

    return bytes <= 0;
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

void revealInFileManager (const juce::File& file, const ProcessStarter& starter)
{
    const auto folder = folderToReveal (file);

    if (folder == juce::File() || starter == nullptr)
        return;

    starter (juce::StringArray{"xdg-open", folder.getFullPathName()});
}
} // namespace korvalis
