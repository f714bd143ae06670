#include "HermeticEnvironment.h"

#include <gtest/gtest.h>

// GoogleTest main for the tests of plain C++ code, which have no JUCE: each
// process runs in an environment of its own, as under JuceTestMain.cpp.
int main (int argc, char** argv)
{
    rivulen::test::HermeticEnvironment environment;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
