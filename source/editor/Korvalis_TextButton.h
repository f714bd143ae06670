#pragma once

#include "editor/Korvalis_ShapeButton.h"

namespace korvalis
{
// A flat button that draws one centred line of text (the preset name), in one
// colour while idle and another while a mouse button is held on it. Fires at
// the press.
class Korvalis_TextButton : public juce::TextButton
{
public:
    enum ColourIds
    {
        normalColourId = Korvalis_ShapeButton::normalColourId,
        pressedColourId = Korvalis_ShapeButton::pressedColourId
    };

    Korvalis_TextButton();

    void paint (juce::Graphics& g) override;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvalis_TextButton)
};
} // namespace korvalis
