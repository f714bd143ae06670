/*
 * Supplies the text of parameter tooltips and the window that shows tips over the editor, with its
 * own colours and its own rule for which component may show one.
 */
#include "editor/Tooltips.h"

#include "editor/Theme.h"
#include "parameters/ParameterSet.h"

namespace korvalis
{
juce::String getParameterTooltip (const juce::String& parameterID)
{
    if (const auto* row = findParameterRow (parameterID))
        return row->identifier + ": " + row->definition.description;

    // An unknown ID gives an empty string, which the framework shows as no tip.
    return {};
}

EditorTooltipWindow::EditorTooltipWindow (juce::Component& editor, int delayMilliseconds)
    : juce::TooltipWindow (&editor, delayMilliseconds)
{
    setInterceptsMouseClicks (false, false);
    lookAndFeel.setColour (backgroundColourId, Colours::dark);
    lookAndFeel.setColour (textColourId, Colours::white);
    lookAndFeel.setColour (outlineColourId, Colours::grey);
    setLookAndFeel (&lookAndFeel);
}

EditorTooltipWindow::~EditorTooltipWindow()
{
    hideTip();
    // The look-and-feel is a member and is destroyed before the base class, so the window must let
    // go of it here.
    setLookAndFeel (nullptr);
}

juce::String EditorTooltipWindow::getTipFor (juce::Component& component)
{
    auto* editor = getParentComponent();

    if (editor == nullptr || !editor->isParentOf (&component) ||
        juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
        component.isCurrentlyBlockedByAnotherModalComponent())
        return {};

    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        return client->getTooltip();

    return {};
}
} // namespace korvalis
