#pragma once

#include "render/Renderer.h"

namespace korvalis::render
{
// One line of progress: through the input (and a fixed tail) as a bar; in an
// automatic tail, the echoes' recent peak against the level where they count
// as gone, and the longest the tail may last.
juce::String describeProgress (const RenderProgress& progress, float recentPeak);
} // namespace korvalis::render
