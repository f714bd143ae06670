// The renderer's progress line, without a terminal or a clock.

#include "render/Progress.h"

#include <gtest/gtest.h>

namespace
{
using namespace korvalis::render;

// The four cases take the tail with and without the automatic stop. At 612.5 s of a 600 s input
// the tail is 12.5 s old, and a peak of 0.001 is 20 * log10 (0.001) = -60 dBFS. With the flag
// false the bar spans input and tail together: 450 of 600 + 300 s is 50 %.
TEST (Progress, TheAutomaticTailShowsTheInputThenTheEchoesLevelAndTheTailsOwnCap)
{
    struct ProgressCase
    {
        RenderProgress progress;
        // Linear peak, not decibels; 0 has no finite level and must read "silence".
        float recentPeak;
        const char* line;
    };

    // A 600 s input with the plug-in's 300 s tail.
    for (const auto& c :
         {ProgressCase{{150.0, 600.0, 300.0, true, 0.0f},
                       0.5f,
                       "[##########                              ]  25 %  150.0 / 600.0 s of the input"},
          ProgressCase{{612.5, 600.0, 300.0, true, 0.0f},
                       0.001f,
                       "tail 12.5 s: echoes at -60.0 dBFS, until they stay below -90 dBFS (at most 300 s)"},
          ProgressCase{{700.0, 600.0, 300.0, true, 0.0f},
                       0.0f,
                       "tail 100.0 s: echoes at silence, until they stay below -90 dBFS (at most 300 s)"},
          ProgressCase{{450.0, 600.0, 300.0, false, 0.0f},
                       0.5f,
                       "[####################                    ]  50 %  450.0 / 900.0 s"}})
        EXPECT_EQ (describeProgress (c.progress, c.recentPeak), c.line);
}
} // namespace
