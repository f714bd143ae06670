/*
 * Checks a canvas that draws 32 rings in a row, through the geometry that getRing gives and
 * through rendered pixels. Three parameters shape the rings: range sets the diameter, deviation
 * adds to it by a random share per ring, and stereo moves the centres up or down by another. The
 * shares are drawn when a canvas is built, so the test that needs known ones seeds the generator
 * just before, while others set deviation or stereo to zero.
 */
#include "WidgetTestSupport.h"

#include "editor/Korvalis_Canvas.h"
#include "editor/Theme.h"
#include "parameters/Identifiers.h"

#include <cstdlib>

namespace rivulen::test
{
namespace
{
    using namespace korvalis;

    class Canvas : public WidgetTest
    {
    protected:
        Canvas() { canvas.setBounds (0, 67, 454, 140); }

        void set (const juce::String& id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

        Korvalis_Canvas canvas{state(), kParameter_Range, kParameter_Deviation, kParameter_Stereo};
    };

    TEST_F (Canvas, RepaintsForItsThreeParametersOnly)
    {
        // The canvas takes ownership of the probe, which is deleted when the image is set to null
        // at the end.
        RepaintProbe* probe = new RepaintProbe;
        canvas.setCachedComponentImage (probe);
        // JUCE passes on no repaint for a hidden component, so without this the counts would stay
        // at zero.
        canvas.setVisible (true);

        const struct
        {
            const juce::String& id;
            bool repaints;
        } cases[] = {{kParameter_Range, true},     {kParameter_Deviation, true}, {kParameter_Stereo, true},
                     {kParameter_Feedback, false}, {kParameter_Damping, false},  {kParameter_Frequency, false},
                     {kParameter_Depth, false},    {kParameter_Input, false},    {kParameter_Send, false},
                     {kParameter_Return, false}};

        for (const auto& c : cases)
        {
            probe->count = 0;
            set (c.id, 0.123f);
            EXPECT_EQ (probe->count > 0, c.repaints) << c.id;
        }

        canvas.setCachedComponentImage (nullptr);
    }

    TEST_F (Canvas, StereoZeroPutsEveryCentreOnOneLine)
    {
        set (kParameter_Stereo, 0.0f);

        for (int i = 0; i < Korvalis_Canvas::kNumRings; ++i)
        {
            const auto ring = canvas.getRing (i);
            EXPECT_FLOAT_EQ (ring.bounds.getCentreY(), 68.0f) << i;
            // Centres lie 404 / 32 = 12.625 apart: ring 1 is at 45.625 and ring 31 at 424.375.
            EXPECT_NEAR (ring.bounds.getCentreX(), 33.0f + (float) i * 404.0f / 32.0f, 1.0e-4f) << i;
            EXPECT_GE (ring.opacity, 0.2f);
            EXPECT_LE (ring.opacity, 1.0f);
        }

        // Indices just outside 0 to 31 give an empty ring.
        EXPECT_TRUE (canvas.getRing (-1).bounds.isEmpty());
        EXPECT_TRUE (canvas.getRing (32).bounds.isEmpty());
        EXPECT_FLOAT_EQ (canvas.getRing (0).bounds.getCentreX(), 33.0f);
        EXPECT_FLOAT_EQ (canvas.getRing (31).bounds.getCentreX(), 33.0f + 31.0f * 404.0f / 32.0f);
    }

    TEST_F (Canvas, RangeSetsTheDiameterWhenDeviationIsZero)
    {
        // Takes the random part out of the sizes, so that all rings share the diameter 10 + 10 *
        // range: 0.5 gives 15.
        set (kParameter_Deviation, 0.0f);

        const struct
        {
            float range, diameter;
        } cases[] = {{0.0f, 10.0f}, {1.0f, 20.0f}, {0.5f, 15.0f}};

        for (const auto& c : cases)
        {
            set (kParameter_Range, c.range);
            for (int i = 0; i < Korvalis_Canvas::kNumRings; ++i)
            {
                EXPECT_FLOAT_EQ (canvas.getRing (i).bounds.getWidth(), c.diameter) << c.range << " ring " << i;
                EXPECT_FLOAT_EQ (canvas.getRing (i).bounds.getHeight(), c.diameter);
            }
        }
    }

    TEST_F (Canvas, RingTablesComeFromTheSystemGenerator)
    {
        constexpr unsigned seed = 20261222;
        // Repeats the canvas's own draws from the same seed: three numbers per ring, in the order
        // spread, opacity, size. An added or swapped draw would shift the values that follow.
        std::srand (seed);
        float spread[32], opacity[32], size[32];
        for (int i = 0; i < 32; ++i)
        {
            // With a generator that ends at 2^31 - 1, a draw of 2^30 gives spread 0, opacity 0.6
            // and size 0.5, the middle of the ranges -1 to 1, 0.2 to 1 and 0 to 1.
            spread[i] = (float) std::rand() * 0x1p-30f - 1.0f;
            opacity[i] = (float) std::rand() * 3.7252904e-10f + 0.2f;
            size[i] = (float) std::rand() * 0x1p-31f;
        }

        // Seeded again straight before the canvas is built; the fixture's canvas made its draws
        // earlier and takes none of these.
        std::srand (seed);
        Korvalis_Canvas seeded (state(), kParameter_Range, kParameter_Deviation, kParameter_Stereo);
        seeded.setBounds (0, 0, 454, 140);
        set (kParameter_Range, 1.0f);
        set (kParameter_Deviation, 1.0f);
        set (kParameter_Stereo, 1.0f);

        for (int i = 0; i < 32; ++i)
        {
            const auto ring = seeded.getRing (i);
            EXPECT_EQ (ring.opacity, opacity[i]) << i;
            // With all three amounts at 1 the width runs from 20 to 40 and, below, the centre
            // height from 23 to 113.
            EXPECT_FLOAT_EQ (ring.bounds.getWidth(), 20.0f * size[i] + 20.0f) << i;
            EXPECT_NEAR (ring.bounds.getCentreY(), 68.0f + 45.0f * spread[i], 1.0e-4f) << i;
            EXPECT_GE (spread[i], -1.0f);
            EXPECT_LE (spread[i], 1.0f);
        }

        // A second canvas draws its own pattern.
        Korvalis_Canvas other (state(), kParameter_Range, kParameter_Deviation, kParameter_Stereo);
        other.setBounds (0, 0, 454, 140);
        int differing = 0;
        for (int i = 0; i < 32; ++i)
            differing += other.getRing (i).bounds != seeded.getRing (i).bounds ? 1 : 0;
        EXPECT_GT (differing, 16);
    }

    TEST_F (Canvas, UnknownIdsLeaveTheirAmountsAtZero)
    {
        Korvalis_Canvas partial (state(), kParameter_Range, "nothing", "");
        partial.setBounds (0, 0, 454, 140);
        set (kParameter_Range, 1.0f);
        set (kParameter_Deviation, 1.0f);
        set (kParameter_Stereo, 1.0f);

        for (int i = 0; i < 32; ++i)
        {
            EXPECT_FLOAT_EQ (partial.getRing (i).bounds.getWidth(), 20.0f);
            EXPECT_FLOAT_EQ (partial.getRing (i).bounds.getCentreY(), 68.0f);
        }
    }

    TEST_F (Canvas, DrawsRingsInTheRingColour)
    {
        canvas.setColour (Korvalis_Canvas::ringColourId, Colours::blue);
        canvas.setColour (Korvalis_Canvas::backdropColourId, Colours::dark);
        set (kParameter_Deviation, 0.0f);
        set (kParameter_Stereo, 0.0f);
        set (kParameter_Range, 1.0f);

        const auto flat = render (canvas, Colours::background);
        saveScreenshot (flat, "canvas-flat");

        // The outline of ring 0 (centre 33, 68, radius 10) and its empty middle.
        const auto top = flat.getPixelAt (33, 58);
        // Rings can be as faint as an opacity of 0.2, so the test asks for more blue than the
        // background instead of the exact ring colour.
        EXPECT_GT (top.getBlue(), Colours::background.getBlue() + 20) << top.toDisplayString (true);
        EXPECT_GT (top.getBlue(), top.getRed());
        EXPECT_TRUE (isNear (flat.getPixelAt (33, 68), Colours::background, 2));
        EXPECT_TRUE (isNear (flat.getPixelAt (33, 20), Colours::background, 2));

        set (kParameter_Deviation, 0.5f);
        set (kParameter_Stereo, 0.5f);
        // The plain value 60 in normalised form: (60 - 5) / (200 - 5).
        set (kParameter_Range, 55.0f / 195.0f);
        saveScreenshot (render (canvas, Colours::background), "canvas-defaults");

        set (kParameter_Deviation, 1.0f);
        set (kParameter_Stereo, 1.0f);
        set (kParameter_Range, 1.0f);
        saveScreenshot (render (canvas, Colours::background), "canvas-maximum");
    }
} // namespace
} // namespace rivulen::test
