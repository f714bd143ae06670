/*
 * Keeps the process-wide state that the render steps share, the interruption flag with its signal
 * number and the quiet switch that warn obeys, along with small helpers for failures and private
 * files.
 */
#include "render/RenderTypes.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace korvalis::render
{
namespace
{
    bool quietRun = false;
}

std::atomic<bool> renderInterrupted{false};
std::atomic<int> interruptingSignal{0};

Failure interruptionFailure()
{
    const auto signalNumber = interruptingSignal.load();
    // With no signal recorded the text is just "interrupted", and the status is the one for
    // SIGINT, 128 + 2 = 130.
    return {"interrupted" + (signalNumber > 0 ? " by " + juce::String (strsignal (signalNumber)) : ""),
            128 + (signalNumber > 0 ? signalNumber : SIGINT)};
}

bool createPrivately (const juce::File& file)
{
    const auto descriptor =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return descriptor >= 0 && ::close (descriptor) == 0;
}

void setQuiet (bool quiet)
{
    quietRun = quiet;
}

bool isQuiet()
{
    return quietRun;
}

void warn (const juce::String& message)
{
    if (!quietRun)
        std::cerr << "rivulen-render: warning: " << message << std::endl;
}
} // namespace korvalis::render
