#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace korvalis::render
{
// A failure the user can act on: one line of text and the exit status.
struct Failure
{
    juce::String message;
    int exitCode = 1;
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

// The longest tail the plug-in reports, and the level below which its echoes count as gone.
constexpr double kMaxTailSeconds = 300.0;
constexpr double kSilenceDecibels = -90.0;

// Something the user should know that does not stop the work: printed as a
// warning, unless the user asked for quiet.
void warn (const juce::String& message);
void setQuiet (bool quiet);
bool isQuiet();

// Creates an empty file that only its owner can read, where none is: never
// one that exists, nor through a link planted in its place. For the copies
// kept in the shared temporary folder.
bool createPrivately (const juce::File& file);

// Set from a signal handler: the work stops at the next block it reads or renders.
extern std::atomic<bool> renderInterrupted;
extern std::atomic<int> interruptingSignal;

// "interrupted by Interrupt", with 128 + the signal's number.
Failure interruptionFailure();
} // namespace korvalis::render
