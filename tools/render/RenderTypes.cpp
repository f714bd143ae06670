#include "render/RenderTypes.h"

#include <iostream>

namespace korvalis::render
{
namespace
{
    bool quietRun = false;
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
