#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvalis
{
// The editor's unscaled size and its zoom. All scale arithmetic is in single
// precision, so the reachable zoom steps are those of 32-bit floats.
struct Korvalis_EditorInfo
{
    juce::Component* editor = nullptr; // the window-level component that is resized
    int width = 454;
    int height = 455;
    float scale = 1.0f;
    float scaleStep = 0.2f;
    float minScale = 0.8f;
    float maxScale = 2.0f;
};

// A scale limited to the zoom range; anything below it, or not a number,
// becomes the smallest scale.
inline float limitEditorScale (float scale, const Korvalis_EditorInfo& info)
{
    return scale >= info.minScale ? std::min (scale, info.maxScale) : info.minScale;
}

// The window size at the info's scale, truncated towards zero.
inline juce::Point<int> scaledEditorSize (const Korvalis_EditorInfo& info)
{
    return {(int) ((float) info.width * info.scale), (int) ((float) info.height * info.scale)};
}

// Resizes the window-level editor to the info's scale. Its resized() then
// applies the scale to the content; the plug-in wrapper tells the host.
inline void applyEditorScale (Korvalis_EditorInfo& info)
{
    if (info.editor == nullptr)
        return;

    const auto size = scaledEditorSize (info);
    info.editor->setVisible (false);
    info.editor->setBounds (info.editor->getX(), info.editor->getY(), size.x, size.y);
    info.editor->setVisible (true);
}
} // namespace korvalis
