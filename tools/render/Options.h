#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace korvalis::render
{
// A failure the user can act on: one line of text and the exit status.
struct Failure
{
    juce::String message;
    int exitCode = 1;
};

enum class SourceKind
{
    file,
    impulse,
    phrase
};

enum class TailMode
{
    none,
    seconds,
    untilSilent
};

struct ParameterSetting
{
    juce::String name;
    juce::String value;
};

struct Options
{
    SourceKind source = SourceKind::file;
    juce::File input;
    double synthSeconds = 0.0;
    double synthSampleRate = 48000.0;

    juce::File output;
    int bitsPerSample = 24;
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
};

// The longest tail the plug-in reports, and the level below which its echoes count as gone.
constexpr double kMaxTailSeconds = 300.0;
constexpr double kSilenceDecibels = -90.0;

juce::String usage();

// Reads the command line (without the program name). Returns the options or
// the first problem found in them.
std::optional<Options> parseOptions (const juce::StringArray& arguments, Failure& failure);
} // namespace korvalis::render
