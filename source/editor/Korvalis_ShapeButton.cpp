/*
 * Draws a button as a stroked line figure without a background. createFigure builds the path for a
 * shape and size, and paint strokes it in the idle or pressed colour. setShape swaps the figure
 * and requests the repaint, which a direct write to the public field would not do.
 */
#include "editor/Korvalis_ShapeButton.h"

namespace korvalis
{
Korvalis_ShapeButton::Korvalis_ShapeButton()
    : juce::TextButton ("Shape")
{
    setTriggeredOnMouseDown (true);
    setColour (normalColourId, juce::Colours::white);
    setColour (pressedColourId, juce::Colours::grey);
}

// Only the two corner figures follow the size: at 20 x 20 the top left one runs (7, 12), (7, 7),
// (12, 7). The others have fixed coordinates that suit a button of about 20 x 20.
juce::Path Korvalis_ShapeButton::createFigure (Shape figure, float w, float h)
{
    juce::Path path;

    switch (figure)
    {
        case cornerTopLeft:
            path.startNewSubPath (7.0f, h - 8.0f);
            path.lineTo (7.0f, 7.0f);
            path.lineTo (w - 8.0f, 7.0f);
            break;

        case cornerBottomRight:
            path.startNewSubPath (8.0f, h - 7.0f);
            path.lineTo (w - 7.0f, h - 7.0f);
            path.lineTo (w - 7.0f, 8.0f);
            break;

        case chevronLeft:
            path.startNewSubPath (12.0f, 6.0f);
            path.lineTo (8.0f, 10.0f);
            path.lineTo (12.0f, 14.0f);
            break;

        case chevronRight:
            path.startNewSubPath (8.0f, 6.0f);
            path.lineTo (12.0f, 10.0f);
            path.lineTo (8.0f, 14.0f);
            break;

        case plus:
            path.startNewSubPath (8.0f, 6.0f);
            path.lineTo (8.0f, 14.0f);
            // A new sub-path lifts the pen, so the two strokes are not joined by a diagonal.
            path.startNewSubPath (4.0f, 10.0f);
            path.lineTo (12.0f, 10.0f);
            break;

        case roundedBox:
            path.addRoundedRectangle (5.0f, 6.0f, 10.0f, 8.0f, 1.5f, 1.5f, true, true, true, true);
            break;

        default:
            break;
    }

    return path;
}

void Korvalis_ShapeButton::paint (juce::Graphics& g)
{
    g.setColour (findColour (isMouseButtonDown (false) ? pressedColourId : normalColourId));

    if (shape < cornerTopLeft || shape > roundedBox)
        return;

    const auto figure = createFigure (shape, (float) getWidth(), (float) getHeight());
    g.strokePath (figure, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Korvalis_ShapeButton::setShape (Shape newShape)
{
    // A new button already has cornerTopLeft, so setting that shape first returns here.
    if (shape == newShape)
        return;

    shape = newShape;
    repaint();
}
} // namespace korvalis
