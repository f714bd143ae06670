#include "HermeticEnvironment.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// GoogleTest main with JUCE's message manager alive for the whole run, on
// this (the message) thread, in an environment of the process's own.
int main (int argc, char** argv)
{
    rivulen::test::HermeticEnvironment environment;
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
