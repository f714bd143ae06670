// The current preset path is written by state restores and read by state
// saves and the preset strip on whatever threads the host uses.

#include "PresetHost.h"
#include "common/TemporaryHome.h"

#include "parameters/Identifiers.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace rivulen::test;

namespace
{
juce::MemoryBlock stateWithPath (const juce::String& path)
{
    juce::XmlElement root (korvalis::kManufacturer);
    root.setAttribute ("presetPath", path);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

// Long enough that the text lives on the heap and a torn copy would read freed memory.
juce::String longPath (int n)
{
    return "/home/someone/Presets/User/" + juce::String::repeatedString ("x", 200) + juce::String (n) + ".kp";
}

bool isOneOfTheWrittenPaths (const juce::String& path)
{
    return path == korvalis::kDefaultPresetPath ||
           (path.startsWith ("/home/someone/Presets/User/") && path.endsWith (".kp"));
}
} // namespace

TEST (PresetPath, GetAndSetHoldTheWholeText)
{
    korvalis::PresetPath path ("~/a.kp");
    EXPECT_EQ (path.get(), "~/a.kp");
    path.set ("/b/c.kp");
    EXPECT_EQ (path.get(), "/b/c.kp");
    path = juce::String ("/d.kp");
    EXPECT_EQ (juce::String (path), "/d.kp");
}

TEST (PresetPath, SetterAnnouncesTheChange)
{
    TemporaryHome home;
    rivulen::test::PresetHost processor;

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    processor.presetManager.addChangeListener (&counter);
    processor.presetManager.setCurrentPresetPath ("/x/y.kp");
    EXPECT_EQ (processor.presetManager.currentPresetPath.get(), "/x/y.kp");
    processor.presetManager.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    processor.presetManager.removeChangeListener (&counter);
}

// State restores on one thread while saves and the strip's reads run on
// others: every read sees one whole path that was written.
TEST (PresetPath, RestoreSaveAndReadOnThreeThreads)
{
    TemporaryHome home;
    rivulen::test::PresetHost processor;

    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < 8; ++i)
        states.push_back (stateWithPath (longPath (i)));

    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};

    std::thread restorer (
        [&]
        {
            for (int i = 0; !stop; ++i)
            {
                const auto& block = states[(size_t) i % states.size()];
                processor.setStateInformation (block.getData(), (int) block.getSize());
            }
        });

    std::thread saver (
        [&]
        {
            while (!stop)
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
                if (xml == nullptr || !isOneOfTheWrittenPaths (xml->getStringAttribute ("presetPath")))
                    ++badReads;
            }
        });

    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto name = juce::File (processor.presetManager.currentPresetPath.get()).getFileNameWithoutExtension();
        if (name.isEmpty())
            ++badReads;
    }

    stop = true;
    restorer.join();
    saver.join();
    EXPECT_EQ (badReads.load(), 0);
}
