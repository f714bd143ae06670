/*
 * Draws a row of 32 ring outlines whose size, size differences and vertical scatter follow three
 * parameters. The constructor draws the random factors of each ring once, so the pattern stays put
 * while the parameters move. A parameter change stores a 0..1 amount and asks for a repaint; paint
 * then takes each ring from getRing, which combines the stored amounts with that ring's factors.
 */
#include "editor/Korvalis_Canvas.h"

#include "editor/Theme.h"

#include <cstdlib>

namespace korvalis
{
namespace
{
    float limitAmount (float value)
    {
        return juce::jmax (0.0f, juce::jmin (1.0f, value));
    }

    // The generator's results, 0 to 2^31 - 1, scaled to 0..1, to 0..2 and to
    // 0..0.8 in one single-precision multiplication each.
    constexpr float kRandomToOne = 0x1p-31f;
    constexpr float kRandomToTwo = 0x1p-30f;
    constexpr float kRandomToOpacitySpan = 3.7252904e-10f;

    // A fresh result of the process-wide generator, 0 to 2147483647, in single precision.
    float nextRandom()
    {
        return (float) std::rand();
    }
} // namespace

Korvalis_Canvas::Korvalis_Canvas (juce::AudioProcessorValueTreeState& valueTreeState, juce::String rangeParameterID,
                                  juce::String deviationParameterID, juce::String stereoParameterID)
    : rangeAttachment (valueTreeState, rangeParameterID)
    , deviationAttachment (valueTreeState, deviationParameterID)
    , stereoAttachment (valueTreeState, stereoParameterID)
{
    setColour (ringColourId, Colours::grey);
    setColour (backdropColourId, Colours::grey);

    // Each setListener can call parameterChanged at once, and that compares against all three
    // attachments, so the listeners are set here, after every member exists.
    rangeAttachment.setListener (this);
    deviationAttachment.setListener (this);
    stereoAttachment.setListener (this);

    for (int i = 0; i < kNumRings; ++i)
    {
        ringSpread[i] = nextRandom() * kRandomToTwo - 1.0f;
        ringOpacity[i] = nextRandom() * kRandomToOpacitySpan + 0.2f;
        ringSize[i] = nextRandom() * kRandomToOne;
    }
}

Korvalis_Canvas::~Korvalis_Canvas()
{
    stereoAttachment.setListener (nullptr);
    deviationAttachment.setListener (nullptr);
    rangeAttachment.setListener (nullptr);
}

Korvalis_Canvas::Ring Korvalis_Canvas::getRing (int index) const
{
    if (!juce::isPositiveAndBelow (index, kNumRings))
        return {};

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto room = h - 50.0f;
    // One 32nd of the usable width. At 454 x 140 the step is 12.625, so the ring centres run from
    // x = 33 to about 424.
    const auto step = (w - 50.0f) * 0.03125f;
    const auto baseDiameter = 10.0f * (1.0f + rangeAmount);

    const auto diameter = deviationAmount * baseDiameter * ringSize[index] + baseDiameter;
    const auto x = (float) index * step + 33.0f - 0.5f * diameter;
    // The diameter cancels out of the centre, so a ring grows around a fixed point. At height 140
    // the centre lies at 68 + 45 * stereoAmount * ringSpread, between 23 and 113.
    const auto y = (stereoAmount * room * ringSpread[index] + room - diameter) * 0.5f + 23.0f;

    return {{x, y, diameter, diameter}, ringOpacity[index]};
}

void Korvalis_Canvas::paint (juce::Graphics& g)
{
    g.setColour (findColour (ringColourId));

    for (int i = 0; i < kNumRings; ++i)
    {
        const auto ring = getRing (i);
        // Replaces the alpha of the current colour, so one setColour before the loop is enough.
        g.setOpacity (ring.opacity);
        g.drawEllipse (ring.bounds, 2.0f);
    }
}

void Korvalis_Canvas::parameterChanged (juce::RangedAudioParameter* parameter, float value)
{
    const auto amount = parameter->convertTo0to1 (value);
    const auto& id = parameter->paramID;

    if (id == rangeAttachment.getParameterID())
    {
        rangeAmount = limitAmount (amount);
        repaint();
    }

    if (id == deviationAttachment.getParameterID())
    {
        deviationAmount = limitAmount (amount);
        repaint();
    }

    if (id == stereoAttachment.getParameterID())
    {
        stereoAmount = limitAmount (amount);
        repaint();
    }
}
} // namespace korvalis
