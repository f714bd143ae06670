/*
 * Tests two buttons that fire on press: one draws a figure chosen by number, the other a line of
 * text. Where drawing matters, the button gets one colour for idle and another for pressed, and
 * pixel counts in a snapshot tell which state is shown. Pointer events go through a test window,
 * while figures are also checked as path points and long text as columns of inked pixels.
 */
#include "FrameTestSupport.h"

#include "editor/Korvalis_ShapeButton.h"
#include "editor/Korvalis_TextButton.h"

#include <gtest/gtest.h>

using namespace korvalis;
using namespace rivulen::test;

namespace
{
struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};

const juce::Colour idle{0xFF10C010};
const juce::Colour held{0xFFC01010};

// A template because each button class declares colour ids of its own under the same two names.
template <typename ButtonType>
void useTestColours (ButtonType& button)
{
    button.setColour (ButtonType::normalColourId, idle);
    button.setColour (ButtonType::pressedColourId, held);
}
} // namespace

TEST (ShapeButton, StartsAsTheFrameworkWhiteAndGreyFigureZeroFiringOnPress)
{
    Korvalis_ShapeButton button;

    EXPECT_EQ (button.getName(), "Shape");
    EXPECT_EQ (button.shape, 0);
    EXPECT_TRUE (button.getTriggeredOnMouseDown());
    EXPECT_EQ (button.findColour (Korvalis_ShapeButton::normalColourId).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (button.findColour (Korvalis_ShapeButton::pressedColourId).getARGB(), 0xFF808080u);
    // JUCE finds colours by plain number, so these ids must not meet those of another component.
    EXPECT_EQ ((int) Korvalis_ShapeButton::normalColourId, 0x2000100);
    EXPECT_EQ ((int) Korvalis_ShapeButton::pressedColourId, 0x2000101);
}

TEST (ShapeButton, CornerFiguresFollowTheButtonSize)
{
    struct Case
    {
        Korvalis_ShapeButton::Shape shape;
        float w, h;
        std::vector<juce::Point<float>> points;
    };

    // The corner figures keep fixed distances to the edges and stretch in between. The top left
    // one ends 8 short of the far edges: 20 - 8 = 12, 40 - 8 = 32 and 30 - 8 = 22. The bottom
    // right one has its corner 7 short of them: 20 - 7 = 13, 40 - 7 = 33 and 30 - 7 = 23.
    const Case cases[] = {
        {Korvalis_ShapeButton::cornerTopLeft, 20, 20, {{7, 12}, {7, 7}, {12, 7}}},
        {Korvalis_ShapeButton::cornerBottomRight, 20, 20, {{8, 13}, {13, 13}, {13, 8}}},
        {Korvalis_ShapeButton::cornerTopLeft, 40, 30, {{7, 22}, {7, 7}, {32, 7}}},
        {Korvalis_ShapeButton::cornerBottomRight, 40, 30, {{8, 23}, {33, 23}, {33, 8}}},
        {Korvalis_ShapeButton::chevronLeft, 20, 20, {{12, 6}, {8, 10}, {12, 14}}},
        {Korvalis_ShapeButton::chevronRight, 20, 20, {{8, 6}, {12, 10}, {8, 14}}},
    };

    for (const auto& c : cases)
    {
        const auto path = Korvalis_ShapeButton::createFigure (c.shape, c.w, c.h);
        std::vector<juce::Point<float>> points;

        for (juce::Path::Iterator it (path); it.next();)
        {
            // A start or a line has a single point, x1 and y1. A curve or a closing element would
            // not be described by that point alone, so it fails the test.
            ASSERT_TRUE (it.elementType == juce::Path::Iterator::startNewSubPath ||
                         it.elementType == juce::Path::Iterator::lineTo);
            points.push_back ({it.x1, it.y1});
        }

        EXPECT_EQ (points, c.points) << "shape " << c.shape << " at " << c.w << " x " << c.h;
    }

    EXPECT_EQ (Korvalis_ShapeButton::createFigure (Korvalis_ShapeButton::plus, 20, 20).getBounds(),
               juce::Rectangle<float> (4, 6, 8, 8));
    EXPECT_EQ (Korvalis_ShapeButton::createFigure (Korvalis_ShapeButton::roundedBox, 20, 20).getBounds(),
               juce::Rectangle<float> (5, 6, 10, 8));
    // 6 is none of the figures above and gives an empty path.
    EXPECT_TRUE (Korvalis_ShapeButton::createFigure (Korvalis_ShapeButton::Shape (6), 20, 20).isEmpty());
}

TEST (ShapeButton, UnknownShapeDrawsNothingButStillClicks)
{
    TestWindow window (40, 40);
    Korvalis_ShapeButton button;
    useTestColours (button);
    button.shape = Korvalis_ShapeButton::Shape (7);
    button.setBounds (10, 10, 20, 20);
    window.addAndMakeVisible (button);

    ClickCounter counter;
    button.addListener (&counter);

    EXPECT_EQ (countPixels (snapshot (button), idle, 40), 0);
    EXPECT_EQ (countPixels (snapshot (button), held, 40), 0);

    window.click ({20, 20});
    EXPECT_EQ (counter.clicks, 1);

    // With a known figure the same button draws, so the zero counts above came from the shape
    // number and not from a failed snapshot.
    button.shape = Korvalis_ShapeButton::chevronRight;
    EXPECT_GT (countPixels (snapshot (button), idle, 40), 0);
    // The counter was declared after the button and is destroyed before it, so it has to be taken
    // off the list first.
    button.removeListener (&counter);
}

TEST (ShapeButton, ClickArrivesAtPressAndPressedColourHoldsUntilRelease)
{
    TestWindow window (60, 40);
    Korvalis_ShapeButton button;
    useTestColours (button);
    button.shape = Korvalis_ShapeButton::plus;
    button.setBounds (0, 0, 20, 20);
    window.addAndMakeVisible (button);

    ClickCounter counter;
    button.addListener (&counter);

    EXPECT_GT (countPixels (snapshot (button), idle, 40), 0);

    window.move ({10, 10});
    window.press ({10, 10});
    EXPECT_EQ (counter.clicks, 1) << "the click fires on mouse-down";
    EXPECT_GT (countPixels (snapshot (button), held, 40), 0);
    EXPECT_EQ (countPixels (snapshot (button), idle, 40), 0);

    // Dragged off the button with the mouse button still down: still pressed.
    window.press ({50, 30});
    EXPECT_GT (countPixels (snapshot (button), held, 40), 0);

    // Released outside the button: the colour must go back to idle here too, without the pointer
    // returning.
    window.release ({50, 30});
    EXPECT_EQ (counter.clicks, 1) << "no second click at release";
    EXPECT_GT (countPixels (snapshot (button), idle, 40), 0);
    EXPECT_EQ (countPixels (snapshot (button), held, 40), 0);
    button.removeListener (&counter);
}

TEST (TextButton, StartsWithThemeColoursAndFiresOnPress)
{
    TestWindow window (100, 20);
    Korvalis_TextButton button;

    EXPECT_EQ (button.getName(), "Text");
    EXPECT_TRUE (button.text.isEmpty());
    EXPECT_EQ (button.findColour (Korvalis_TextButton::normalColourId).getARGB(), 0xFFDCDCDCu);
    EXPECT_EQ (button.findColour (Korvalis_TextButton::pressedColourId).getARGB(), 0xFF808080u);

    useTestColours (button);
    button.setBounds (0, 0, 100, 20);
    window.addAndMakeVisible (button);

    EXPECT_EQ (countPixels (snapshot (button), idle, 60), 0) << "empty text draws nothing";

    // The text is read when the button paints, so the next snapshot shows it with no further call.
    button.text = "Default";
    EXPECT_GT (countPixels (snapshot (button), idle, 60), 0);

    ClickCounter counter;
    button.addListener (&counter);
    window.move ({50, 10});
    window.press ({50, 10});
    EXPECT_EQ (counter.clicks, 1);
    EXPECT_GT (countPixels (snapshot (button), held, 60), 0);
    EXPECT_EQ (countPixels (snapshot (button), idle, 60), 0);
    window.release ({50, 10});
    button.removeListener (&counter);
}

TEST (TextButton, LongTextEndsInAnEllipsisInsideTheButton)
{
    Korvalis_TextButton button;
    useTestColours (button);
    button.setBounds (0, 0, 60, 20);
    button.text = "A very long preset name that cannot fit";

    const auto image = snapshot (button);
    // Text is centred: with an ellipsis the drawing stays within the bounds and
    // reaches close to both ends instead of being clipped in the middle of a glyph.
    int leftmost = image.getWidth(), rightmost = -1;

    // Pixels at about half opacity or less are passed over, so the faint edges of glyphs do not
    // widen the extent.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0x80)
            {
                leftmost = std::min (leftmost, x);
                rightmost = std::max (rightmost, x);
            }

    ASSERT_GE (rightmost, 0);
    EXPECT_LT (leftmost, 6);
    EXPECT_GT (rightmost, 48);

    // The line ends in the ellipsis: three narrow, equally low dots after the last letter.
    struct Run
    {
        int first, last, top, bottom;
    };
    std::vector<Run> runs;

    // Joins neighbouring inked columns into runs, each with its range of rows. Ink in columns 3,
    // 4, 5 and 7 gives the runs 3 to 5 and 7 to 7, as the empty column 6 ends the first.
    for (int x = 0; x <= rightmost; ++x)
    {
        int top = image.getHeight(), bottom = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0x80)
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

        if (bottom < 0)
            continue;

        if (!runs.empty() && runs.back().last == x - 1)
        {
            auto& run = runs.back();
            run.last = x;
            run.top = std::min (run.top, top);
            run.bottom = std::max (run.bottom, bottom);
        }
        else
        {
            runs.push_back ({x, x, top, bottom});
        }
    }

    // Three dots and a letter need four runs. The check also keeps size() - 3 and size() - 4 below
    // from wrapping round, as they are unsigned.
    ASSERT_GE (runs.size(), 4u);

    for (size_t i = runs.size() - 3; i < runs.size(); ++i)
    {
        // Both ends are inclusive, so a difference of 3 allows a dot 4 pixels wide and high.
        EXPECT_LE (runs[i].last - runs[i].first, 3);
        EXPECT_LE (runs[i].bottom - runs[i].top, 3);
        EXPECT_EQ (runs[i].bottom, runs.back().bottom);
    }

    EXPECT_GT (runs[runs.size() - 4].bottom - runs[runs.size() - 4].top, 3) << "a letter precedes the dots";
}
