/*
 * Compares the paths a render would write with those it reads, and asks the file system whether
 * the writes are possible, without creating anything. Each check stops at the first problem, fills
 * in the failure's message and exit status and returns false. The checks for a single render look
 * at the first input only; the batch check covers all inputs and needs the output folder to be
 * set.
 */
#include "render/OutputChecks.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis::render
{
namespace
{
    // Checks before any work that the file can be created where it is asked for.
    bool checkWritable (const juce::File& file, const juce::String& what, Failure& failure)
    {
        const auto folder = file.getParentDirectory();
        const auto name = file.getFullPathName();

        // Folders are refused first, since an existing folder could pass the later tests. Creating
        // a file takes write and search permission on its parent folder; a file already there must
        // be writable itself as well.
        if (file.isDirectory())
            failure = {"cannot write " + what + " " + name + ": it is a folder", 1};
        else if (!folder.isDirectory())
            failure = {"cannot write " + what + " " + name + ": the folder " + folder.getFullPathName() +
                           " does not exist",
                       1};
        else if (access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0 ||
                 (file.exists() && access (name.toRawUTF8(), W_OK) != 0))
            failure = {"cannot write " + what + " " + name + ": permission denied", 1};
        else
            return true;

        return false;
    }
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first, second;
    // Inode numbers are unique only within one device, so both must match. stat follows symbolic
    // links and fails for a missing file, so a path not created yet is never the same as another.
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool checkOutputsAreNotTheInput (const Options& options, Failure& failure)
{
    // Standard input and the synthesised sources have no file that could be overwritten.
    const auto fromFile = options.source == SourceKind::file && !options.inputIsStandardInput();
    const auto toFile = !options.outputToStandardOutput;

    if (fromFile && toFile && isSameFile (options.output, options.inputFile()))
    {
        failure = {
            "the output " + options.output.getFullPathName() + " is the input file: give the output another name", 1};
        return false;
    }

    if (fromFile && options.plot && isSameFile (*options.plot, options.inputFile()))
    {
        failure = {"the plot " + options.plot->getFullPathName() + " is the input file: give the plot another name", 1};
        return false;
    }

    // The paths are compared too because neither file may exist yet, and then isSameFile() is
    // false even for equal names.
    if (toFile && options.plot && (*options.plot == options.output || isSameFile (*options.plot, options.output)))
    {
        failure = {"the plot and the output are the same file: give them different names", 1};
        return false;
    }

    return true;
}

bool checkOutputsCanBeWritten (const Options& options, Failure& failure)
{
    if (!options.outputToStandardOutput && !checkWritable (options.output, "output", failure))
        return false;

    return !options.plot || checkWritable (*options.plot, "plot", failure);
}

// Two inputs of the same name would be written to one file.
bool checkBatchNames (const Options& options, Failure& failure)
{
    std::map<juce::String, juce::String> outputs;

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        const auto output = outputInFolder (*options.outputFolder, options.inputFile (i), options.outputSpec.format);
        // emplace keeps an existing entry and returns it, so entry->second is the earlier input,
        // as the user typed it. With WAV output, a/kick.flac and b/kick.wav both become kick.wav,
        // and the second is refused.
        const auto [entry, isNew] = outputs.emplace (output.getFullPathName(), options.inputs[i]);

        if (!isNew)
        {
            failure = {entry->second + " and " + options.inputs[i] + " would both be written to " +
                           output.getFullPathName() + ": render them into different folders",
                       2};
            return false;
        }
    }

    // An output that is another input (through a link, or by a hard link)
    // would be replaced before that input is read.
    for (int i = 0; i < options.inputs.size(); ++i)
    {
        const auto output = outputInFolder (*options.outputFolder, options.inputFile (i), options.outputSpec.format);

        for (int j = 0; j < options.inputs.size(); ++j)
        {
            // Earlier inputs are compared as well as later ones. An input's own output is left
            // out, so this loop does not refuse a render onto itself.
            if (j != i && isSameFile (output, options.inputFile (j)))
            {
                failure = {"the render of " + options.inputs[i] + " would be written over the input " +
                               options.inputs[j] + " (" + output.getFullPathName() +
                               " is that file): render them into another folder",
                           2};
                return false;
            }
        }
    }

    // In a missing folder no output exists, so the loop above finds no match and the problem is
    // reported here, with status 1 instead of 2.
    if (options.outputFolder->isDirectory())
        return true;

    failure = {"cannot write into " + options.outputFolder->getFullPathName() + ": no such folder", 1};
    return false;
}
} // namespace korvalis::render
