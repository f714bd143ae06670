#pragma once

#include "render/AudioOutput.h"
#include "render/RenderTypes.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace korvalis::render
{
enum class SourceKind
{
    file,
    impulse,
    phrase
};

struct Options
{
    SourceKind source = SourceKind::file;
    // One input, or several with an output folder; "-" is standard input.
    juce::StringArray inputs;
    double synthSeconds = 0.0;
    double synthSampleRate = 48000.0;

    juce::File output; // unset with an output folder or standard output
    bool outputToStandardOutput = false;
    std::optional<juce::File> outputFolder;
    OutputSpec outputSpec;
    bool mono = false;

    // As given: a path, or a preset's name in the User or Factory folder.
    std::optional<juce::String> preset;
    juce::Array<ParameterSetting> settings;

    TailMode tail = TailMode::untilSilent;
    double tailSeconds = 0.0;

    std::optional<juce::File> plot;
    std::optional<juce::File> plugin;
    int blockSize = 512;

    bool listParameters = false;
    bool listPresets = false;
    bool help = false;
    bool version = false;
    bool quiet = false;

    bool inputIsStandardInput (int index = 0) const { return inputs[index] == "-"; }
    juce::File inputFile (int index = 0) const;
};

// One option of the command line: how it is written and what it does. The
// usage text and the README's option table are both made from this table.
struct OptionRow
{
    enum class Kind
    {
        inputs,   // the file names
        flag,     // no value
        value,    // one value; the last one given counts
        repeated, // one value each time, all kept
        shownOnly // another way to write the option of the row above
    };

    Kind kind;
    const char* names; // as declared: "-o,--output"
    const char* shown; // as the user writes it: "-o PATH"
    const char* help;
};

const std::vector<OptionRow>& optionTable();

juce::String usage();

// The option table in Markdown, as the README shows it.
juce::String optionTableMarkdown();

// Reads the command line (without the program name). Returns the options or
// the first problem found in them.
std::optional<Options> parseOptions (const juce::StringArray& arguments, Failure& failure);

// The file an input becomes in the output folder: its own name with the
// output format's extension.
juce::File outputInFolder (const juce::File& folder, const juce::File& input, OutputFormat format);
} // namespace korvalis::render
