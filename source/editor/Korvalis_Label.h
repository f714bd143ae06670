/*
 * Declares a label that follows a parameter through an attachment and has its own click listeners
 * beside those of juce::Label.
 */
#pragma once

#include "editor/Korvalis_ParameterAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvalis
{
// Read-out of one parameter's value in its unit, e.g. "60 ms". Not editable.
class Korvalis_Label
    : public juce::Label
    , public Korvalis_ParameterListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Called when a mouse button is released after a press on the label.
        virtual void labelClicked (Korvalis_Label* label) = 0;
    };

    Korvalis_Label (juce::AudioProcessorValueTreeState& valueTreeState, juce::String parameterID);
    ~Korvalis_Label() override;

    using juce::Label::addListener;
    using juce::Label::removeListener;
    // These overloads take the Listener declared above. Without the using declarations they would
    // hide the juce::Label versions of the same name.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void mouseUp (const juce::MouseEvent& event) override;

    void parameterChanged (juce::RangedAudioParameter* parameter, float value) override;

private:
    juce::ListenerList<Listener> listeners;
    Korvalis_ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvalis_Label)
};
} // namespace korvalis
