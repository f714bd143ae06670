// Component state blocks from a project file, as the host hands them to the
// bundle's VST 3 wrapper. The wrapper appends its own private data (the
// bypass) behind the plug-in's state: a zero word, the data, its size as a
// 64-bit word, then "JUCEPrivateData". A block whose trailer is inconsistent
// must neither crash nor change anything.

#include "common/HostHarness.h"
#include "common/TemporaryHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

using namespace rivulen::test;

namespace
{
// Identifier that ends a component block. It is compared and written without its terminating null,
// so magicSize is 15, and the size field starts 15 + 8 = 23 bytes before the end of the block.
const char magic[] = "JUCEPrivateData";
constexpr size_t magicSize = sizeof (magic) - 1;
constexpr size_t sizeFieldOffsetFromEnd = magicSize + sizeof (juce::uint64);

// Unwraps the hosting side's state: an XML document whose IComponent child holds the component's
// block as base64 text. Returns an empty block when the XML can't be read or has no such child.
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock component;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (xml != nullptr)
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

// What a host restores from its project: only the component's block, so the
// controller follows the component.
void loadComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    // The text must be in MemoryBlock's own base64 form, the one componentState decodes, so that a
    // block passes through both helpers unchanged.
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
    // Callers read parameters and state straight after this returns, so the messages are pumped
    // here and not in each test.
    pumpMessages (20);
}

// Normalised values of the ten plug-in parameters, with the wrapper's bypass last at index 10. The
// tests rely on that order.
std::array<float, 11> values (juce::AudioPluginInstance& plugin)
{
    std::array<float, 11> result{};

    for (size_t i = 0; i < result.size(); ++i)
        result[i] = plugin.getParameters()[(int) i]->getValue();

    return result;
}

// Reads the private data's size, stored little-endian. The block must hold at least 23 bytes, as
// the offset is subtracted from its size. The copy through memcpy is needed because the field can
// lie at any alignment.
juce::uint64 readSizeField (const juce::MemoryBlock& block)
{
    juce::uint64 size;
    std::memcpy (&size, static_cast<const char*> (block.getData()) + block.getSize() - sizeFieldOffsetFromEnd,
                 sizeof (size));
    return juce::ByteOrder::swapIfBigEndian (size);
}

// Overwrites only the size field; the plug-in part, private data and identifier stay as they were.
// The block is taken by value, so the fixture's valid block is not altered from one case to the
// next.
juce::MemoryBlock withSizeField (juce::MemoryBlock block, juce::uint64 size)
{
    size = juce::ByteOrder::swapIfBigEndian (size);
    std::memcpy (static_cast<char*> (block.getData()) + block.getSize() - sizeFieldOffsetFromEnd, &size, sizeof (size));
    return block;
}

juce::MemoryBlock bytes (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock result;

    for (const auto& part : parts)
        result.append (part.getData(), part.getSize());

    return result;
}

// A trailer that is consistent in itself, around the given private data.
juce::MemoryBlock withPrivateData (const juce::MemoryBlock& pluginPart, const juce::MemoryBlock& privateData)
{
    // The size field holds the true size of the private data and the identifier is written without
    // a null, so whatever is wrong with the block lies in the private data alone.
    juce::MemoryOutputStream out;
    out.write (pluginPart.getData(), pluginPart.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 ((juce::int64) privateData.getSize());
    out << magic;
    return out.getMemoryBlock();
}

// Serialised ValueTrees, each the single child of the one before. A level takes 5 bytes: two for
// the name and its null, one for the zero and two for the one, so 200000 levels make 1000000
// bytes. The innermost level also announces a child, which never follows.
juce::MemoryBlock nestedTrees (int depth)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < depth; ++i)
    {
        out << "T";
        out.writeByte (0);
        out.writeCompressedInt (0); // properties
        out.writeCompressedInt (1); // children
    }

    return out.getMemoryBlock();
}

// The wrapper's own tree, whose bypass value claims to be an array of more
// elements than the block could hold.
juce::MemoryBlock bypassAsHugeArray()
{
    juce::MemoryOutputStream out;
    out << magic;
    out.writeByte (0);
    out.writeCompressedInt (1);
    out << "Bypass";
    out.writeByte (0);
    out.writeCompressedInt (1);
    out.writeByte (7); // array
    // Claims 2147483647 elements, and the data ends right after the count.
    out.writeCompressedInt (0x7fffffff);
    return out.getMemoryBlock();
}

// A tree of the wrapper's type without properties that announces 2147483647 children but holds
// one. That child is complete, so a reader gets through it before it runs out of data.
juce::MemoryBlock hugeChildCount()
{
    juce::MemoryOutputStream out;
    out << magic;
    out.writeByte (0);
    out.writeCompressedInt (0);
    out.writeCompressedInt (0x7fffffff);
    out << "Child";
    out.writeByte (0);
    out.writeCompressedInt (0);
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock zeros (size_t n)
{
    return juce::MemoryBlock (n, true);
}

// The string's bytes without the terminating null, as the identifier stands in a block.
juce::MemoryBlock text (const char* s)
{
    return juce::MemoryBlock (s, std::strlen (s));
}

// Provides a source instance with known settings, the block saved from it, and the size of the
// plug-in's part of that block, which the tests use to cut the block apart.
class StateTrailer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = loadPlugin();
        ASSERT_NE (source, nullptr);

        // A state that differs from the defaults everywhere, with the wrapper's bypass on.
        const float setting[] = {0.91f, 0.13f, 0.77f, 0.24f, 0.66f, 0.35f, 0.58f, 0.42f, 0.19f, 0.83f};
        for (int i = 0; i < 10; ++i)
            source->getParameters()[i]->setValueNotifyingHost (setting[i]);
        // Bypass is on, which is not its default, so that a test can tell a restored bypass from
        // one that was never touched.
        source->getBypassParameter()->setValueNotifyingHost (1.0f);
        pumpMessages (20);

        valid = withPresetPath (componentState (*source), presetPath);
        ASSERT_GT (valid.getSize(), sizeFieldOffsetFromEnd + sizeof (juce::uint64));
        ASSERT_EQ (
            std::memcmp (static_cast<const char*> (valid.getData()) + valid.getSize() - magicSize, magic, magicSize),
            0);

        const auto privateSize = readSizeField (valid);
        ASSERT_GT (privateSize, 0u);
        // The plug-in's part is what remains after the zero word, the private data, the size field
        // and the identifier: the block's size less the private size and 31 bytes.
        pluginPartSize = valid.getSize() - (size_t) privateSize - sizeFieldOffsetFromEnd - sizeof (juce::uint64);
    }

    // The plug-in's own part of a saved block, with the preset path replaced,
    // and the wrapper's trailer kept as it was written.
    juce::MemoryBlock withPresetPath (const juce::MemoryBlock& saved, const juce::String& path)
    {
        const auto privateSize = (size_t) readSizeField (saved);
        const auto trailerSize = privateSize + sizeFieldOffsetFromEnd + sizeof (juce::uint64);
        const auto pluginSize = saved.getSize() - trailerSize;

        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) pluginSize);
        if (xml == nullptr)
        {
            ADD_FAILURE() << "saved block holds no readable plug-in state";
            return saved;
        }

        xml->setAttribute ("presetPath", path);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        // The new path may change the length of the plug-in's part. The trailer can still be
        // copied byte for byte, because its size field counts only the private data.
        result.append (static_cast<const char*> (saved.getData()) + pluginSize, trailerSize);
        return result;
    }

    // Reads the path from the first pluginSize bytes, which keeps the trailer out of the XML. A
    // plug-in part longer than that would be cut short. Returns an empty string when no XML can be
    // read.
    static juce::String savedPresetPath (const juce::MemoryBlock& component, size_t pluginSize)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) pluginSize))
            return xml->getStringAttribute ("presetPath");

        return {};
    }

    // Must stay ahead of presetPath, whose initialiser calls it, and ahead of source: members are
    // destroyed in reverse order, so the plug-in goes before its home folder does.
    TemporaryHome home;
    const juce::String presetPath = home.file ("Presets/User/Canyon.kp").getFullPathName();
    std::unique_ptr<juce::AudioPluginInstance> source;
    juce::MemoryBlock valid;
    size_t pluginPartSize = 0;
};

TEST_F (StateTrailer, SavedBlockRoundTripsParametersPresetPathAndBypass)
{
    auto restored = loadPlugin();
    ASSERT_NE (restored, nullptr);
    // The new instance must start with bypass off, or the check after loading would prove nothing.
    ASSERT_LT (restored->getBypassParameter()->getValue(), 0.5f);

    loadComponentState (*restored, valid);

    const auto expected = values (*source);
    const auto actual = values (*restored);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6) << "parameter " << i;

    EXPECT_GE (restored->getBypassParameter()->getValue(), 0.5f);

    const auto resaved = componentState (*restored);
    EXPECT_EQ (savedPresetPath (resaved, pluginPartSize), presetPath);
    // The whole block is compared byte for byte, so this also covers the trailer that the wrapper
    // writes again.
    EXPECT_TRUE (resaved == valid);
}

TEST_F (StateTrailer, EmptyPrivateDataStillLoadsThePluginState)
{
    // What the wrapper writes for a plug-in that has its own bypass: size 0.
    auto restored = loadPlugin();
    ASSERT_NE (restored, nullptr);

    // The 16 zero bytes are the leading zero word and a size field of 0. With the identifier they
    // make the shortest consistent trailer, 31 bytes.
    const auto block = bytes ({juce::MemoryBlock (valid.getData(), pluginPartSize), zeros (16), text (magic)});
    loadComponentState (*restored, block);

    const auto expected = values (*source);
    const auto actual = values (*restored);
    // Stops before index 10: the source has its bypass on, while this block carries none and the
    // restored instance must keep it off.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6) << "parameter " << i;

    EXPECT_LT (restored->getBypassParameter()->getValue(), 0.5f);
    EXPECT_EQ (savedPresetPath (componentState (*restored), pluginPartSize), presetPath);
}

// A named way to damage a block. make receives the fixture's valid block and may ignore it to
// build one from scratch.
struct MalformedCase
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
};

TEST_F (StateTrailer, MalformedTrailerChangesNothing)
{
    const auto pluginPart = juce::MemoryBlock (valid.getData(), pluginPartSize);
    // The first five cases change only the size field. The fifth is the nearest miss: with P
    // plug-in bytes and N private bytes the block has P + N + 31, and a field of P + N + 1 would
    // put the zero word one byte before the block's start. The later ones are too short for a
    // trailer or wrap bad private data in a consistent one.
    const MalformedCase cases[] = {
        {"size field huge", [] (const auto& v) { return withSizeField (v, 0xfffffffffffffff0ull); }},
        {"size field pointing far outside the block",
         [] (const auto& v) { return withSizeField (v, 0x0000100000000100ull); }},
        {"size field at the top bit", [] (const auto& v) { return withSizeField (v, 0x8000000000000000ull); }},
        {"size field the whole stream", [] (const auto& v) { return withSizeField (v, v.getSize()); }},
        {"size field one more than available", [] (const auto& v)
         { return withSizeField (v, v.getSize() - sizeFieldOffsetFromEnd - sizeof (juce::uint64) + 1); }},
        {"size field and identifier only",
         [] (const auto&) {
             // 23 bytes: the size field reads 0 and nothing stands before it.
             return bytes ({zeros (8), text (magic)});
         }},
        {"size 0 without the leading zero word",
         [] (const auto&) {
             // 27 bytes: the size field reads 0, but only 4 bytes are left where the zero word
             // needs 8.
             return bytes ({zeros (12), text (magic)});
         }},
        {"identifier with less than a size field before it",
         [] (const auto&) {
             // 20 bytes, three fewer than the size field and identifier take together.
             return bytes ({zeros (5), text (magic)});
         }},
        {"identifier alone", [] (const auto&) { return text (magic); }},
        {"private data that is no tree", [&] (const auto&) { return withPrivateData (pluginPart, zeros (4)); }},
        {"private data nested too deep for the stack",
         [&] (const auto&) { return withPrivateData (pluginPart, nestedTrees (200000)); }},
        {"private data with an array too long for the block",
         [&] (const auto&) { return withPrivateData (pluginPart, bypassAsHugeArray()); }},
        {"private data with a child count too large for the block",
         [&] (const auto&) { return withPrivateData (pluginPart, hugeChildCount()); }},
    };

    // The instance under test holds a state of its own, unlike its defaults,
    // so that any change shows.
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    loadComponentState (*plugin, valid);
    // Moves one parameter away from the value in valid, 0.24. Many cases carry valid's plug-in
    // part, so if one were applied after all, this parameter would jump back and show it.
    plugin->getParameters()[3]->setValueNotifyingHost (0.05f);
    pumpMessages (20);

    const auto valuesBefore = values (*plugin);
    const auto stateBefore = componentState (*plugin);
    // Bypass has to be on beforehand, or a case that wrongly switched it off would go unnoticed.
    ASSERT_GE (valuesBefore[10], 0.5f);

    // All cases run on the same instance, so each must leave it as it was for the next; a change
    // made by one would show in the following ones too.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadComponentState (*plugin, c.make (valid));

        // Compared exactly, without the tolerance of the loading tests, because no value may be
        // written at all.
        EXPECT_EQ (values (*plugin), valuesBefore);
        EXPECT_TRUE (componentState (*plugin) == stateBefore);
    }
}
} // namespace
