#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvalis
{
// Where the host state keeps the current preset path; the preset manager
// provides it, so that this layer knows nothing of presets.
class CurrentPresetPath
{
public:
    virtual ~CurrentPresetPath() = default;

    virtual juce::String getCurrentPresetPath() const = 0;

    // Records a new current preset and tells the listeners.
    virtual void setCurrentPresetPath (const juce::String& newPath) = 0;
};

// The block a host stores in its projects: the magic "VC2!", a 32-bit
// little-endian text length N (always block size - 9), N bytes of single-line
// UTF-8 XML and a terminating zero. The XML root "Korvalis" carries the current
// preset path and the parameter tree.
void writeHostState (juce::AudioProcessorValueTreeState& valueTreeState,
                     CurrentPresetPath& currentPresetPath,
                     juce::MemoryBlock& destData);

// Restores parameters and preset path from a block written by writeHostState.
// A block that is not such a block changes nothing, silently. The parameters
// and the path are restored independently of each other.
void readHostState (juce::AudioProcessorValueTreeState& valueTreeState,
                    CurrentPresetPath& currentPresetPath,
                    const void* data,
                    int sizeInBytes);

// The XML document a host state block holds, or nullptr when the block is not
// a well-formed host state block (too short, wrong magic, length <= 0, not XML).
std::unique_ptr<juce::XmlElement> parseHostStateXml (const void* data, int sizeInBytes);

// Parses UTF-8 text as an XML document with the hardened reader
// (readXmlDocument); nullptr when the reader refuses it.
std::unique_ptr<juce::XmlElement> parseUtf8Xml (const char* text, int numBytes);

// The first child of root whose tag is the parameter tree's type, ignoring
// case, as XmlElement::getChildByName finds it.
const juce::XmlElement* findParametersElement (const juce::XmlElement& root,
                                              const juce::AudioProcessorValueTreeState& valueTreeState);
} // namespace korvalis
