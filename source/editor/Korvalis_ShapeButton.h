#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvalis
{
// A flat button that strokes one small figure, in one colour while idle and
// another while a mouse button is held on it. Fires at the press.
class Korvalis_ShapeButton : public juce::TextButton
{
public:
    enum Shape
    {
        cornerTopLeft = 0,
        cornerBottomRight = 1,
        chevronLeft = 2,
        chevronRight = 3,
        plus = 4,
        roundedBox = 5
    };

    enum ColourIds
    {
        normalColourId = 0x2000100,
        pressedColourId = 0x2000101
    };

    Korvalis_ShapeButton();

    void paint (juce::Graphics& g) override;

    // The figure of a button of the given size, empty for an unknown shape.
    static juce::Path createFigure (Shape shape, float width, float height);

    // Changes the figure, repainting only when it really changes.
    void setShape (Shape newShape);

    // Values outside the enumeration draw nothing.
    Shape shape = cornerTopLeft;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvalis_ShapeButton)
};
} // namespace korvalis
