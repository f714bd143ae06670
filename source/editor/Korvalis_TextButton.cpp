/*
 * Draws a button as centred text alone, in one colour while idle and another while pressed; it
 * fires at the press, and text that is too wide ends in an ellipsis.
 */
#include "editor/Korvalis_TextButton.h"

#include "editor/Theme.h"

namespace korvalis
{
Korvalis_TextButton::Korvalis_TextButton()
    : juce::TextButton ("Text")
{
    setTriggeredOnMouseDown (true);
    setColour (normalColourId, Colours::white);
    setColour (pressedColourId, Colours::grey);
}

void Korvalis_TextButton::paint (juce::Graphics& g)
{
    g.setColour (findColour (isMouseButtonDown (false) ? pressedColourId : normalColourId));
    g.setFont (Fonts::title);
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}
} // namespace korvalis
