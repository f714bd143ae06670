/*
 * Draws a rotary knob and turns vertical mouse movement into parameter changes. A press opens a
 * host gesture, drags write normalised values inside it and the release closes it, so the three
 * mouse handlers depend on each other. The drawn position is changed by drags directly and by
 * parameterChanged for resets, automation and the initial value.
 */
#include "editor/Korvalis_Knob.h"

#include "editor/Theme.h"

namespace korvalis
{
namespace
{
    // Normalised travel per unit of vertical mouse movement.
    constexpr float kDragSensitivity = 0.003f;
    // A tenth of the normal rate: the full range takes about 3333 units of movement instead of
    // 333.
    constexpr float kFineDragSensitivity = 0.0003f;

    // The dot turns clockwise through this angle from minimum to maximum.
    constexpr float kPointerTravelRadians = 4.7f;

    float limitPosition (float value)
    {
        return juce::jmax (0.0f, juce::jmin (1.0f, value));
    }
} // namespace

Korvalis_Knob::Korvalis_Knob (juce::AudioProcessorValueTreeState& valueTreeState, juce::String parameterID)
    : attachment (valueTreeState, parameterID)
{
    setColour (pointerColourId, Colours::grey);
    setColour (bodyColourId, Colours::white);
    attachment.setListener (this);
}

Korvalis_Knob::~Korvalis_Knob()
{
    attachment.setListener (nullptr);
}

void Korvalis_Knob::addListener (Listener* listener)
{
    listeners.add (listener);
}

void Korvalis_Knob::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void Korvalis_Knob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (findColour (bodyColourId));
    g.fillEllipse (7.0f, 7.0f, w - 14.0f, h - 14.0f);
    g.fillRoundedRectangle (9.0f, h - 13.0f, 2.0f, 2.0f, 1.0f);
    g.fillRoundedRectangle (w - 11.0f, h - 13.0f, 2.0f, 2.0f, 1.0f);

    if (bipolar)
        g.fillRoundedRectangle (w / 2.0f - 1.0f, 1.0f, 2.0f, 2.0f, 1.0f);

    g.setColour (findColour (pointerColourId));
    // Affects everything drawn afterwards, so the fixed parts come first. Unrotated, the dot sits
    // at the lower left; half travel, 2.35 radians, brings it almost to the top.
    g.addTransform (juce::AffineTransform::rotation (kPointerTravelRadians * position, w / 2.0f, h / 2.0f));
    g.fillEllipse (16.0f, h - 24.0f, 8.0f, 8.0f);
}

void Korvalis_Knob::mouseDown (const juce::MouseEvent& event)
{
    lastMouseY = event.position.y;
    attachment.beginGesture();

    if (event.getNumberOfClicks() > 1 || event.mods.isAltDown())
    {
        resetting = true;

        // The position is not touched here; the dot moves when the change comes back through
        // parameterChanged.
        if (auto* parameter = attachment.getParameter())
            attachment.setNormalisedValue (parameter->getDefaultValue());
    }

    notifyListeners();
}

void Korvalis_Knob::mouseDrag (const juce::MouseEvent& event)
{
    if (!resetting)
    {
        const auto delta = lastMouseY - event.position.y;
        lastMouseY = event.position.y;

        const auto sensitivity = event.mods.isShiftDown() ? kFineDragSensitivity : kDragSensitivity;
        // Moving up by 100 units adds 0.3, or 0.03 with Shift. Travel past an end is dropped, so
        // the dot moves again as soon as the mouse reverses.
        position = limitPosition (position + sensitivity * delta);

        repaint();
        attachment.setNormalisedValue (position);
    }

    notifyListeners();
}

void Korvalis_Knob::mouseUp (const juce::MouseEvent&)
{
    resetting = false;
    attachment.endGesture();
    notifyListeners();
}

void Korvalis_Knob::parameterChanged (juce::RangedAudioParameter* parameter, float value)
{
    position = limitPosition (parameter->convertTo0to1 (value));
    repaint();
}

void Korvalis_Knob::notifyListeners()
{
    // Stops the round of calls if a listener deletes the knob.
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l) { l.knobChanged (this); });
}
} // namespace korvalis
