#include "presets/PresetFile.h"

#include "parameters/Identifiers.h"
#include "state/SafeFileWriter.h"

namespace korvalis
{
std::unique_ptr<juce::XmlElement> createPresetXml (juce::AudioProcessorValueTreeState& valueTreeState)
{
    auto root = std::make_unique<juce::XmlElement> (kManufacturer);
    // copyState flushes values that the tree has not picked up from the parameters yet.
    const auto parameters = valueTreeState.copyState().createXml();

    root->setAttribute ("product", kProductName);
    root->setAttribute ("version", kProductVersion);

    if (parameters != nullptr)
        root->addChildElement (new juce::XmlElement (*parameters));

    return root;
}

bool writePresetFile (juce::AudioProcessorValueTreeState& valueTreeState, const juce::File& file, juce::String* error)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return false;

    const auto xml = createPresetXml (valueTreeState);

    // The temporary file is hidden and ends in ".tmp", so that one left behind
    // by a crash never shows up among the presets.
    return writeFileSafely (
        file,
        [&xml] (juce::OutputStream& stream)
        {
            xml->writeTo (stream, juce::XmlElement::TextFormat());
            return true;
        },
        error);
}
} // namespace korvalis
