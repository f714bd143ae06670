#include "state/FileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis
{
// Only regular files: opening or reading a named pipe or a device could
// block the message thread for ever or never end. The file is checked again
// once open, in case it was replaced in between.
FileBytes readFileBytes (const juce::File& file, juce::int64 maximumBytes)
{
    using Status = FileBytes::Status;
    FileBytes result;
    const auto path = file.getFullPathName();
    struct stat info;

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
    {
        result.status = path.isEmpty() || errno == ENOENT || errno == ENOTDIR ? Status::missing : Status::unreadable;
        return result;
    }

    if (!S_ISREG (info.st_mode))
    {
        result.status = Status::notRegularFile;
        return result;
    }

    if ((juce::int64) info.st_size > maximumBytes)
    {
        result.status = Status::tooLarge;
        return result;
    }

    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
    {
        result.status = Status::unreadable;
        return result;
    }

    auto status = Status::read;

    if (::fstat (descriptor, &info) != 0)
        status = Status::unreadable;
    else if (!S_ISREG (info.st_mode))
        status = Status::notRegularFile;
    else if ((juce::int64) info.st_size > maximumBytes)
        status = Status::tooLarge;

    // One byte more than its size tells a file that grew while being read.
    auto& data = result.data;
    data.setSize (status == Status::read ? (size_t) info.st_size + 1 : 0);
    size_t filled = 0;

    while (status == Status::read && filled < data.getSize())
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

    if (status == Status::read && filled > (size_t) info.st_size)
        status = Status::unreadable;

    data.setSize (status == Status::read ? filled : 0);
    result.status = status;
    return result;
}
} // namespace korvalis
