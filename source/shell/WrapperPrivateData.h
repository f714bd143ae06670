#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvalis
{
// The VST 3 wrapper keeps its own data (the bypass) as a serialised
// juce::ValueTree behind our state. JUCE reads that tree trusting every count
// and nesting level in it, so a hostile project file could make it allocate
// without bound or recurse until the stack runs out. This walks the same
// format without allocating, and accepts only data JUCE can read without
// running past its end; the wrapper writes a single flat tree.
class WrapperPrivateDataCheck
{
public:
    static bool isReadable (const void* data, size_t size) noexcept
    {
        WrapperPrivateDataCheck check (static_cast<const unsigned char*> (data), size);
        return check.readTree (0);
    }

    // The trailer behind our state in a block of blockSize bytes: a zero word,
    // the private data, its size as a 64-bit word and the identifier. One that
    // claims more than the block holds, or data JUCE cannot read, makes the
    // whole block malformed.
    static bool isSoundTrailer (const char* block, uint64_t blockSize, uint64_t privateDataSize,
                                size_t identifierSize) noexcept
    {
        const auto overhead = (uint64_t) identifierSize + 2 * sizeof (uint64_t);

        if (blockSize < overhead || privateDataSize > blockSize - overhead)
            return false;

        const auto dataStart = blockSize - privateDataSize - identifierSize - sizeof (uint64_t);
        return privateDataSize == 0 || isReadable (block + dataStart, (size_t) privateDataSize);
    }

private:
    WrapperPrivateDataCheck (const unsigned char* d, size_t s) noexcept
        : data (d)
        , remaining (s)
    {
    }

    // Far deeper than anything the wrapper writes, and shallow enough for any thread's stack.
    static constexpr int maximumNesting = 32;

    enum Marker
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    bool skip (size_t n) noexcept
    {
        if (n > remaining)
            return false;

        data += n;
        remaining -= n;
        return true;
    }

    bool readByte (unsigned char& byte) noexcept
    {
        if (remaining == 0)
            return false;

        byte = *data;
        return skip (1);
    }

    // As InputStream::readCompressedInt, but only counts that cannot be negative.
    bool readCount (uint32_t& count) noexcept
    {
        unsigned char sizeByte;

        if (!readByte (sizeByte))
            return false;

        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > remaining)
            return false;

        uint32_t value = 0;

        for (size_t i = 0; i < numBytes; ++i)
            value |= (uint32_t) data[i] << (8 * i);

        skip (numBytes);
        count = value;
        return value == 0 || ((sizeByte & 0x80) == 0 && value <= 0x7fffffff);
    }

    bool readNonEmptyString() noexcept
    {
        const auto* end = static_cast<const unsigned char*> (std::memchr (data, 0, remaining));
        return end != nullptr && end != data && skip ((size_t) (end - data) + 1);
    }

    bool readValue (int depth) noexcept
    {
        uint32_t numBytes;

        if (!readCount (numBytes))
            return false;

        if (numBytes == 0)
            return true;

        unsigned char marker;

        if (!readByte (marker))
            return false;

        switch (marker)
        {
            case markerInt:
                return skip (4);
            case markerInt64:
            case markerDouble:
                return skip (8);
            case markerBoolTrue:
            case markerBoolFalse:
                return true;

            case markerArray:
            {
                uint32_t numElements;

                if (depth >= maximumNesting || !readCount (numElements))
                    return false;

                for (uint32_t i = 0; i < numElements; ++i)
                    if (!readValue (depth + 1))
                        return false;

                return true;
            }

            case markerString:
            case markerBinary:
            default:
                return skip (numBytes - 1);
        }
    }

    bool readTree (int depth) noexcept
    {
        uint32_t numProperties, numChildren;

        if (depth >= maximumNesting || !readNonEmptyString() || !readCount (numProperties))
            return false;

        for (uint32_t i = 0; i < numProperties; ++i)
            if (!readNonEmptyString() || !readValue (depth))
                return false;

        if (!readCount (numChildren))
            return false;

        for (uint32_t i = 0; i < numChildren; ++i)
            if (!readTree (depth + 1))
                return false;

        return true;
    }

    const unsigned char* data;
    size_t remaining;
};
} // namespace korvalis
