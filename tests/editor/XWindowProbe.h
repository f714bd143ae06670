#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rivulen::test
{
// What the X server itself reports about a window, independent of JUCE.
struct XWindowGeometry
{
    juce::Rectangle<int> bounds; // in root (screen) coordinates
    bool mapped = false;
};

XWindowGeometry queryXWindow (unsigned long window);

// The deepest mapped child window at a point of a window, 0 if none: where
// the X server delivers a click there (the plug-in's own embedded window).
unsigned long deepestChildAt (unsigned long window, juce::Point<int> position);

// The pixels of a window as the screen shows them (children included).
juce::Image captureXWindow (unsigned long window);
} // namespace rivulen::test
