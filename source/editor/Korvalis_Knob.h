#pragma once

#include "editor/Korvalis_ParameterAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvalis
{
// The editor's rotary control: a disc with a dot that turns through 4.7
// radians from the parameter's minimum to its maximum. Vertical drags move
// it (fine with Shift); a double-click or Alt-click resets it to the default.
class Korvalis_Knob
    : public juce::Component
    , public Korvalis_ParameterListener
    , public juce::SettableTooltipClient
{
public:
    enum ColourIds
    {
        pointerColourId = 0x2000300,
        bodyColourId = 0x2000301
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        // After every mouse-down, drag and mouse-up on the knob.
        virtual void knobChanged (Korvalis_Knob* knob) = 0;
    };

    Korvalis_Knob (juce::AudioProcessorValueTreeState& valueTreeState, juce::String parameterID);
    ~Korvalis_Knob() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Normalised value the knob draws, 0..1.
    float getPosition() const noexcept { return position; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    void parameterChanged (juce::RangedAudioParameter* parameter, float value) override;

    // Draws a centre mark at the top, for parameters whose middle is neutral.
    bool bipolar = false;

private:
    void notifyListeners();

    juce::ListenerList<Listener> listeners;
    Korvalis_ParameterAttachment attachment;
    float position = 0.0f;
    float lastMouseY = 0.0f;
    bool resetting = false; // from a reset click until release: drags are ignored

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvalis_Knob)
};
} // namespace korvalis
