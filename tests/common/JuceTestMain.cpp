#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// GoogleTest main with JUCE's message manager alive for the whole run, on
// this (the message) thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
