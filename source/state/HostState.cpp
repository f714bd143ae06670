/*
 * Turns the plug-in's parameters and current preset path into the block a host stores, and back.
 * Writing gathers both under one XML root and lets JUCE frame it as binary. Reading checks the
 * frame, parses the text, checks the root's tag and only then touches the plug-in, parameters
 * first and path second.
 */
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
} // namespace

void writeHostState (juce::AudioProcessorValueTreeState& valueTreeState,
                     CurrentPresetPath& currentPresetPath,
                     juce::MemoryBlock& destData)
{
    // The root owns and deletes its children, so the parameter XML, itself held by a smart
    // pointer, goes in as a copy.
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

    // Read as signed, a length of 2^31 or more turns negative and is refused below together with
    // zero.
    const auto textLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return {};

    // The stored length may exceed what arrived: a 109-byte block claims 100 bytes, but cut to 60
    // it has only 52 left to parse.
    const auto available = sizeInBytes - headerSize;
    return parseUtf8Xml (bytes + headerSize, juce::jmin (textLength, available));
}

std::unique_ptr<juce::XmlElement> parseUtf8Xml (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0)
        return {};

    return readXmlDocument (text, (size_t) numBytes);
}

// The result points into root, so it is valid only as long as root is.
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

    // A missing attribute reads as an empty string, and then the current path stays as it was.
    const auto presetPath = root->getStringAttribute (presetPathAttribute);

    if (presetPath.isNotEmpty())
        currentPresetPath.setCurrentPresetPath (presetPath);
}
} // namespace korvalis
