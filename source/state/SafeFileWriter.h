#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace korvalis
{
// Writes a file so that it takes its name only once it is complete: the bytes
// go to a hidden temporary file beside the target, every write is checked
// (including the short writes of a disk that fills up), and commit() flushes
// and closes it, checks its size on disk and only then renames it over the
// target. A target that is a symbolic link stays one: the file it names is
// replaced. A target that exists but is not a regular file (a folder, a named
// pipe, a device) is refused, never replaced. Until then, and after any failure, an existing target stays whole;
// the temporary file is removed unless it was committed.
//
// The temporary name fits wherever the target's name fits: it is never
// longer than the longest name the target's folder takes (at most 255 bytes).
class SafeFileWriter
{
public:
    explicit SafeFileWriter (const juce::File& target);
    ~SafeFileWriter();

    SafeFileWriter (const SafeFileWriter&) = delete;
    SafeFileWriter& operator= (const SafeFileWriter&) = delete;

    // Whether the temporary file could be created; if not, getError() says why.
    bool openedOk() const noexcept { return descriptor >= 0; }

    // The stream to write into, positioned at the start. It may be handed to
    // an owner (an audio format writer) but must not outlive this object.
    // Writes after a failure or after commit() fail.
    std::unique_ptr<juce::OutputStream> createStream();

    // Flushes, closes and checks the file, then replaces the target with it.
    bool commit();

    bool failed() const noexcept { return error.isNotEmpty(); }

    // Why it failed, in the system's words ("No space left on device").
    const juce::String& getError() const noexcept { return error; }

    const juce::File& getTarget() const noexcept { return target; }
    const juce::File& getTemporaryFile() const noexcept { return temporary; }

    // The hidden name beside the target: "." + a prefix of the target's name
    // (whole characters) + "." + eight random hex digits + ".tmp", shortened
    // so that it stays within maximumNameBytes.
    static juce::String makeTemporaryName (const juce::String& targetName, int maximumNameBytes);

private:
    class Stream;

    bool write (const void* data, size_t numBytes);
    bool setPosition (juce::int64 newPosition);
    bool flushBuffer();
    void fail (int errorNumber);
    void fail (const juce::String& reason);
    void closeDescriptor();

    juce::File target, destination, temporary;
    int descriptor = -1;
    bool committed = false;
    juce::String error;

    juce::int64 position = 0, bufferStart = 0, end = 0;
    juce::HeapBlock<char> buffer;
    size_t bytesInBuffer = 0;
    static constexpr size_t bufferSize = 64 << 10;
};

// Writes a whole file through a SafeFileWriter: writeContents writes into the
// stream and returns whether it succeeded. Returns whether the file was
// written; on failure *error (if given) says why.
bool writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContents,
                      juce::String* error = nullptr);
} // namespace korvalis
