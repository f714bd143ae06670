#pragma once

// What an LV2 host hands the plug-in on its word: option values and the event
// sequence on the atom input port. Sloppy hosts send integers in another width
// than the type they name, and a broken one can claim sizes its buffer does
// not hold; these read both without trusting any size. Plain C++ over the
// byte layout that the LV2 atom and options extensions fix, so that the LV2
// client and the tests share it.

#include "engine/CascadeEngine.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace korvalis
{
enum class LV2NumberType
{
    other,
    intType,
    longType,
    floatType,
    doubleType
};

// An integer option: atom:Int or atom:Long in 4 or 8 bytes (whichever of the
// two the host names), or atom:Float or atom:Double holding a finite value,
// rounded down. Nothing for any other type, size or a missing value.
inline std::optional<int64_t> readLV2Integer (LV2NumberType type, uint32_t size, const void* value) noexcept
{
    if (value == nullptr)
        return {};

    if (type == LV2NumberType::intType || type == LV2NumberType::longType)
    {
        if (size == sizeof (int32_t))
        {
            int32_t v;
            std::memcpy (&v, value, sizeof v);
            return v;
        }
        if (size == sizeof (int64_t))
        {
            int64_t v;
            std::memcpy (&v, value, sizeof v);
            return v;
        }
        return {};
    }

    double v;
    if (type == LV2NumberType::floatType && size == sizeof (float))
    {
        float f;
        std::memcpy (&f, value, sizeof f);
        v = f;
    }
    else if (type == LV2NumberType::doubleType && size == sizeof (double))
        std::memcpy (&v, value, sizeof v);
    else
        return {};

    if (!std::isfinite (v))
        return {};
    constexpr double limit = 1.0e15; // far past any block length, well inside int64
    return (int64_t) std::floor (std::clamp (v, -limit, limit));
}

// The longest run the LV2 client hands the processor at once: the host's
// maximum block length, no longer than the engine's largest piece, or a safe
// length when the host names no usable maximum. Longer runs are cut into
// pieces of this length.
inline int lv2PieceLength (std::optional<int64_t> hostMaximum) noexcept
{
    constexpr int withoutMaximum = 4096;

    if (!hostMaximum || *hostMaximum < 1)
        return withoutMaximum;
    return (int) std::min<int64_t> (*hostMaximum, CascadeEngine::kLargestBlock);
}

// The events of an atom sequence, each delivered only when it lies whole
// inside the sequence; an object event (a parameter message, the transport
// position) only when every property lies whole inside the object and every
// URID in it has its four bytes, since the client reads them in place. The walk
// stops at the first event that runs past the end. A sequence larger than the
// buffer the host declared (its bufsz:sequenceSize option) delivers nothing.
class LV2EventSequence
{
public:
    // atom: size, type; sequence body: unit, pad; event: frames (64 bits),
    // atom; object body: id, otype; property: key, context, atom.
    static constexpr size_t atomHeader = 8, sequenceHeader = 8, eventHeader = 16, objectHeader = 8, propertyHeader = 16;

    struct Types
    {
        uint32_t object, blank, urid;
    };

    // sequence points at the port's atom; bufferSize is 0 when the host did
    // not declare one. visit gets a pointer to each event's start.
    template <typename Visitor>
    static void forEachEvent (const void* sequence, size_t bufferSize, const Types& types, Visitor&& visit) noexcept
    {
        const auto* atom = static_cast<const unsigned char*> (sequence);
        const size_t size = read32 (atom);

        if (bufferSize != 0 && (bufferSize < atomHeader || size > bufferSize - atomHeader))
            return;

        const auto* body = atom + atomHeader;

        for (size_t at = sequenceHeader; at < size && size - at >= eventHeader;)
        {
            const auto* event = body + at;
            const size_t eventSize = read32 (event + 8);
            const uint32_t eventType = read32 (event + 12);

            if (eventSize > size - at - eventHeader)
                return;

            if ((eventType != types.object && eventType != types.blank) ||
                isWholeObject (event + eventHeader, eventSize, types))
                visit (event);

            at += padded (eventHeader + eventSize);
        }
    }

private:
    static uint32_t read32 (const unsigned char* p) noexcept
    {
        uint32_t v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    static size_t padded (size_t n) noexcept { return (n + 7) & ~(size_t) 7; }

    static bool isWholeObject (const unsigned char* body, size_t size, const Types& types) noexcept
    {
        if (size < objectHeader)
            return false;

        // Every place the LV2 object walk visits, up to the object's end.
        for (size_t at = objectHeader; at < size;)
        {
            if (size - at < propertyHeader)
                return false;

            const size_t valueSize = read32 (body + at + 8);
            const uint32_t valueType = read32 (body + at + 12);

            if (valueSize > size - at - propertyHeader || (valueType == types.urid && valueSize < sizeof (uint32_t)))
                return false;

            at += padded (propertyHeader + valueSize);
        }
        return true;
    }
};
} // namespace korvalis
