/*
 * Loads a plug-in module, holds its factory for as long as the Vst3Module lives, and gives tests
 * the helpers to question it. A test looks at handle, entered and factory to see how far loading
 * came, then asks for further interfaces through query(). Objects obtained that way run code
 * inside the module, so they have to be released before the Vst3Module is destroyed. MemoryStream
 * takes what the plug-in writes and can be told to refuse it.
 */
#pragma once

// The module as a host sees it through the bare VST 3 interfaces: dlopen, the
// entry points and the factory. Free of JUCE, so that the sanitizer build of
// the factory tests sees only the bundle's own allocations.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace rivulen::test
{
class Vst3Module
{
public:
    explicit Vst3Module (const std::string& library)
    {
        handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        // ModuleEntry receives the dlopen handle. Its outcome is kept in entered, apart from
        // factory, so that a test can check each by itself.
        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        entered = entry != nullptr && entry (handle);

        auto get = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        factory = get != nullptr ? get() : nullptr;
    }

    // The factory goes first, because its release() runs code that dlclose unmaps.
    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();

        if (handle != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }

    // A copy would release the factory and close the handle a second time.
    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    // Returns null without a factory or when the interface isn't supported. Otherwise the caller
    // owns a reference and has to release it. Interface must be the type that iid names, as the
    // cast can't check it.
    template <typename Interface>
    Interface* query (const Steinberg::TUID iid)
    {
        void* result = nullptr;
        if (factory == nullptr || factory->queryInterface (iid, &result) != Steinberg::kResultOk)
            return nullptr;
        return static_cast<Interface*> (result);
    }

    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

// Gives 32 upper-case digits in the order the bytes lie in memory.
inline std::string hex (const Steinberg::TUID id)
{
    std::string s;
    char byte[4];
    for (int i = 0; i < 16; ++i)
    {
        // Without the cast, a negative char would be widened with its sign: AB would print as
        // FFFFFFAB and be cut to FFF by the four-byte buffer.
        std::snprintf (byte, sizeof (byte), "%02X", (unsigned char) id[i]);
        s += byte;
    }
    return s;
}

// Keeps the low byte of each unit, so only ASCII text comes through unchanged. The text must not
// be null and has to end with a zero.
inline std::string fromUnicode (const Steinberg::char16* text)
{
    std::string s;
    for (; *text != 0; ++text)
        s += (char) *text;
    return s;
}

// The plug-in compatibility interface as the SDK publishes it, declared here
// from those facts rather than taken from the plug-in's sources.
class IPluginCompatibility : public Steinberg::FUnknown
{
public:
    virtual Steinberg::tresult PLUGIN_API getCompatibilityJSON (Steinberg::IBStream* stream) = 0;
};

inline const Steinberg::TUID compatibilityInterfaceID = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
inline const Steinberg::TUID compatibilityClassID = INLINE_UID (0xABCDEF01, 0xC0DEF00D, 0x4B52564C, 0x72697632);

// A growable stream in memory; writes beyond writeLimit are refused, as a full
// or failing host stream would.
class MemoryStream : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (std::memcmp (queried, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0 ||
            std::memcmp (queried, Steinberg::IBStream_iid, sizeof (Steinberg::TUID)) == 0)
        {
            *obj = static_cast<Steinberg::IBStream*> (this);
            // Handing out the pointer counts as a reference, which the receiver has to release.
            addRef();
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on the caller's stack; the plug-in must not keep it.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    // Reaching 0 deletes nothing; the count is only kept.
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    // With 10 bytes stored and position 8, a request for 5 copies 2. At the end it copies nothing
    // and still returns kResultOk.
    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override
    {
        const auto available = (Steinberg::int32) (data.size() - std::min (data.size(), position));
        const auto count = std::max (0, std::min (numBytes, available));
        if (count > 0)
            std::memcpy (buffer, data.data() + position, (size_t) count);
        position += (size_t) count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override
    {
        // Cleared first, so that each refusal below reports 0 bytes.
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        if (buffer == nullptr || numBytes < 0)
            return Steinberg::kInvalidArgument;
        // A write is taken whole or not at all: with a limit of 100 and position 98, 2 bytes fit
        // and 3 are refused, leaving data and position unchanged.
        if (position + (size_t) numBytes > writeLimit)
            return Steinberg::kResultFalse;

        // The max keeps the tail when an earlier part is overwritten; a gap left by a seek past
        // the end is filled with zeros.
        data.resize (std::max (data.size(), position + (size_t) numBytes));
        std::memcpy (&data[position], buffer, (size_t) numBytes);
        position += (size_t) numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        Steinberg::int64 base = mode == kIBSeekSet   ? 0
                                : mode == kIBSeekCur ? (Steinberg::int64) position
                                                     : (Steinberg::int64) data.size();
        // Refused before position changes. A target past the end is allowed.
        if (base + pos < 0)
            return Steinberg::kInvalidArgument;
        position = (size_t) (base + pos);
        if (result != nullptr)
            *result = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;
        *pos = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }

    std::string data;
    size_t position = 0;
    // A test lowers this to make writes fail; the default is 1048576 bytes.
    size_t writeLimit = 1 << 20;
    // Starts at 1 for the owner, so a higher value after a call means that the plug-in still holds
    // a reference.
    Steinberg::uint32 references = 1;
};
} // namespace rivulen::test
