/*
 * Replaces a file in one step: bytes are buffered, written to a temporary file in the
 * destination's folder and renamed over the destination at the end. The constructor resolves
 * links, refuses unsuitable destinations and opens the temporary file; writes then pass from the
 * stream through the buffer to the descriptor. Once an error is recorded or the descriptor is
 * closed, writing, flushing and committing return false, so a caller may check once at the end.
 * position equals bufferStart plus bytesInBuffer, and end is the furthest byte flushed, which
 * commit compares with the size on disk.
 */
#include "state/SafeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis
{
namespace
{
    constexpr int largestNameBytes = 255;

    int maximumNameBytesIn (const juce::File& folder)
    {
        // pathconf returns -1 when it fails or the folder sets no limit; 255 bytes is then
        // assumed.
        const auto limit = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        return limit > 0 ? (int) juce::jmin ((long) largestNameBytes, limit) : largestNameBytes;
    }

    juce::String randomHexDigits()
    {
        static thread_local std::mt19937 generator{std::random_device{}()};
        return juce::String::toHexString ((juce::uint32) generator()).paddedLeft ('0', 8);
    }

    juce::String describe (int errorNumber)
    {
        return juce::String (std::strerror (errorNumber));
    }

    // The file a name stands for: a symbolic link is followed to the file it
    // names (which need not exist yet), so that replacing the file keeps the
    // link, as writing through the link would.
    bool followLinks (const juce::File& name, juce::File& file, int& errorNumber)
    {
        file = name;

        // Links that form a circle have no end, so the lookup gives up with ELOOP after 40 hops.
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat info;

            // A path that lstat cannot find counts as resolved, because a link may name a file
            // that is yet to be created.
            if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISLNK (info.st_mode))
                return true;

            char text[4096];
            const auto length = ::readlink (file.getFullPathName().toRawUTF8(), text, sizeof (text));

            // readlink cuts a long text without reporting it, so a full buffer is treated as a cut
            // one.
            if (length <= 0 || (size_t) length >= sizeof (text))
            {
                errorNumber = length < 0 ? errno : ENAMETOOLONG;
                return false;
            }

            // A relative link text counts from the folder that holds the link, not from the
            // working directory.
            file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (text, (int) length));
        }

        errorNumber = ELOOP;
        return false;
    }
} // namespace

// Keeps no state of its own: destroying the stream neither flushes nor closes the file, which is
// left to commit and the writer's destructor.
class SafeFileWriter::Stream : public juce::OutputStream
{
public:
    explicit Stream (SafeFileWriter& w)
        : writer (w)
    {
    }

    void flush() override { writer.flushBuffer(); }
    bool setPosition (juce::int64 newPosition) override { return writer.setPosition (newPosition); }
    juce::int64 getPosition() override { return writer.position; }
    bool write (const void* data, size_t numBytes) override { return writer.write (data, numBytes); }

private:
    SafeFileWriter& writer;
};

juce::String SafeFileWriter::makeTemporaryName (const juce::String& targetName, int maximumNameBytes)
{
    const auto suffix = "." + randomHexDigits() + ".tmp";
    // With a limit of 255, the leading dot takes 1 byte and the suffix 13, which leaves 241 for
    // the prefix. If no room is left, the prefix stays empty.
    const auto room = maximumNameBytes - 1 - (int) suffix.getNumBytesAsUTF8();
    juce::String prefix;
    int prefixBytes = 0;

    // Whole characters only, so that the name stays valid UTF-8.
    for (auto t = targetName.getCharPointer(); !t.isEmpty(); ++t)
    {
        const auto bytes = (int) juce::CharPointer_UTF8::getBytesRequiredFor (*t);

        if (prefixBytes + bytes > room)
            break;

        prefix += juce::String::charToString (*t);
        prefixBytes += bytes;
    }

    return "." + prefix + suffix;
}

SafeFileWriter::SafeFileWriter (const juce::File& targetFile)
    : target (targetFile)
{
    if (target.getFileName().isEmpty())
    {
        fail (describe (EISDIR));
        return;
    }

    int linkError = 0;

    if (!followLinks (target, destination, linkError))
    {
        fail (linkError);
        return;
    }

    const auto folder = destination.getParentDirectory();
    struct stat existing;
    const auto exists = ::stat (destination.getFullPathName().toRawUTF8(), &existing) == 0;

    // Renaming over a folder, a named pipe or a device would not write into
    // it but put a file in its place (as root, even over /dev/null).
    if (exists && !S_ISREG (existing.st_mode))
    {
        fail (S_ISDIR (existing.st_mode) ? describe (EISDIR) : juce::String ("it is not a regular file"));
        return;
    }

    const auto maximumNameBytes = maximumNameBytesIn (folder);
    const auto keepMode = exists;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // In the destination's own folder, because rename cannot move a file between file systems.
        const auto candidate = folder.getChildFile (makeTemporaryName (destination.getFileName(), maximumNameBytes));
        // O_EXCL makes open fail on a name that exists, so no existing file is written to; the
        // loop then draws new digits.
        descriptor =
            ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);

        if (descriptor >= 0)
        {
            temporary = candidate;
            break;
        }

        if (errno != EEXIST)
        {
            fail (errno);
            return;
        }
    }

    if (descriptor < 0)
    {
        fail (describe (EEXIST));
        return;
    }

    // A replaced file keeps the permissions its owner gave it.
    if (keepMode)
        ::fchmod (descriptor, existing.st_mode & 07777);

    buffer.malloc (bufferSize);
}

SafeFileWriter::~SafeFileWriter()
{
    closeDescriptor();

    // temporary is set only after open has succeeded, so this removes a file that the writer
    // itself created.
    if (!committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
}

std::unique_ptr<juce::OutputStream> SafeFileWriter::createStream()
{
    return std::make_unique<Stream> (*this);
}

void SafeFileWriter::fail (int errorNumber)
{
    fail (describe (errorNumber));
}

void SafeFileWriter::fail (const juce::String& reason)
{
    // The first reason stays, so that a later failure does not hide what started it.
    if (error.isEmpty())
        error = reason;
}

void SafeFileWriter::closeDescriptor()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
}

bool SafeFileWriter::write (const void* data, size_t numBytes)
{
    if (descriptor < 0 || failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        if (bytesInBuffer == bufferSize && !flushBuffer())
            return false;

        const auto chunk = juce::jmin (numBytes, bufferSize - bytesInBuffer);
        std::memcpy (buffer.get() + bytesInBuffer, bytes, chunk);
        bytesInBuffer += chunk;
        bytes += chunk;
        numBytes -= chunk;
        position += (juce::int64) chunk;
    }

    return true;
}

bool SafeFileWriter::flushBuffer()
{
    if (descriptor < 0 || failed())
        return false;

    size_t done = 0;

    // A disk that fills up takes only part of a write and refuses the rest.
    while (done < bytesInBuffer)
    {
        // The offset comes from bufferStart and done, so after a partial write the next call
        // resumes at the right byte.
        const auto written = ::pwrite (descriptor, buffer.get() + done, bytesInBuffer - done,
                                       (off_t) (bufferStart + (juce::int64) done));

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            fail (written < 0 ? errno : ENOSPC);
            return false;
        }

        done += (size_t) written;
    }

    bufferStart += (juce::int64) bytesInBuffer;
    // Going back to rewrite a header moves bufferStart down, but end keeps the full length for the
    // size check in commit.
    end = juce::jmax (end, bufferStart);
    bytesInBuffer = 0;
    return true;
}

bool SafeFileWriter::setPosition (juce::int64 newPosition)
{
    // The buffer is one unbroken run from bufferStart, so it must be written out before that start
    // moves.
    if (newPosition < 0 || !flushBuffer())
        return false;

    position = bufferStart = newPosition;
    return true;
}

bool SafeFileWriter::commit()
{
    if (committed || !flushBuffer())
        return false;

    // EINVAL and EROFS say that this kind of file cannot be synced, not that data was lost.
    if (::fsync (descriptor) != 0 && errno != EINVAL && errno != EROFS)
        fail (errno);

    const auto closed = ::close (descriptor);
    const auto closeError = errno;
    // Cleared even when close fails, so that the destructor does not close a number that may by
    // then belong to another file.
    descriptor = -1;

    if (closed != 0 && closeError != EINTR)
        fail (closeError);

    struct stat info;
    const auto path = temporary.getFullPathName();

    if (!failed() && ::stat (path.toRawUTF8(), &info) != 0)
        fail (errno);
    else if (!failed() && (juce::int64) info.st_size != end)
        fail ("the file holds " + juce::String ((juce::int64) info.st_size) + " of " + juce::String (end) + " bytes");

    if (failed())
        return false;

    if (::rename (path.toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
    {
        fail (errno);
        return false;
    }

    committed = true;

    // The new name itself survives a power cut only once its folder is on disk.
    const auto folder =
        ::open (destination.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    // A folder that could not be synced does not fail the commit, as the rename has already taken
    // place.
    return true;
}

bool writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContents,
                      juce::String* error)
{
    SafeFileWriter writer (target);
    auto written = writer.openedOk();

    if (written)
    {
        const auto stream = writer.createStream();
        // The callback may overlook a failed write, so the writer's own record is checked as well.
        written = writeContents (*stream) && !writer.failed();
    }

    written = written && writer.commit();

    // The general message covers a callback that returned false without a write having failed.
    if (!written && error != nullptr)
        *error = writer.failed() ? writer.getError() : juce::String ("the contents could not be written");

    return written;
}
} // namespace korvalis
