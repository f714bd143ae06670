// The state block through the real bundle, as a DAW stores and restores it:
// JUCE's VST 3 wrapper adds its trailer behind the block, the hosting side
// wraps component and controller state in its own container.

#include "state/StateBlockCases.h"

#include "common/HangCheck.h"
#include "common/HostHarness.h"
#include "common/HostileDocuments.h"

#include <gtest/gtest.h>

using namespace rivulen::test;

namespace
{
juce::MemoryBlock hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

// The component's stream inside the hosting side's container: the plug-in's
// block followed by the wrapper's trailer.
juce::MemoryBlock componentStream (const juce::MemoryBlock& host)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int) host.getSize());
    juce::MemoryBlock stream;

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        ADD_FAILURE() << "no component state in the host's block";
    else
        stream.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

    return stream;
}

juce::MemoryBlock withComponentStream (const juce::MemoryBlock& host, const juce::MemoryBlock& stream)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int) host.getSize());
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// The plug-in's own block at the front of a component stream.
size_t pluginBlockSize (const juce::MemoryBlock& stream)
{
    if (stream.getSize() < 9)
        return 0;
    return (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (stream.getData()) + 4) + 9;
}

juce::MemoryBlock pluginBlock (const juce::MemoryBlock& stream)
{
    return {stream.getData(), juce::jmin (stream.getSize(), pluginBlockSize (stream))};
}

juce::MemoryBlock trailer (const juce::MemoryBlock& stream)
{
    const auto size = pluginBlockSize (stream);
    return {static_cast<const char*> (stream.getData()) + size, stream.getSize() - size};
}

// Hands the instance the given plug-in block, behind which the wrapper's own
// trailer follows as it does in every stored project.
void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    const auto host = hostState (plugin);
    auto stream = block;
    stream.append (trailer (componentStream (host)).getData(), trailer (componentStream (host)).getSize());
    const auto spliced = withComponentStream (host, stream);
    plugin.setStateInformation (spliced.getData(), (int) spliced.getSize());
}

// Normalised values as the host sees them, and the path the plug-in stores.
StoredState observe (juce::AudioPluginInstance& plugin)
{
    auto state = readStoredState (pluginBlock (componentStream (hostState (plugin))));
    for (int i = 0; i < 10; ++i)
        state.values[i] = plugin.getParameters()[i]->getValue();
    return state;
}

void setAll (juce::AudioPluginInstance& plugin, float normalised)
{
    for (int i = 0; i < 10; ++i)
        plugin.getParameters()[i]->setValueNotifyingHost (normalised);
    pumpMessages (10);
}

TEST (HostStateBundle, FreshInstanceStoresItsBlockBeforeTheWrapperTrailer)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto stream = componentStream (hostState (*plugin));
    const auto block = pluginBlock (stream);

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
    const auto wrapperTrailer = trailer (stream);
    ASSERT_GT (wrapperTrailer.getSize(), 15u);
    EXPECT_EQ (juce::String::fromUTF8 (
                   static_cast<const char*> (wrapperTrailer.getData()) + wrapperTrailer.getSize() - 15, 15),
               "JUCEPrivateData");

    const auto state = readStoredState (block);
    ASSERT_TRUE (state.valid);
    EXPECT_EQ (state.path, "~/.local/share/Korvalis/Rivulen v2/Presets/Factory/Default.kp");
    const float defaults[] = {60.0f, 150.0f, 50.0f, 0.0f, 50.0f, 0.5f, 0.0f, 100.0f, 100.0f, 25.0f};
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (state.values[i], defaults[i], 1.0e-4f) << stateParameterIds[i];
}

// Save one instance, load the project into a second, compare everything.
TEST (HostStateBundle, StreamingIntoASecondInstanceReproducesEverything)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);
    restore (*first, targetBlock()); // the only way a host can set a preset path
    for (int i = 0; i < 10; ++i)
        first->getParameters()[i]->setValueNotifyingHost (0.07f + 0.093f * (float) i);
    pumpMessages (10);

    const auto saved = hostState (*first);

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    pumpMessages (10);

    for (int i = 0; i < 10; ++i)
    {
        auto* a = first->getParameters()[i];
        auto* b = second->getParameters()[i];
        EXPECT_NEAR (b->getValue(), 0.07f + 0.093f * (float) i, 1.0e-6f) << stateParameterIds[i];
        EXPECT_EQ (b->getValue(), a->getValue()) << stateParameterIds[i];
        EXPECT_EQ (b->getCurrentValueAsText(), a->getCurrentValueAsText()) << stateParameterIds[i];
    }

    const auto again = observe (*second);
    EXPECT_TRUE (again.valid);
    EXPECT_EQ (again.path, targetPresetPath);
    EXPECT_EQ (pluginBlock (componentStream (hostState (*second))), pluginBlock (componentStream (saved)));
}

TEST (HostStateBundle, EveryBlockRestoresExactlyWhatItHolds)
{
    auto reference = loadPlugin();
    ASSERT_NE (reference, nullptr);
    setAll (*reference, 0.3f);
    restore (*reference, targetBlock());
    const auto full = observe (*reference);
    ASSERT_EQ (full.path, targetPresetPath);

    for (const auto& c : stateBlockCases())
    {
        SCOPED_TRACE (c.name);
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        setAll (*plugin, 0.3f);
        const auto before = observe (*plugin);
        ASSERT_TRUE (before.valid);

        restore (*plugin, c.block);
        pumpMessages (10);

        const auto after = observe (*plugin);
        const auto expected = expectedState (c.outcome, before, full, limitedNormalisedValues);
        EXPECT_TRUE (after.valid);

        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR (after.values[i], expected.values[i], 1.0e-6f) << stateParameterIds[i];

        EXPECT_EQ (after.path, expected.path);
    }
}

// A project saved by a later version and reopened here, then saved: what this
// version does not know is kept, as the framework's fromXml and replaceState
// keep it, and only while it reads back within the reader's limits.
TEST (HostStateBundle, ALaterVersionsEntriesSurviveRestoreAndSave)
{
    // A quote written by the framework takes six bytes: kept, these
    // attributes would make the next block too large to be read again.
    juce::String swollen ("<Swollen");
    for (int i = 0; i < 16; ++i)
        swollen << " a" << i << "='" << juce::String::repeatedString ("\"", 60000) << "'";
    swollen << "/>";

    const auto later =
        juce::String ("<PARAM id=\"Future\" value=\"1\"/><Extra note=\"kept\"><Deeper level=\"2\"/></Extra>");

    struct Case
    {
        const char* name;
        juce::String unknown;
        bool kept;
    };

    for (const auto& c :
         {Case{"within the limits", later, true}, Case{"too large to read back", later + swollen, false}})
    {
        SCOPED_TRACE (c.name);
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        const auto block = makeStateBlock (
            stateXml (escapedPathAttribute(),
                      paramsXml (targetEntries()).replace ("</Parameters>", c.unknown + "</Parameters>")));
        restore (*plugin, block);
        pumpMessages (10);

        const auto saved = pluginBlock (componentStream (hostState (*plugin)));
        const auto state = readStoredState (saved);
        ASSERT_TRUE (state.valid);
        EXPECT_EQ (state.path, targetPresetPath);

        const auto xml = juce::parseXML (
            juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9));
        ASSERT_NE (xml, nullptr);
        const auto* parameters = xml->getChildByName ("Parameters");
        ASSERT_NE (parameters, nullptr);
        const auto* future = parameters->getChildByAttribute ("id", "Future");
        const auto* extra = parameters->getChildByName ("Extra");
        EXPECT_EQ (parameters->getChildByName ("Swollen"), nullptr);

        if (c.kept)
        {
            ASSERT_NE (future, nullptr);
            EXPECT_EQ (future->getStringAttribute ("value"), "1");
            ASSERT_NE (extra, nullptr);
            EXPECT_EQ (extra->getStringAttribute ("note"), "kept");
            ASSERT_NE (extra->getChildByName ("Deeper"), nullptr);
            EXPECT_EQ (extra->getChildByName ("Deeper")->getStringAttribute ("level"), "2");
        }
        else
        {
            EXPECT_EQ (future, nullptr);
            EXPECT_EQ (extra, nullptr);
        }

        // The saved block restores the same into a second instance, which saves it alike.
        auto second = loadPlugin();
        ASSERT_NE (second, nullptr);
        restore (*second, saved);
        pumpMessages (10);

        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (second->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue())
                << stateParameterIds[i];

        EXPECT_EQ (pluginBlock (componentStream (hostState (*second))), saved);
    }
}

// Kept entries that bring the block to one of the reader's limits: the
// entries the block lacks are added on save, so what is kept must leave room
// for them. Saved, restored and saved again twice, the block neither grows
// nor is refused by this version's own reader.
TEST (HostStateBundle, KeptEntriesAtTheReadersLimitsReadBackAfterTwoSaves)
{
    // The block holds the root, Parameters and Feedback (3 elements, and 3
    // attributes with the preset path) besides what is kept.
    const auto elements = juce::String::repeatedString ("<U/>", 8192 - 3);
    juce::String attributes;
    for (int e = 0, left = 16384 - 3; left > 0; ++e, left -= 256)
    {
        attributes << "<A";
        for (int a = 0; a < juce::jmin (256, left); ++a)
            attributes << " a" << a << "=\"" << e << "\"";
        attributes << "/>";
    }
    const auto depth = juce::String::repeatedString ("<D>", 62) + juce::String::repeatedString ("</D>", 62);

    for (const auto& [name, kept] :
         {std::pair{"elements", elements}, std::pair{"attributes", attributes}, std::pair{"depth", depth}})
    {
        SCOPED_TRACE (name);
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        const auto block = makeStateBlock (
            stateXml (escapedPathAttribute(),
                      paramsXml ({{"Feedback", "80"}}).replace ("</Parameters>", kept + "</Parameters>")));
        restore (*plugin, block);
        pumpMessages (10);
        ASSERT_EQ (readStoredState (pluginBlock (componentStream (hostState (*plugin)))).path, targetPresetPath)
            << "the block at the limit is read";

        auto saved = pluginBlock (componentStream (hostState (*plugin)));

        for (int round = 0; round < 2; ++round)
        {
            auto next = loadPlugin();
            ASSERT_NE (next, nullptr);
            restore (*next, saved);
            pumpMessages (10);

            for (int i = 0; i < 10; ++i)
                EXPECT_EQ (next->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue())
                    << stateParameterIds[i] << ", round " << round;

            const auto again = pluginBlock (componentStream (hostState (*next)));
            EXPECT_EQ (again, saved) << "round " << round;
            saved = again;
        }
    }
}

// The hostile documents through the real bundle, the two examples of
// crashing and freezing blocks among them (the largest ones only those, to
// keep the host's own container small).
TEST (HostStateBundle, HostileDocumentsChangeNothingUnlessValid)
{
    auto reference = loadPlugin();
    ASSERT_NE (reference, nullptr);
    setAll (*reference, 0.3f);
    restore (*reference, targetBlock());
    const auto full = observe (*reference);

    for (const auto& c : hostile::cases())
    {
        if (c.text.size() > ((size_t) 2 << 20) && c.name.rfind ("issue example", 0) != 0)
            continue;

        SCOPED_TRACE (c.name);
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        setAll (*plugin, 0.3f);
        const auto before = observe (*plugin);

        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) c.text.size());
        out.write (c.text.data(), c.text.size());
        out.writeByte (0);
        out.flush();

        {
            HangCheck check ("restoring " + c.name + " through the bundle", std::chrono::seconds (120));
            restore (*plugin, block);
        }

        pumpMessages (10);
        const auto after = observe (*plugin);
        EXPECT_TRUE (after.valid);

        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR (after.values[i], c.accepted ? full.values[i] : before.values[i], 1.0e-6f)
                << stateParameterIds[i];

        EXPECT_EQ (after.path, c.accepted ? juce::String (hostile::targetPath) : before.path);
    }
}
} // namespace
