/*
 * Turns a preset file into an XML tree and a status, stopping at the first check that fails. The
 * bytes are read under the size limit, decoded to text and parsed, and only then are the maker,
 * the product and the parameter child looked at. The parameter pointer refers into the tree that
 * root owns, so it must not be used after root is gone.
 */
#include "presets/PresetDocument.h"

#include "parameters/Identifiers.h"
#include "state/FileBytes.h"
#include "state/XmlReader.h"

namespace korvalis
{
namespace
{
    using Status = PresetDocument::Status;

    Status statusOf (FileBytes::Status status)
    {
        switch (status)
        {
            case FileBytes::Status::missing:
                return Status::missing;
            case FileBytes::Status::notRegularFile:
                return Status::notRegularFile;
            case FileBytes::Status::tooLarge:
                return Status::tooLarge;
            case FileBytes::Status::unreadable:
                return Status::unreadable;
            case FileBytes::Status::read:
                break;
        }

        return Status::valid;
    }
} // namespace

PresetDocument readPresetDocument (const juce::File& file, const juce::String& parametersType)
{
    PresetDocument document;
    const auto bytes = readFileBytes (file, PresetDocument::maximumFileBytes);
    const auto& data = bytes.data;
    document.status = statusOf (bytes.status);

    // At this point valid only says that the bytes arrived; the checks below replace it with the
    // final status.
    if (document.status != Status::valid)
        return document;

    // Decodes a byte-order mark of UTF-16 or UTF-8 as the framework's reader would.
    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    document.root = readXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // The null test has to come first because the later branches dereference root. A file with
    // both a foreign maker and a foreign product reports otherMaker.
    if (document.root == nullptr)
        document.status = Status::notXml;
    else if (document.root->getTagName() != kManufacturer)
        document.status = Status::otherMaker;
    else if (document.root->getStringAttribute ("product") != kProductName)
        document.status = Status::otherProduct;
    else
    {
        for (auto* child = document.root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (!child->isTextElement() && child->getTagName().equalsIgnoreCase (parametersType))
            {
                document.parameters = child;
                break;
            }

        document.status = document.parameters != nullptr ? Status::valid : Status::noParameters;
    }

    return document;
}
} // namespace korvalis
