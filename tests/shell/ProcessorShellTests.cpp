/*
 * Checks the processor as a host sees it: which bus layouts it takes, what it answers to fixed
 * questions, that MIDI comes through a block unchanged, and that its parameters reach the engine.
 * The parameters are checked twice. First each parameter row is mapped to a member of the engine's
 * parameter struct and compared with that member's starting value. Then the processor and a bare
 * engine run side by side on the same input and must give equal samples, which needs both to be
 * prepared from the same random seed.
 */
#include "common/ExpectedIdentity.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

// Gives one bus each way, even for a disabled set, so a case varies only in its channel sets and
// not in the number of buses.
juce::AudioProcessor::BusesLayout layout (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

TEST (ProcessorShell, AcceptsExactlyThreeLayouts)
{
    KorvalisTemplateAudioProcessor processor;
    // Sets are compared, not channel counts: the canonical set of two channels is stereo and is
    // accepted, while two discrete channels are refused although the count is the same.
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::stereo(), Set::disabled(), false},
        {Set::canonicalChannelSet (2), Set::canonicalChannelSet (2), true},
        {Set::discreteChannels (2), Set::discreteChannels (2), false},
        {Set::discreteChannels (1), Set::mono(), false},
        {Set::createLCR(), Set::createLCR(), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorShell, FixedAnswers)
{
    KorvalisTemplateAudioProcessor processor;
    EXPECT_EQ (processor.getName(), rivulen::test::expected::productName);
    EXPECT_EQ (processor.getTailLengthSeconds(), 300.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    // There is a single program, so index 3 is out of range and the current program must still
    // read 0 below.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorShell, MidiPassesUntouched)
{
    KorvalisTemplateAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 10);
    // A copy of the raw bytes, so that the events' sample positions and order are compared along
    // with the messages.
    const auto before = midi.data;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (midi.data, before);
}

// Every parameter drives a block value of its own in the engine, and the
// engine's own starting values are the parameters' defaults.
TEST (ProcessorShell, EveryParameterDrivesItsOwnEngineValue)
{
    const korvalis::EngineParameters engineDefaults;
    // Pointers to members compare equal only for the same member, which is how two parameters
    // sharing one engine value would show up.
    std::vector<float korvalis::EngineParameters::*> seen;

    for (const auto& row : korvalis::kParameterRows)
    {
        SCOPED_TRACE (row.identifier);
        const auto field = korvalis::getEngineField (row.identifier);
        // Stops the test here on null, because the pointer is dereferenced below.
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (std::count (seen.begin(), seen.end(), field), 0);
        seen.push_back (field);
        EXPECT_EQ (engineDefaults.*field, row.definition.defaultValue);
    }

    EXPECT_EQ (korvalis::getEngineField ("Bypass"), nullptr);
    // Works because the members are floats without padding: ten distinct fields fill 40 bytes, and
    // an eleventh float that no row maps to would make 44.
    EXPECT_EQ (sizeof (korvalis::EngineParameters), seen.size() * sizeof (float))
        << "an engine value no parameter sets";
}

// Each parameter, moved away from its default, changes the processor's sound
// exactly as the engine's value of the same name changes the bare engine's,
// given the same values for all others.
TEST (ProcessorShell, EveryParameterReachesTheEngineValueOfItsName)
{
    using korvalis::EngineParameters;
    // Written out by hand instead of asking getEngineField, so that a wrong mapping there cannot
    // confirm itself.
    const std::pair<const char*, float EngineParameters::*> expected[] = {
        {"Range", &EngineParameters::range},       {"Deviation", &EngineParameters::deviation},
        {"Feedback", &EngineParameters::feedback}, {"Damping", &EngineParameters::damping},
        {"Stereo", &EngineParameters::stereo},     {"Frequency", &EngineParameters::frequency},
        {"Depth", &EngineParameters::depth},       {"Input", &EngineParameters::input},
        {"Send", &EngineParameters::send},         {"Return", &EngineParameters::returnLevel},
    };
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256, numBlocks = 100;

    for (const auto& moved : expected)
    {
        const juce::String name (moved.first);
        SCOPED_TRACE (name);
        KorvalisTemplateAudioProcessor processor;
        auto& state = processor.valueTreeState;

        // The modulation runs in every case, so that Frequency is heard too.
        const auto setNormalised = [&state] (const juce::String& id, float normalised)
        { state.getParameter (id)->setValueNotifyingHost (normalised); };
        // Depth goes first: when it is also the parameter under test, the next line replaces 0.5
        // with 0.8.
        setNormalised ("Depth", 0.5f);
        setNormalised (name, name == "Depth" ? 0.8f : 0.3f);

        EngineParameters engineValues;

        // Read after both changes, and as plain values rather than the 0 to 1 range used for
        // setting.
        for (const auto& [id, field] : expected)
            engineValues.*field = state.getRawParameterValue (id)->load();

        // The generator is shared by the whole process. Without the same seed before each
        // preparation, the second engine would carry on the random sequence where the first
        // stopped, and anything drawn from it would differ.
        std::srand (1);
        processor.prepareToPlay (sampleRate, blockSize);
        korvalis::CascadeEngine engine;
        std::srand (1);
        ASSERT_TRUE (engine.prepare (sampleRate, blockSize));

        juce::AudioBuffer<float> viaProcessor (2, blockSize), viaEngine (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < numBlocks; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // Time runs on across blocks. The tones stop at sample 2400, inside block 9, so
                // the remaining blocks compare only what the engines still ring out. The two
                // channels differ in pitch, so swapped channels would be noticed.
                const auto t = block * blockSize + i;
                viaProcessor.setSample (0, i, t < 2400 ? std::sin (0.05f * (float) t) : 0.0f);
                viaProcessor.setSample (1, i, t < 2400 ? std::sin (0.031f * (float) t) : 0.0f);
            }

            // Both sides process in place, so the input must be copied before either one runs.
            viaEngine.makeCopyOf (viaProcessor);
            processor.processBlock (viaProcessor, midi);
            engine.process (engineValues, viaEngine.getArrayOfWritePointers(), 2, 2, blockSize);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (viaProcessor.getSample (channel, i), viaEngine.getSample (channel, i))
                        << "channel " << channel << ", block " << block << ", sample " << i;
        }
    }
}
} // namespace
