/*
 * Checks how a parameter attachment carries values between a widget, the host and other listeners
 * of the same parameter. Listeners get plain values, while edits go in as normalised ones from 0
 * to 1. A recording listener stores its calls, and the tests compare them with the changes and
 * gestures noted in host. Setting a listener already causes one call, so tests that count later
 * calls clear the list first. Changes made on another thread arrive once the message loop runs.
 */
#include "WidgetTestSupport.h"

#include "editor/Korvalis_Knob.h"
#include "editor/Korvalis_ParameterAttachment.h"
#include "parameters/ParameterSet.h"

#include <thread>

namespace rivulen::test
{
namespace
{
    using namespace korvalis;

    // Stores the thread along with the value, since it can be told only while the call is running.
    struct RecordingListener : Korvalis_ParameterListener
    {
        void parameterChanged (juce::RangedAudioParameter* parameter, float value) override
        {
            calls.push_back ({parameter, value, juce::MessageManager::getInstance()->isThisTheMessageThread()});
        }

        struct Call
        {
            juce::RangedAudioParameter* parameter;
            float value;
            bool onMessageThread;
        };

        std::vector<Call> calls;
    };

    using Attachment = WidgetTest;

    TEST_F (Attachment, ListenerReceivesTheCurrentPlainValueBeforeSetListenerReturns)
    {
        Korvalis_ParameterAttachment attachment (state(), kParameter_Range);
        RecordingListener listener;
        EXPECT_TRUE (attachment.isBound());
        EXPECT_EQ (attachment.getParameter(), &parameter (kParameter_Range));
        EXPECT_EQ (attachment.getParameterID(), "Range");

        attachment.setListener (&listener);

        // One call has arrived although no message loop has run, so the first value is delivered
        // inside setListener itself.
        ASSERT_EQ (listener.calls.size(), 1u);
        EXPECT_EQ (listener.calls[0].parameter, &parameter (kParameter_Range));
        EXPECT_FLOAT_EQ (listener.calls[0].value, 60.0f);
        EXPECT_TRUE (listener.calls[0].onMessageThread);

        attachment.setListener (nullptr);
        parameter (kParameter_Range).setValueNotifyingHost (0.9f);
        EXPECT_EQ (listener.calls.size(), 1u);
    }

    TEST_F (Attachment, NormalisedValuesAreLimitedToTheRange)
    {
        Korvalis_ParameterAttachment attachment (state(), kParameter_Range);
        auto& range = parameter (kParameter_Range);

        // 1.7 is cut to 1.0, which is 200 in plain terms; below, -0.2 is cut to 0.0, which is 5.
        // The host sees the limited values too.
        attachment.setNormalisedValue (1.7f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (range.getValue()), 200.0f);

        attachment.setNormalisedValue (-0.2f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (range.getValue()), 5.0f);

        ASSERT_EQ (host.changes.size(), 2u);
        EXPECT_FLOAT_EQ (host.changes[0].value, 1.0f);
        EXPECT_FLOAT_EQ (host.changes[1].value, 0.0f);
    }

    TEST_F (Attachment, SettingTheCurrentValueSendsNothing)
    {
        for (const auto& row : kParameterRows)
        {
            const auto& id = row.identifier;
            Korvalis_ParameterAttachment attachment (state(), id);
            RecordingListener listener;
            attachment.setListener (&listener);
            auto& p = parameter (id);

            for (const float start : {0.0f, 0.1234567f, 0.5f, 0.7777f, 1.0f})
            {
                // Brings the parameter to its start value first and then empties both records, so
                // anything found below comes from the attachment's own write.
                p.setValueNotifyingHost (start);
                host.clear();
                listener.calls.clear();

                // Writes back what the parameter reports, which can differ from start if the
                // parameter rounds to steps.
                attachment.setNormalisedValue (p.getValue());

                EXPECT_TRUE (host.changes.empty()) << id << " at " << start;
                EXPECT_TRUE (listener.calls.empty()) << id << " at " << start;
            }
        }
    }

    TEST_F (Attachment, AWidgetEditReachesEveryListenerOfTheParameterAsAPlainValue)
    {
        Korvalis_ParameterAttachment first (state(), kParameter_Input);
        Korvalis_ParameterAttachment second (state(), kParameter_Input);
        RecordingListener firstListener, secondListener;
        first.setListener (&firstListener);
        second.setListener (&secondListener);
        firstListener.calls.clear();
        secondListener.calls.clear();

        // The gesture calls enclose the edit and reach the host as one begin and one end. The
        // value 0.5 becomes 25 for both listeners, including the one whose attachment made the
        // edit.
        first.beginGesture();
        first.setNormalisedValue (0.5f);
        first.endGesture();

        for (auto* listener : {&firstListener, &secondListener})
        {
            ASSERT_EQ (listener->calls.size(), 1u);
            EXPECT_FLOAT_EQ (listener->calls[0].value, 25.0f);
        }

        ASSERT_EQ (host.gestures.size(), 2u);
        EXPECT_TRUE (host.gestures[0].begin);
        EXPECT_FALSE (host.gestures[1].begin);
        EXPECT_EQ (host.gestures[0].index, indexOf (kParameter_Input));
    }

    TEST_F (Attachment, ChangesFromAnotherThreadArriveCoalescedOnTheMessageThread)
    {
        Korvalis_ParameterAttachment attachment (state(), kParameter_Feedback);
        Korvalis_Knob knob (state(), kParameter_Feedback);
        RecordingListener listener;
        attachment.setListener (&listener);
        listener.calls.clear();

        constexpr int numChanges = 2000;
        std::thread automation (
            [this]
            {
                auto& feedback = parameter (kParameter_Feedback);
                for (int i = 1; i <= numChanges; ++i)
                    feedback.setValueNotifyingHost ((float) i / (float) numChanges * 0.75f);
            });
        // Joined before the message loop runs, so no other thread is at work on the list when it
        // is read, and a call found in it would have come from the automating thread.
        automation.join();

        EXPECT_TRUE (listener.calls.empty()) << "nothing is delivered on the automating thread";
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        ASSERT_FALSE (listener.calls.empty());
        // Fewer than 2000 calls shows that changes were merged, but the last must survive: 2000 /
        // 2000 * 0.75 gives 0.75, or 75 in plain terms.
        EXPECT_LT (listener.calls.size(), (size_t) numChanges);
        for (const auto& call : listener.calls)
            EXPECT_TRUE (call.onMessageThread);
        EXPECT_FLOAT_EQ (listener.calls.back().value, 75.0f);
        EXPECT_FLOAT_EQ (knob.getPosition(), 0.75f);
    }

    TEST_F (Attachment, AnUnknownIdBindsNothing)
    {
        // No parameter has this id. The calls below must then do nothing, and setListener makes no
        // first call because there is no value to pass on.
        Korvalis_ParameterAttachment attachment (state(), "Rnage");
        RecordingListener listener;

        attachment.setListener (&listener);
        attachment.beginGesture();
        attachment.setNormalisedValue (0.9f);
        attachment.endGesture();

        EXPECT_FALSE (attachment.isBound());
        EXPECT_EQ (attachment.getParameter(), nullptr);
        EXPECT_TRUE (attachment.getParameterID().isEmpty());
        EXPECT_TRUE (listener.calls.empty());
        EXPECT_TRUE (host.changes.empty());
        EXPECT_TRUE (host.gestures.empty());

        // A knob with the same id must take a press, a drag and a release without sending anything
        // to the host.
        Korvalis_Knob knob (state(), "Rnage");
        knob.mouseDown (mouseAt (knob, 10.0f, withButton()));
        knob.mouseDrag (mouseAt (knob, 0.0f, withButton()));
        knob.mouseUp (mouseAt (knob, 0.0f));
        EXPECT_TRUE (host.changes.empty());
        EXPECT_TRUE (host.gestures.empty());
    }
} // namespace
} // namespace rivulen::test
