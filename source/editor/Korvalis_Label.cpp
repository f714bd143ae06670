/*
 * Shows one parameter's value as text and reports mouse releases to its own listeners. The
 * attachment delivers the first value when the constructor sets the listener, and each later
 * change replaces the text.
 */
#include "editor/Korvalis_Label.h"

#include "editor/Theme.h"

namespace korvalis
{
Korvalis_Label::Korvalis_Label (juce::AudioProcessorValueTreeState& valueTreeState, juce::String parameterID)
    : juce::Label (juce::String(), juce::String())
    , attachment (valueTreeState, parameterID)
{
    setFont (Fonts::label);
    setColour (juce::Label::textColourId, Colours::white);
    setJustificationType (juce::Justification::centred);
    attachment.setListener (this);
}

Korvalis_Label::~Korvalis_Label()
{
    attachment.setListener (nullptr);
}

void Korvalis_Label::addListener (Listener* listener)
{
    listeners.add (listener);
}

void Korvalis_Label::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void Korvalis_Label::mouseUp (const juce::MouseEvent&)
{
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l) { l.labelClicked (this); });
}

void Korvalis_Label::parameterChanged (juce::RangedAudioParameter* parameter, float value)
{
    // getText expects a normalised value, so the plain one is converted back first. The text is
    // limited to 100 characters, and no label listener is told of the change.
    setText (parameter->getText (parameter->convertTo0to1 (value), 100), juce::dontSendNotification);
}
} // namespace korvalis
