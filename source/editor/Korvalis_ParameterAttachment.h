#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace korvalis
{
// What a widget implements to follow one parameter. Called on the message
// thread only, with the value in the parameter's own unit.
class Korvalis_ParameterListener
{
public:
    virtual ~Korvalis_ParameterListener() = default;

    virtual void parameterChanged (juce::RangedAudioParameter* parameter, float value) = 0;
};

// Binds a widget to one parameter of the tree by its ID. Held by value inside
// the widget; the widget clears the listener at the start of its destructor.
class Korvalis_ParameterAttachment
{
public:
    Korvalis_ParameterAttachment (juce::AudioProcessorValueTreeState& valueTreeState, juce::String parameterID);
    ~Korvalis_ParameterAttachment();

    // A non-null listener receives the current value at once when called on
    // the message thread, otherwise soon after on the message thread.
    void setListener (Korvalis_ParameterListener* newListener);

    // Writes a normalised value (limited to 0..1) to the parameter and the
    // host; the caller brackets it with beginGesture / endGesture.
    void setNormalisedValue (float normalisedValue);

    void beginGesture();
    void endGesture();

    bool isBound() const noexcept;
    juce::RangedAudioParameter* getParameter() const noexcept;
    juce::String getParameterID() const;

private:
    void parameterChangeCallback (float value);

    juce::RangedAudioParameter* parameter;
    juce::AudioProcessorValueTreeState& valueTreeState;
    std::unique_ptr<juce::ParameterAttachment> frameworkAttachment;
    Korvalis_ParameterListener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Korvalis_ParameterAttachment)
    JUCE_DECLARE_NON_MOVEABLE (Korvalis_ParameterAttachment)
};
} // namespace korvalis
