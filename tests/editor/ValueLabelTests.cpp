/*
 * Checks the label that shows a parameter's value as text: its first text, how it follows changes
 * from a knob or the host, its clicks and its repaints. Label and knob are not connected to each
 * other but share the parameter through state(), and each test gets a fresh processor with default
 * values. Mouse events are made by hand and passed straight to the widgets, so no window is
 * needed.
 */
#include "WidgetTestSupport.h"

#include "editor/Korvalis_Knob.h"
#include "editor/Theme.h"
#include "editor/Korvalis_Label.h"
#include "parameters/Identifiers.h"

namespace rivulen::test
{
namespace
{
    using namespace korvalis;

    using ValueLabel = WidgetTest;

    TEST_F (ValueLabel, ShowsTheValueTextAtOnce)
    {
        const struct
        {
            const juce::String& id;
            const char* text;
        } cases[] = {{kParameter_Range, "60 ms"},
                     {kParameter_Frequency, "0.50 Hz"},
                     {kParameter_Feedback, "50.0 %"},
                     {kParameter_Damping, "0.0 %"},
                     {kParameter_Input, "100.0 %"}};

        for (const auto& c : cases)
        {
            // No message loop runs between construction and check, so the constructor itself has
            // to set the text.
            Korvalis_Label label (state(), c.id);
            EXPECT_EQ (label.getText(), c.text) << c.id;
        }

        Korvalis_Label label (state(), kParameter_Range);
        EXPECT_TRUE (label.getFont() == Fonts::label.get());
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), Colours::white.getARGB());
        EXPECT_FALSE (label.isEditableOnSingleClick());
        EXPECT_FALSE (label.isEditableOnDoubleClick());
    }

    TEST_F (ValueLabel, FollowsAKnobDrag)
    {
        Korvalis_Knob knob (state(), kParameter_Range);
        Korvalis_Label label (state(), kParameter_Range);
        auto& range = parameter (kParameter_Range);

        float y = 200.0f;
        knob.mouseDown (mouseAt (knob, y, withButton()));
        // Forty steps of 3 pixels take the pointer from 200 up to 80. The label is compared after
        // each step without running messages, so it has to update within the parameter change
        // itself.
        for (int i = 0; i < 40; ++i)
        {
            y -= 3.0f;
            knob.mouseDrag (mouseAt (knob, y, withButton()));
            EXPECT_EQ (label.getText(), range.getCurrentValueAsText()) << i;
        }
        knob.mouseUp (mouseAt (knob, y));

        EXPECT_EQ (label.getText(), range.getText (range.getValue(), 100));
        // Guards the checks above: had the drag not moved the value, they would all pass on an
        // unchanged label.
        EXPECT_NE (label.getText(), "60 ms");

        // The host speaks in normalised values, so 1.0 is the top of the range, 200 ms.
        range.setValueNotifyingHost (1.0f);
        EXPECT_EQ (label.getText(), "200 ms");
    }

    TEST_F (ValueLabel, ClicksOpenNoEditorAndOnlyNotify)
    {
        juce::Component parent;
        parent.setSize (100, 40);
        Korvalis_Label label (state(), kParameter_Frequency);
        label.setBounds (0, 0, 66, 20);
        parent.addAndMakeVisible (label);

        struct Counter : Korvalis_Label::Listener
        {
            void labelClicked (Korvalis_Label*) override { ++count; }
            int count = 0;
        } counter;
        label.addListener (&counter);

        const auto down = mouseAt (label, 10.0f, withButton());
        // Calling through the Component base reaches the label's override by virtual dispatch,
        // whatever access the label gives it.
        static_cast<juce::Component&> (label).mouseDown (down);
        label.mouseUp (mouseAt (label, 10.0f));
        static_cast<juce::Component&> (label).mouseDown (mouseAt (label, 10.0f, withButton(), 2));
        static_cast<juce::Component&> (label).mouseDoubleClick (mouseAt (label, 10.0f, withButton(), 2));
        label.mouseUp (mouseAt (label, 10.0f, {}, 2));
        // Lets anything posted to the message queue, such as an editor opened later, happen before
        // the checks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // One for each release: the double-click event between the second press and its release
        // must not add a third.
        EXPECT_EQ (counter.count, 2);
        EXPECT_FALSE (label.isBeingEdited());
        EXPECT_EQ (label.getCurrentTextEditor(), nullptr);
        EXPECT_EQ (label.getText(), "0.50 Hz");
        EXPECT_FLOAT_EQ (parameter (kParameter_Frequency).convertFrom0to1 (parameter (kParameter_Frequency).getValue()),
                         0.5f);
        // The counter is declared after the label and so is destroyed before it; the label must
        // not keep a pointer to it.
        label.removeListener (&counter);
    }

    TEST_F (ValueLabel, TheSameTextIsNotSetAgain)
    {
        juce::Component parent;
        parent.setSize (100, 40);
        Korvalis_Label label (state(), kParameter_Range);
        label.setBounds (0, 0, 66, 20);
        parent.addAndMakeVisible (label);
        auto* probe = new RepaintProbe;
        // The label takes ownership of the probe, so the test must not delete it.
        label.setCachedComponentImage (probe);
        // Installing the probe can itself ask for a repaint, which must not be counted.
        probe->count = 0;
        auto& range = parameter (kParameter_Range);

        // 60.4 still reads "60 ms", so no repaint is allowed. The step to 61 then changes the text
        // and also proves that the probe does notice repaints.
        range.setValueNotifyingHost (range.convertTo0to1 (60.4f));
        EXPECT_EQ (label.getText(), "60 ms");
        EXPECT_EQ (probe->count, 0);

        range.setValueNotifyingHost (range.convertTo0to1 (61.0f));
        EXPECT_EQ (label.getText(), "61 ms");
        EXPECT_GT (probe->count, 0);
        // This deletes the probe, so its count cannot be read after this point.
        label.setCachedComponentImage (nullptr);
    }

    TEST_F (ValueLabel, Screenshot)
    {
        Korvalis_Label label (state(), kParameter_Range);
        label.setBounds (0, 0, 66, 20);
        label.setColour (juce::Label::textColourId, Colours::blue);
        saveScreenshot (render (label, Colours::background), "value-label-range");
    }
} // namespace
} // namespace rivulen::test
