/*
 * Formats the progress of a render as one line of text and redraws it in place on stderr. The
 * update method keeps the loudest peak since the last redraw, and the text shows either a bar or,
 * in an automatic tail, that peak as a level. The destructor wipes the line if one was drawn.
 */
#include "render/Progress.h"

#include <iostream>
#include <unistd.h>

namespace korvalis::render
{
namespace
{
    juce::String bar (double done, double total, const char* what)
    {
        constexpr int width = 40;
        // A total of zero counts as finished, which also avoids dividing by zero.
        const auto fraction = total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 1.0;
        // Cells are truncated but the percentage is rounded: 0.999 gives 39 of 40 cells beside 100
        // %.
        const auto filled = (int) (fraction * width);
        return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", width - filled) +
               "] " + juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + " %  " +
               juce::String (done, 1) + " / " + juce::String (total, 1) + " s" + what;
    }
} // namespace

juce::String describeProgress (const RenderProgress& progress, float recentPeak)
{
    if (!progress.untilSilent)
        return bar (progress.secondsDone, progress.inputSeconds + progress.tailLimitSeconds, "");

    if (progress.secondsDone <= progress.inputSeconds)
        return bar (progress.secondsDone, progress.inputSeconds, " of the input");

    const auto level = juce::Decibels::gainToDecibels (recentPeak, -200.0f);
    return "tail " + juce::String (progress.secondsDone - progress.inputSeconds, 1) + " s: echoes at " +
           (level <= -200.0f ? juce::String ("silence") : juce::String (level, 1) + " dBFS") +
           ", until they stay below " + juce::String ((int) kSilenceDecibels) + " dBFS (at most " +
           juce::String (progress.tailLimitSeconds, 0) + " s)";
}
ProgressBar::ProgressBar (bool quiet)
    : enabled (!quiet && isatty (STDERR_FILENO) != 0)
    , started (juce::Time::getMillisecondCounterHiRes())
{
}

ProgressBar::~ProgressBar()
{
    if (shown)
        std::cerr << "\r\033[K" << std::flush;
}

void ProgressBar::update (const RenderProgress& progress)
{
    // Taken before the early return, so a loud block between two redraws still reaches the next
    // line drawn.
    recentPeak = juce::jmax (recentPeak, progress.blockPeak);
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (!enabled || now - started < 1500.0 || now - lastDrawn < 100.0)
        return;

    lastDrawn = now;
    shown = true;
    // The trailing erase removes leftovers when the new text is shorter than the old.
    std::cerr << "\r" << describeProgress (progress, recentPeak) << "\033[K" << std::flush;
    recentPeak = 0.0f;
}
} // namespace korvalis::render
