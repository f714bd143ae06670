/*
 * Connects one listener to one parameter through a juce::ParameterAttachment. Parameter changes
 * arrive in parameterChangeCallback and go on to the listener; widget edits go the other way
 * through setNormalisedValue, between beginGesture and endGesture. If the tree has no parameter
 * with the given ID, the object stays unbound and these calls do nothing.
 */
#include "editor/Korvalis_ParameterAttachment.h"

#include <cmath>
#include <limits>

namespace korvalis
{
namespace
{
    // Equality within one float epsilon, relative to the larger magnitude. Keeps a
    // widget from sending the host a "change" that is only the rounding of the
    // normalised-to-plain-to-normalised round trip.
    bool isSameNormalisedValue (float a, float b)
    {
        // The difference of two equal infinities is not a number, so non-finite values are
        // compared directly.
        if (!(std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto difference = std::abs (a - b);
        // The first test covers values at or next to zero, where the relative tolerance shrinks to
        // almost nothing.
        return difference <= std::numeric_limits<float>::min() ||
               difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
} // namespace

Korvalis_ParameterAttachment::Korvalis_ParameterAttachment (juce::AudioProcessorValueTreeState& state,
                                                            juce::String parameterID)
    : parameter (state.getParameter (parameterID))
    , valueTreeState (state)
{
    if (parameter != nullptr)
        frameworkAttachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float value) { parameterChangeCallback (value); }, nullptr);
}

Korvalis_ParameterAttachment::~Korvalis_ParameterAttachment()
{
    // Ends the callbacks before the listener pointer is cleared.
    frameworkAttachment.reset();
    listener = nullptr;
}

void Korvalis_ParameterAttachment::setListener (Korvalis_ParameterListener* newListener)
{
    // Stored before the initial update is sent, since that update is delivered through this
    // pointer.
    listener = newListener;

    if (isBound() && listener != nullptr)
        frameworkAttachment->sendInitialUpdate();
}

void Korvalis_ParameterAttachment::setNormalisedValue (float normalisedValue)
{
    if (!isBound())
        return;

    // Converting there and back applies the parameter's own steps before the comparison. With a
    // range of 0..10 in steps of 1, 0.52 becomes 5 and then 0.5, so nothing is sent if the
    // parameter is already at 0.5.
    const auto value = parameter->convertFrom0to1 (normalisedValue);

    if (isSameNormalisedValue (parameter->getValue(), parameter->convertTo0to1 (value)))
        return;

    frameworkAttachment->setValueAsPartOfGesture (value);
}

void Korvalis_ParameterAttachment::beginGesture()
{
    if (isBound())
        frameworkAttachment->beginGesture();
}

void Korvalis_ParameterAttachment::endGesture()
{
    if (isBound())
        frameworkAttachment->endGesture();
}

bool Korvalis_ParameterAttachment::isBound() const noexcept
{
    return parameter != nullptr && frameworkAttachment != nullptr;
}

juce::RangedAudioParameter* Korvalis_ParameterAttachment::getParameter() const noexcept
{
    return parameter;
}

juce::String Korvalis_ParameterAttachment::getParameterID() const
{
    return parameter != nullptr ? parameter->paramID : juce::String();
}

void Korvalis_ParameterAttachment::parameterChangeCallback (float value)
{
    if (listener != nullptr)
        listener->parameterChanged (parameter, value);
}
} // namespace korvalis
