#pragma once

#include "render/OutputSummary.h"
#include "render/RenderTypes.h"

#include <juce_graphics/juce_graphics.h>

namespace korvalis::render
{
// Draws the output waveform and, below it, its peak level in dBFS over time
// with the echoes marked.
juce::Image drawPlot (const OutputSummary& summary, const juce::String& title, const juce::String& subtitle);

// Writes the image as PNG through a temporary file beside the target.
bool writePng (const juce::Image& image, const juce::File& file, Failure& failure);
} // namespace korvalis::render
