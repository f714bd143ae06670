#include "state/HostState.h"

#include "parameters/Identifiers.h"
#include "state/StoredParameters.h"
#include "state/XmlReader.h"

#include <algorithm>

namespace korvalis
{
namespace
{
    constexpr juce::uint32 hostStateMagic = 0x21324356; // "VC2!" read little-endian
    constexpr int headerSize = 8;

    const juce::Identifier presetPathAttribute ("presetPath");
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier parameterEntryType ("PARAM");
} // namespace

void writeHostState (juce::AudioProcessorValueTreeState& valueTreeState,
                     CurrentPresetPath& currentPresetPath,
                     juce::MemoryBlock& destData)
{
    juce::XmlElement root (kManufacturer);

    // copyState flushes values the tree has not picked up from the parameters yet.
    if (const auto parameters = valueTreeState.copyState().createXml())
        root.addChildElement (new juce::XmlElement (*parameters));

    root.setAttribute (presetPathAttribute, currentPresetPath.getCurrentPresetPath());

    juce::AudioProcessor::copyXmlToBinary (root, destData);
}

std::unique_ptr<juce::XmlElement> parseHostStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != hostStateMagic)
        return {};

    const auto textLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return {};

    const auto available = sizeInBytes - headerSize;
    return parseUtf8Xml (bytes + headerSize, juce::jmin (textLength, available));
}

std::unique_ptr<juce::XmlElement> parseUtf8Xml (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0)
        return {};

    return readXmlDocument (text, (size_t) numBytes);
}

const juce::XmlElement* findParametersElement (const juce::XmlElement& root,
                                              const juce::AudioProcessorValueTreeState& valueTreeState)
{
    // As XmlElement::getChildByName finds it: the first child whose tag equals
    // the tree's type, ignoring case.
    const auto type = valueTreeState.state.getType().toString();

    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (!child->isTextElement() && child->getTagName().equalsIgnoreCase (type))
            return child;

    return nullptr;
}

namespace
{
    // ValueTree::fromXml without the text the tree cannot hold.
    juce::ValueTree treeFromXml (const juce::XmlElement& xml)
    {
        juce::XmlElement element (xml.getTagName());

        for (int i = 0; i < xml.getNumAttributes(); ++i)
            element.setAttribute (xml.getAttributeName (i), xml.getAttributeValue (i));

        auto tree = juce::ValueTree::fromXml (element);

        for (auto* child = xml.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (!child->isTextElement())
                tree.appendChild (treeFromXml (*child), nullptr);

        return tree;
    }

    // What is kept must read back: the tree, written as a preset writes it
    // (the longer of the two forms), stays within the reader's limits with
    // room to spare for the rest of the document.
    bool readsBackWithinLimits (const juce::ValueTree& tree)
    {
        juce::XmlElement root (kManufacturer);

        if (auto xml = tree.createXml())
            root.addChildElement (xml.release());

        const auto text = root.toString();
        return text.getNumBytesAsUTF8() <= XmlReadLimits::maximumBytes / 2 &&
               readXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8()) != nullptr;
    }

    juce::ValueTree makeEntry (const StoredParameterValue& stored, juce::ValueTree entry)
    {
        entry.setProperty (idProperty, stored.id, nullptr);

        while (entry.hasProperty (valueProperty))
            entry.removeProperty (valueProperty, nullptr);

        // Stored as a number, so the framework never parses the text itself.
        if (stored.value.has_value())
            entry.setProperty (valueProperty, *stored.value, nullptr);

        return entry;
    }
} // namespace

juce::ValueTree makeParameterTree (const juce::XmlElement& parametersXml,
                                   juce::AudioProcessorValueTreeState& valueTreeState)
{
    const auto isKnown = [&valueTreeState] (const juce::String& id)
    { return valueTreeState.getParameter (id) != nullptr; };
    const auto storedValues = readStoredParameterValues (parametersXml, isKnown);
    const auto storedFor = [&storedValues] (const juce::XmlElement* entry)
    {
        const auto found = std::find_if (storedValues.begin(), storedValues.end(),
                                         [entry] (const auto& stored) { return stored.entry == entry; });
        return found != storedValues.end() ? &*found : nullptr;
    };

    // The framework's fromXml keeps every entry and child, and the next save
    // writes them again: what a later version stored survives a round trip
    // through this one. Entries of known parameters that are not taken (a
    // second entry, a value that is not a number) are dropped.
    juce::ValueTree tree (valueTreeState.state.getType());
    auto keptUnknown = false;

    for (auto* child = parametersXml.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            continue;

        if (const auto* stored = storedFor (child))
        {
            tree.appendChild (makeEntry (*stored, treeFromXml (*child)), nullptr);
            keptUnknown = keptUnknown || child->getFirstChildElement() != nullptr ||
                          child->getNumAttributes() > (child->hasAttribute (valueProperty) ? 2 : 1);
        }
        else if (!isKnown (child->getStringAttribute (idProperty)))
        {
            tree.appendChild (treeFromXml (*child), nullptr);
            keptUnknown = true;
        }
    }

    // The entries of the ten parameters alone always read back.
    if (keptUnknown && !readsBackWithinLimits (tree))
    {
        tree = juce::ValueTree (valueTreeState.state.getType());

        for (const auto& stored : storedValues)
            tree.appendChild (makeEntry (stored, juce::ValueTree (parameterEntryType)), nullptr);
    }

    juce::StringArray restored;

    for (const auto& stored : storedValues)
        restored.add (stored.id);

    for (auto* parameter : valueTreeState.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || restored.contains (ranged->paramID)
            || valueTreeState.getParameter (ranged->paramID) != ranged)
            continue;

        juce::ValueTree child (parameterEntryType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, valueTreeState.getRawParameterValue (ranged->paramID)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

void readHostState (juce::AudioProcessorValueTreeState& valueTreeState,
                    CurrentPresetPath& currentPresetPath,
                    const void* data,
                    int sizeInBytes)
{
    const auto root = parseHostStateXml (data, sizeInBytes);

    if (root == nullptr || root->getTagName() != kManufacturer)
        return;

    if (const auto* parameters = findParametersElement (*root, valueTreeState))
        valueTreeState.replaceState (makeParameterTree (*parameters, valueTreeState));

    const auto presetPath = root->getStringAttribute (presetPathAttribute);

    if (presetPath.isNotEmpty())
        currentPresetPath.setCurrentPresetPath (presetPath);
}
} // namespace korvalis
