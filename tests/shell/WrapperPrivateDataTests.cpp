// The check in front of the VST 3 wrapper's reading of its private data must
// accept every tree JUCE writes, and refuse data JUCE would read past its end.

#include "shell/WrapperPrivateData.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{
using korvalis::WrapperPrivateDataCheck;

// Gives the plain ValueTree stream, without any header or length in front.
juce::MemoryBlock serialise (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Covers the value types a tree can store, since each is written with its own type marker and
// payload. True and false both appear, the 64-bit number does not fit in 32 bits, the text has
// multi-byte characters, and the list holds another list. The children add nesting as well as
// siblings.
juce::ValueTree treeOfEveryKind()
{
    juce::ValueTree root ("JUCEPrivateData");
    root.setProperty ("Bypass", true, nullptr);
    root.setProperty ("Off", false, nullptr);
    root.setProperty ("Int", 42, nullptr);
    root.setProperty ("Int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("Double", 0.25, nullptr);
    root.setProperty ("Text", "R\xc3\xa9sum\xc3\xa9", nullptr);
    root.setProperty ("Nothing", juce::var(), nullptr);
    root.setProperty ("Blob", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    root.setProperty ("List", juce::Array<juce::var>{1, "two", juce::Array<juce::var>{3.0}}, nullptr);

    auto child = juce::ValueTree ("Child");
    child.setProperty ("x", 1, nullptr);
    child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Sibling"), nullptr);
    return root;
}

TEST (WrapperPrivateData, AcceptsWhatJuceWrites)
{
    juce::ValueTree bypassOnly ("JUCEPrivateData");
    bypassOnly.setProperty ("Bypass", false, nullptr);

    for (const auto& tree : {bypassOnly, treeOfEveryKind()})
    {
        const auto data = serialise (tree);
        EXPECT_TRUE (WrapperPrivateDataCheck::isReadable (data.getData(), data.getSize())) << tree.toXmlString();
    }
}

// Tries each proper prefix, from no bytes up to one short of the whole. The full buffer stays
// behind the pointer, so a read past the given size would not crash here; only the returned false
// shows that the size was respected.
TEST (WrapperPrivateData, RefusesEveryTruncationAndEmptyData)
{
    const auto data = serialise (treeOfEveryKind());

    for (size_t size = 0; size < data.getSize(); ++size)
        EXPECT_FALSE (WrapperPrivateDataCheck::isReadable (data.getData(), size)) << "first " << size << " bytes";
}

TEST (WrapperPrivateData, RefusesNestingBeyondAnyStateAndNegativeCounts)
{
    auto deep = juce::ValueTree ("Level");
    // A ValueTree is a handle to shared data, so this one keeps pointing at the root while deep
    // moves down, and serialising it later includes the levels appended since.
    auto shallow = deep;

    for (int i = 1; i < 64; ++i)
    {
        auto child = juce::ValueTree ("Level");
        deep.appendChild (child, nullptr);
        deep = child;

        // The root is level 1 and each pass adds one, so at i == 31 the tree has 32 levels and
        // must still be accepted. After the loop it has 64 and must be refused.
        if (i == 31)
        {
            const auto data = serialise (shallow);
            EXPECT_TRUE (WrapperPrivateDataCheck::isReadable (data.getData(), data.getSize()));
        }
    }

    const auto data = serialise (shallow);
    EXPECT_FALSE (WrapperPrivateDataCheck::isReadable (data.getData(), data.getSize()));

    // A hand-made tree header: the type name, its terminating zero, then -1 where the number of
    // properties belongs.
    juce::MemoryOutputStream negative;
    negative << "Tree";
    negative.writeByte (0);
    negative.writeCompressedInt (-1);
    EXPECT_FALSE (WrapperPrivateDataCheck::isReadable (negative.getData(), negative.getDataSize()));
}
} // namespace
