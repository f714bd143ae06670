#include "presets/PresetDocument.h"

#include "parameters/Identifiers.h"
#include "state/XmlReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis
{
namespace
{
    using Status = PresetDocument::Status;

    // Only regular files: opening or reading a named pipe or a device could
    // block the message thread for ever or never end. The file is checked
    // again once open, in case it was replaced in between.
    Status readFileBytes (const juce::File& file, juce::MemoryBlock& data)
    {
        const auto path = file.getFullPathName();
        struct stat info;

        if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
            return path.isEmpty() || errno == ENOENT || errno == ENOTDIR ? Status::missing : Status::unreadable;

        if (!S_ISREG (info.st_mode))
            return Status::notRegularFile;

        if ((juce::int64) info.st_size > PresetDocument::maximumFileBytes)
            return Status::tooLarge;

        const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
            return Status::unreadable;

        auto status = Status::valid;

        if (::fstat (descriptor, &info) != 0)
            status = Status::unreadable;
        else if (!S_ISREG (info.st_mode))
            status = Status::notRegularFile;
        else if ((juce::int64) info.st_size > PresetDocument::maximumFileBytes)
            status = Status::tooLarge;

        // One byte more than its size tells a file that grew while being read.
        data.setSize (status == Status::valid ? (size_t) info.st_size + 1 : 0);
        size_t filled = 0;

        while (status == Status::valid && filled < data.getSize())
        {
            const auto got = ::read (descriptor, static_cast<char*> (data.getData()) + filled, data.getSize() - filled);

            if (got == 0)
                break;

            if (got < 0)
            {
                if (errno != EINTR)
                    status = Status::unreadable;

                continue;
            }

            filled += (size_t) got;
        }

        ::close (descriptor);

        if (status == Status::valid && filled > (size_t) info.st_size)
            status = Status::unreadable;

        data.setSize (status == Status::valid ? filled : 0);
        return status;
    }
} // namespace

PresetDocument readPresetDocument (const juce::File& file, const juce::String& parametersType)
{
    PresetDocument document;
    juce::MemoryBlock data;
    document.status = readFileBytes (file, data);

    if (document.status != Status::valid)
        return document;

    // Decodes a byte-order mark of UTF-16 or UTF-8 as the framework's reader would.
    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    document.root = readXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (document.root == nullptr)
        document.status = Status::notXml;
    else if (document.root->getTagName() != kManufacturer)
        document.status = Status::otherMaker;
    else if (document.root->getStringAttribute ("product") != kProductName)
        document.status = Status::otherProduct;
    else
    {
        for (auto* child = document.root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (child->getTagName() == parametersType)
            {
                document.parameters = child;
                break;
            }

        document.status = document.parameters != nullptr ? Status::valid : Status::noParameters;
    }

    return document;
}
} // namespace korvalis
