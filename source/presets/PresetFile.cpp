#include "presets/PresetFile.h"

#include "parameters/Identifiers.h"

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

bool writePresetFile (juce::AudioProcessorValueTreeState& valueTreeState, const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return false;

    const auto xml = createPresetXml (valueTreeState);
    // Hidden and without the preset extension, so that a file left behind by a
    // crash never shows up among the presets.
    juce::TemporaryFile temporary (file, file.getParentDirectory().getNonexistentChildFile (
                                             "." + file.getFileName() + "-saving", ".tmp", false));

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk())
            return false;

        xml->writeTo (stream, juce::XmlElement::TextFormat());
        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace korvalis
