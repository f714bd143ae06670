#include "editor/Korvalis_TextButton.h"

// THEME-PENDING: literal theme values until the shared theme lands.
namespace
{
const juce::Colour pendingWhite { 0xFFDCDCDC };
const juce::Colour pendingGrey { 0xFF808080 };
const juce::Font pendingTitleFont { 13.0f };
} // namespace

namespace korvalis
{
Korvalis_TextButton::Korvalis_TextButton()
    : juce::TextButton ("Text")
{
    setTriggeredOnMouseDown (true);
    setColour (normalColourId, pendingWhite);
    setColour (pressedColourId, pendingGrey);
}

void Korvalis_TextButton::paint (juce::Graphics& g)
{
    g.setColour (findColour (isMouseButtonDown (false) ? pressedColourId : normalColourId));
    g.setFont (pendingTitleFont);
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void Korvalis_TextButton::buttonClicked (juce::Button*)
{
    repaint();
}
} // namespace korvalis
