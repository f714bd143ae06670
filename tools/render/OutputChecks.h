#pragma once

#include "render/CommandLine.h"

namespace korvalis::render
{
// The checks made before any work, so that a render never starts that would
// overwrite what it reads or end where it cannot write.

// The same file, whatever the names: one path, a symbolic link or a hard link.
bool isSameFile (const juce::File& a, const juce::File& b);

// Refuses an output or plot that is the input file, and a plot that is the output.
bool checkOutputsAreNotTheInput (const Options& options, Failure& failure);

// Checks that the output file (unless it is standard output) and the plot can
// be created where they are asked for.
bool checkOutputsCanBeWritten (const Options& options, Failure& failure);

// For --output-dir: refuses two inputs that would be written to one file, an
// output that is another input, and a folder that does not exist.
bool checkBatchNames (const Options& options, Failure& failure);
} // namespace korvalis::render
