#include "render/RenderTypes.h"

#include <csignal>
#include <cstring>
#include <iostream>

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
    return {"interrupted" + (signalNumber > 0 ? " by " + juce::String (strsignal (signalNumber)) : ""),
            128 + (signalNumber > 0 ? signalNumber : SIGINT)};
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
