#pragma once

#include "render/Renderer.h"

namespace korvalis::render
{
// One line of progress: through the input (and a fixed tail) as a bar; in an
// automatic tail, the echoes' recent peak against the level where they count
// as gone, and the longest the tail may last.
juce::String describeProgress (const RenderProgress& progress, float recentPeak);

// A progress bar on the terminal, shown only once a render has taken a while:
// through the input, then, for the automatic tail, the echoes' level against
// the level where they count as gone.
class ProgressBar
{
public:
    explicit ProgressBar (bool quiet);
    ~ProgressBar();

    void update (const RenderProgress& progress);

private:
    bool enabled;
    double started;
    double lastDrawn = 0.0;
    bool shown = false;
    float recentPeak = 0.0f;
};
} // namespace korvalis::render
