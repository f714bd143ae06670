#pragma once

#include "editor/Korvalis_ParameterAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvalis
{
// The band of rings that pictures the 32 delay lines of a channel. Range sets
// the size of every ring, Deviation how much the sizes differ and Stereo how
// far the rings scatter up and down. Display only.
class Korvalis_Canvas
    : public juce::Component
    , public Korvalis_ParameterListener
{
public:
    enum ColourIds
    {
        ringColourId = 0x2000400,
        backdropColourId = 0x2000401 // a second slot; the canvas does not draw with it
    };

    static constexpr int kNumRings = 32;

    struct Ring
    {
        juce::Rectangle<float> bounds; // of the circle; the outline is 2 units thick
        float opacity = 0.0f;
    };

    Korvalis_Canvas (juce::AudioProcessorValueTreeState& valueTreeState, juce::String rangeParameterID,
                     juce::String deviationParameterID, juce::String stereoParameterID);
    ~Korvalis_Canvas() override;

    // Where ring `index` (0..31) is drawn at the current size and amounts;
    // an empty, transparent ring for any other index.
    Ring getRing (int index) const;

    void paint (juce::Graphics& g) override;

    void parameterChanged (juce::RangedAudioParameter* parameter, float value) override;

private:
    Korvalis_ParameterAttachment rangeAttachment;
    Korvalis_ParameterAttachment deviationAttachment;
    Korvalis_ParameterAttachment stereoAttachment;

    // Normalised parameter values, 0..1.
    float rangeAmount = 0.0f;
    float deviationAmount = 0.0f;
    float stereoAmount = 0.0f;

    float ringSpread[kNumRings];  // vertical offset factor, -1..1
    float ringOpacity[kNumRings]; // 0.2..1
    float ringSize[kNumRings];    // size spread factor, 0..1

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvalis_Canvas)
};
} // namespace korvalis
