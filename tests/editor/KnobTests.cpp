/*
 * Tests the knob widget bound to a parameter by calling its mouse handlers directly with made-up
 * events. A press, drag and release change the knob's position and the parameter, and the
 * fixture's host records the gestures and value changes that result. The helpers share one mouse
 * position, so successive drags continue where the last one stopped. The last test renders the
 * knob and probes single pixels for its disc, marks and dot.
 */
#include "WidgetTestSupport.h"

#include "editor/Korvalis_Knob.h"
#include "editor/Theme.h"
#include "parameters/Identifiers.h"

#include <cmath>

namespace rivulen::test
{
namespace
{
    using namespace korvalis;

    class Knob : public WidgetTest
    {
    protected:
        Knob()
        {
            knob.setBounds (0, 0, 66, 66);
            // Forgets whatever the host recorded during construction, so the counts in the tests
            // start at zero.
            host.clear();
        }

        // Drags in steps of `step` units (negative is up), starting at y 100.
        void drag (int steps, float step, int modifiers = 0)
        {
            for (int i = 1; i <= steps; ++i)
            {
                // The position is kept between calls: a drag of 200 units up followed by one unit
                // down is a single movement that turns round, as a real mouse makes it.
                mouseY += step;
                knob.mouseDrag (mouseAt (knob, mouseY, withButton (modifiers)));
            }
        }

        void press (int modifiers = 0, int clicks = 1)
        {
            knob.mouseDown (mouseAt (knob, mouseY, withButton (modifiers), clicks));
        }
        void release() { knob.mouseUp (mouseAt (knob, mouseY)); }

        float feedback() { return parameter (kParameter_Feedback).getValue(); }

        // Built from the base class's state, which exists by then because base classes are
        // constructed first.
        Korvalis_Knob knob{state(), kParameter_Feedback};
        float mouseY = 100.0f;
    };

    TEST_F (Knob, DragsUpByAHundredUnits)
    {
        const struct
        {
            // A drag of 20 steps of 5 covers 100 units. Without a modifier a unit is worth 0.003,
            // so 0.5 becomes 0.8; with shift it is a tenth of that, so 0.5 becomes 0.53.
            int modifiers;
            float expected;
        } cases[] = {{0, 0.8f}, {juce::ModifierKeys::shiftModifier, 0.53f}};

        for (const auto& c : cases)
        {
            parameter (kParameter_Feedback).setValueNotifyingHost (0.5f);
            // The knob follows a change made from outside at once; no messages are pumped here.
            EXPECT_FLOAT_EQ (knob.getPosition(), 0.5f);

            press (c.modifiers);
            drag (20, -5.0f, c.modifiers);
            release();

            EXPECT_NEAR (feedback(), c.expected, 1.0e-5f) << c.modifiers;
            EXPECT_NEAR (knob.getPosition(), c.expected, 1.0e-5f);
        }
    }

    TEST_F (Knob, EveryPressIsOneHostGesture)
    {
        press();
        drag (10, -1.0f);
        release();

        // One begin at the press and one end at the release, however many drag steps lie between.
        // The ten changes come from the ten steps, so press and release send no value of their
        // own.
        ASSERT_EQ (host.gestures.size(), 2u);
        EXPECT_TRUE (host.gestures[0].begin);
        EXPECT_FALSE (host.gestures[1].begin);
        EXPECT_EQ (host.gestures[0].index, indexOf (kParameter_Feedback));
        EXPECT_EQ (host.changes.size(), 10u);
    }

    TEST_F (Knob, PushingPastTheTopSendsNothingAndComingBackActsAtOnce)
    {
        press();
        drag (200, -1.0f); // 0.5 + 0.6: the top is reached after 167 units
        EXPECT_FLOAT_EQ (feedback(), 1.0f);
        EXPECT_FLOAT_EQ (knob.getPosition(), 1.0f);

        // The top is reached at step 167, since 0.5 / 0.003 is 166.7. The 133 units pushed beyond
        // it must not be remembered, or the knob would stay stuck until the mouse had come all the
        // way back.
        const auto sentAtTheTop = host.changes.size();
        drag (100, -1.0f);
        EXPECT_EQ (host.changes.size(), sentAtTheTop);
        EXPECT_FLOAT_EQ (knob.getPosition(), 1.0f);

        // One unit down gives 1.0 - 0.003 = 0.997 straight away.
        drag (1, 1.0f);
        EXPECT_EQ (host.changes.size(), sentAtTheTop + 1);
        EXPECT_NEAR (feedback(), 0.997f, 1.0e-5f);
        release();
    }

    TEST_F (Knob, ResetPressesRestoreTheDefaultAndIgnoreTheDrag)
    {
        const struct
        {
            const char* name;
            int modifiers;
            int clicks;
        } cases[] = {{"double-click", 0, 2}, {"alt-click", juce::ModifierKeys::altModifier, 1}};

        for (const auto& c : cases)
        {
            // Starting at 0.9 makes the reset a real change. The record is cleared afterwards so
            // that this change isn't counted below.
            parameter (kParameter_Feedback).setValueNotifyingHost (0.9f);
            host.clear();

            press (c.modifiers, c.clicks);
            EXPECT_FLOAT_EQ (parameter (kParameter_Feedback).convertFrom0to1 (feedback()), 50.0f) << c.name;
            drag (30, -2.0f);
            EXPECT_FLOAT_EQ (feedback(), 0.5f) << c.name;
            release();

            ASSERT_EQ (host.gestures.size(), 2u) << c.name;
            EXPECT_TRUE (host.gestures[0].begin);
            EXPECT_FALSE (host.gestures[1].begin);
            // The single change is the reset itself; the 30 drag steps after it send nothing,
            // although the gesture stays open until the release.
            EXPECT_EQ (host.changes.size(), 1u) << c.name;

            // The next ordinary press drags again.
            press();
            drag (10, -1.0f);
            release();
            // Ten units from the restored 0.5 add 0.03, so the press that reset the knob leaves no
            // trace in the next one.
            EXPECT_NEAR (feedback(), 0.53f, 1.0e-5f) << c.name;
        }
    }

    TEST_F (Knob, PositionStaysWithinTheUnitRange)
    {
        auto* p = &parameter (kParameter_Feedback);
        const struct
        {
            // The callback takes plain values from 0 to 100, and the position is their share of
            // that range: 25 gives 0.25. Values outside are limited, and NaN ends up at the top,
            // so the position stays a usable number for drawing.
            float plain, position;
        } cases[] = {{150.0f, 1.0f}, {-20.0f, 0.0f}, {25.0f, 0.25f}, {std::nanf (""), 1.0f}};

        for (const auto& c : cases)
        {
            knob.parameterChanged (p, c.plain);
            EXPECT_FLOAT_EQ (knob.getPosition(), c.position) << c.plain;
        }

        press();
        // 500 units down are worth 1.5, more than the whole range, so the result is 0 from any
        // starting position.
        drag (50, 10.0f);
        EXPECT_EQ (knob.getPosition(), 0.0f);
        release();
    }

    TEST_F (Knob, ListenersHearEveryMouseEventAndMayDeleteTheKnob)
    {
        struct Counter : Korvalis_Knob::Listener
        {
            void knobChanged (Korvalis_Knob*) override { ++count; }
            int count = 0;
        } counter, second;

        knob.addListener (&counter);
        press();
        drag (3, -1.0f);
        release();
        // One call for the press, three for the drag steps and one for the release.
        EXPECT_EQ (counter.count, 5);
        // The counter is a local and dies before the fixture's knob, so it has to be unsubscribed
        // here.
        knob.removeListener (&counter);

        struct Deleter : Korvalis_Knob::Listener
        {
            // Deletes the knob from inside its own mouseDown, so the handler must not touch the
            // knob or its list of listeners once a callback has done this.
            void knobChanged (Korvalis_Knob*) override { owned.reset(); }
            std::unique_ptr<Korvalis_Knob> owned;
        } deleter;

        deleter.owned = std::make_unique<Korvalis_Knob> (state(), kParameter_Depth);
        auto* doomed = deleter.owned.get();
        doomed->addListener (&second);
        doomed->addListener (&deleter); // the list calls the latest subscriber first
        doomed->mouseDown (mouseAt (*doomed, 10.0f, withButton()));
        EXPECT_EQ (deleter.owned, nullptr);
        // The deleter runs first and the knob is gone, so the walk through the listeners has to
        // stop before it reaches this one.
        EXPECT_EQ (second.count, 0);
    }

    // The knob as the editor dresses it: group colour body, background dot.
    Korvalis_Knob& dressed (Korvalis_Knob& knob, juce::Colour body)
    {
        knob.setBounds (0, 0, 66, 66);
        knob.setColour (Korvalis_Knob::bodyColourId, body);
        knob.setColour (Korvalis_Knob::pointerColourId, Colours::background);
        return knob;
    }

    TEST_F (Knob, DrawsDiscHoleAndEndMarks)
    {
        const struct
        {
            const char* name;
            const juce::String& id;
            bool bipolar;
            float position;
        } cases[] = {{"knob-minimum", kParameter_Depth, false, 0.0f},
                     {"knob-bipolar-centre", kParameter_Damping, true, 0.5f},
                     {"knob-maximum", kParameter_Input, false, 1.0f}};

        for (const auto& c : cases)
        {
            Korvalis_Knob k (state(), c.id);
            dressed (k, Colours::blue).bipolar = c.bipolar;
            // Set after the knob exists, so the picture also depends on the knob following its
            // parameter.
            parameter (c.id).setValueNotifyingHost (c.position);
            const auto image = render (k, Colours::background);
            saveScreenshot (image, c.name);

            // The body check allows more difference than the background check, 40 against 8 per
            // channel, so slight shading of the disc passes while the background stays distinct.
            auto isBody = [&image] (int x, int y) { return isNear (image.getPixelAt (x, y), Colours::blue, 40); };
            auto isBackground = [&image] (int x, int y)
            { return isNear (image.getPixelAt (x, y), Colours::background, 8); };
            // The 2 x 2 marks are round: each of their four pixels is mostly, not fully, covered.
            auto isMark = [&image] (int x, int y)
            {
                // The blue channel decides: a pixel counts as a mark once it is past the midpoint
                // between background and body blue, that is, more than half covered.
                const auto blue = image.getPixelAt (x, y).getBlue();
                return blue > (Colours::background.getBlue() + Colours::blue.getBlue()) / 2;
            };

            EXPECT_TRUE (isBody (33, 33) && isBody (12, 33) && isBody (54, 33)) << c.name << ": disc";
            EXPECT_TRUE (isBackground (3, 33)) << c.name << ": outside the disc";

            for (int dx : {0, 1})
                for (int dy : {0, 1})
                {
                    EXPECT_TRUE (isMark (9 + dx, 53 + dy)) << c.name << ": left end mark";
                    EXPECT_TRUE (isMark (55 + dx, 53 + dy)) << c.name << ": right end mark";
                    // In a knob that isn't bipolar, all four pixels of the centre mark have to be
                    // missing.
                    EXPECT_EQ (isMark (32 + dx, 1 + dy), c.bipolar) << c.name << ": centre mark";
                }

            // The dot turns clockwise about the centre from (20, 46).
            const auto angle = 4.7f * c.position;
            // Rotates the offset (-13, 13) from the centre (33, 33) by up to 4.7 radians. Position
            // 0 leaves the dot at (20, 46), 0.5 puts it near (33, 15) at the top, and 1 near (46,
            // 46), the mirror image of the start.
            const auto dotX = 33.0f + (-13.0f * std::cos (angle) - 13.0f * std::sin (angle));
            const auto dotY = 33.0f + (-13.0f * std::sin (angle) + 13.0f * std::cos (angle));
            EXPECT_TRUE (isBackground (juce::roundToInt (dotX), juce::roundToInt (dotY))) << c.name << ": dot";
            // Mirrors the dot through the centre, for example (33, 15) to (33, 51). Body colour
            // there shows that the hole found above is the dot and not a ring or a second hole.
            EXPECT_TRUE (isBody (juce::roundToInt (2.0f * 33.0f - dotX), juce::roundToInt (2.0f * 33.0f - dotY)))
                << c.name << ": no dot opposite";
        }
    }
} // namespace
} // namespace rivulen::test
