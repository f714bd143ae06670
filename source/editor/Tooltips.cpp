#include "editor/Tooltips.h"

#include "editor/Theme.h"
#include "parameters/Identifiers.h"

namespace korvalis
{
juce::String getParameterTooltip (const juce::String& parameterID)
{
    static const std::pair<const juce::String*, const char*> tips[] = {
        {&kParameter_Range, "Range: the delay time of every line, 5 to 200 ms"},
        {&kParameter_Deviation, "Deviation: how far the lines' times differ at random"},
        {&kParameter_Feedback, "Feedback: how much of each echo goes on to the next"},
        {&kParameter_Damping, "Damping: darker echoes below 0, thinner above"},
        {&kParameter_Stereo, "Stereo: how far the echoes spread across the field"},
        {&kParameter_Frequency, "Frequency: the speed of the delay-time modulation"},
        {&kParameter_Depth, "Depth: how far the modulation moves the delay times"},
        {&kParameter_Input, "Input: the level of the dry signal"},
        {&kParameter_Send, "Send: the level sent into the echoes"},
        {&kParameter_Return, "Return: the level of the echoes"},
    };

    for (const auto& [id, tip] : tips)
        if (*id == parameterID)
            return tip;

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
