// The state block the host stores: its exact layout, a full round trip, and
// every kind of bad block a project file can hand back.

#include "StateBlockCases.h"
#include "StateHost.h"

#include "parameters/ParameterSet.h"
#include "state/HostState.h"

#include <gtest/gtest.h>

using namespace rivulen::test;

namespace
{
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

juce::MemoryBlock save (rivulen::test::StateHost& processor)
{
    juce::MemoryBlock block ("stale content that must go", 26);
    processor.getStateInformation (block);
    return block;
}

void setAllNormalised (rivulen::test::StateHost& processor, float normalised)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (normalised);
}

TEST (HostState, FreshInstanceBlockLayout)
{
    rivulen::test::StateHost processor;
    const auto block = save (processor);
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    const auto size = (int) block.getSize();

    ASSERT_GT (size, 9);
    EXPECT_EQ (data[0], 0x56);
    EXPECT_EQ (data[1], 0x43);
    EXPECT_EQ (data[2], 0x32);
    EXPECT_EQ (data[3], 0x21);
    EXPECT_EQ ((int) juce::ByteOrder::littleEndianInt (data + 4), size - 9);
    EXPECT_EQ (data[size - 1], 0);

    // The tree lists its entries by identifier; each value is the parameter's
    // real value as the tree renders a float (Range's default of 60 ms comes
    // back from its normalised form a little above 60).
    juce::String entries;
    for (const auto* id : { "Damping", "Depth", "Deviation", "Feedback", "Frequency", "Input", "Range", "Return", "Send", "Stereo" })
        entries << "<PARAM id=\"" << id << "\" value=\""
                << juce::var (processor.valueTreeState.getRawParameterValue (id)->load()).toString() << "\"/>";

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 8), size - 9);
    EXPECT_EQ (text,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
               "<Korvalis presetPath=\"~/.local/share/Korvalis/Rivulen v2/Presets/Factory/Default.kp\">"
               "<Parameters>" + entries + "</Parameters></Korvalis>");
    EXPECT_TRUE (entries.contains ("<PARAM id=\"Deviation\" value=\"150.0\"/>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n\t"));
}

TEST (HostState, SaveThenRestoreIntoFreshInstance)
{
    rivulen::test::StateHost source;
    const auto& parameters = source.getParameters();
    for (int i = 0; i < 10; ++i)
        parameters[i]->setValueNotifyingHost (0.05f + 0.09f * (float) i);
    source.presetManager.currentPresetPath = "/home/someone/Presets/User/My Sound & \"Co\".kp";

    const auto block = save (source);

    rivulen::test::StateHost restored;
    ChangeCounter changes;
    restored.presetManager.addChangeListener (&changes);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    pump();
    restored.presetManager.removeChangeListener (&changes);

    for (int i = 0; i < 10; ++i)
    {
        const auto& id = korvalis::kParameterRows[i].identifier;
        EXPECT_EQ (restored.valueTreeState.getRawParameterValue (id)->load(),
                   source.valueTreeState.getRawParameterValue (id)->load())
            << id;
        EXPECT_EQ (restored.getParameters()[i]->getValue(), parameters[i]->getValue()) << id;
    }
    EXPECT_EQ (restored.presetManager.currentPresetPath, source.presetManager.currentPresetPath);
    EXPECT_EQ (changes.count, 1);

    // What the restored instance saves is what it was given.
    EXPECT_EQ (save (restored), block);
}

// The values the engine and the host see, and the current preset path.
StoredState observe (rivulen::test::StateHost& processor)
{
    StoredState state;
    for (int i = 0; i < 10; ++i)
        state.values[i] = processor.valueTreeState.getRawParameterValue (korvalis::kParameterRows[i].identifier)->load();
    state.path = processor.presetManager.currentPresetPath;
    state.valid = true;
    return state;
}

TEST (HostState, EveryBlockRestoresExactlyWhatItHolds)
{
    // What the valid block restores to, in an instance prepared like the others.
    rivulen::test::StateHost reference;
    setAllNormalised (reference, 0.3f);
    const auto target = targetBlock();
    reference.setStateInformation (target.getData(), (int) target.getSize());
    const auto full = observe (reference);
    ASSERT_EQ (full.path, targetPresetPath);

    for (const auto& c : stateBlockCases())
    {
        SCOPED_TRACE (c.name);
        rivulen::test::StateHost processor;
        setAllNormalised (processor, 0.3f);
        save (processor); // a host usually saves before it restores
        const auto before = observe (processor);

        ChangeCounter changes;
        processor.presetManager.addChangeListener (&changes);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        pump();
        processor.presetManager.removeChangeListener (&changes);

        const auto after = observe (processor);
        const auto expected = expectedState (c.outcome, before, full, limitedValues);

        for (int i = 0; i < 10; ++i)
        {
            EXPECT_TRUE (std::isfinite (after.values[i])) << stateParameterIds[i];

            if (c.outcome == Outcome::limited && ! std::isnan (limitedValues[i]))
                EXPECT_NEAR (after.values[i], expected.values[i], 1.0e-5f) << stateParameterIds[i];
            else
                EXPECT_EQ (after.values[i], expected.values[i]) << stateParameterIds[i];
        }

        EXPECT_EQ (after.path, expected.path);
        EXPECT_EQ (changes.count, expected.path != before.path ? 1 : 0);

        // The next save carries the restored path and all ten parameters, and
        // brings another instance to the same values.
        const auto block = save (processor);
        const auto saved = readStoredState (block);
        EXPECT_TRUE (saved.valid);
        EXPECT_EQ (saved.path, expected.path);

        rivulen::test::StateHost next;
        next.setStateInformation (block.getData(), (int) block.getSize());
        const auto reloaded = observe (next);
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR (reloaded.values[i], after.values[i], 1.0e-4f) << "saved again: " << stateParameterIds[i];
    }
}

TEST (HostState, NullDataChangesNothing)
{
    rivulen::test::StateHost processor;
    const auto before = save (processor);
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (save (processor), before);
}
} // namespace
