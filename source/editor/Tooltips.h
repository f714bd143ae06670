#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvalis
{
// The tip of a parameter's knob and name: the name and what it does.
juce::String getParameterTooltip (const juce::String& parameterID);

// Shows the tooltips of the editor's widgets while the pointer rests on them.
// A plug-in's editor inside a host window seldom has the keyboard focus, and
// without it the framework on Linux shows no tips at all; this window asks
// only that the widget lies inside the editor and that no button is held. It
// never takes a mouse click, so every gesture reaches the widget under it.
class EditorTooltipWindow : public juce::TooltipWindow
{
public:
    EditorTooltipWindow (juce::Component& editor, int delayMilliseconds);
    ~EditorTooltipWindow() override;

    juce::String getTipFor (juce::Component& component) override;

private:
    // The framework draws the tip from its look-and-feel's colours, not the
    // window's; this one carries the editor's.
    juce::LookAndFeel_V4 lookAndFeel;
};
} // namespace korvalis
