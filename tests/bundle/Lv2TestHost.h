/*
 * Loads an LV2 library with dlopen, instantiates the descriptor whose URI matches and runs it on
 * 256-sample blocks of silence. The constructor does the whole setup: it finds the descriptor,
 * passes the features, connects all the ports, fetches the state interface and activates. It
 * returns early when the library, descriptor or instance is not there, so ok() has to hold before
 * run(), save() or restore() is called. The plug-in is handed raw pointers to members of the host
 * (buffers, control values, URID map), which therefore must not move or be resized while the
 * instance lives.
 */
#pragma once

// A minimal LV2 host on the bare C interface: it loads the built bundle's
// library, gives it exactly the URID map and the largest block length, runs
// it with control ports of its own, and saves and restores its state the way
// a host that restores before it runs does (jalv, Qtractor).

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

namespace rivulen::test
{
class Lv2TestHost
{
public:
    // Port numbers run on from kind to kind: audio 0 to 3, atom 4 and 5, controls 6 to 18. The ten
    // parameters take 9 to 18, so firstParameter plus the number of defaults has to equal
    // numPorts.
    static constexpr uint32_t blockLength = 256, audioPorts = 4, atomIn = 4, atomOut = 5, firstControl = 6;
    static constexpr uint32_t numPorts = 19, firstParameter = 9;

    Lv2TestHost (const std::string& bundle, const char* uri, double sampleRate = 48000.0)
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a run; RTLD_LOCAL
        // keeps the library's symbols from being used to resolve those of others.
        library = ::dlopen ((bundle + "/libRivulen v2.so").c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return;

        const auto entry = reinterpret_cast<LV2_Descriptor_Function> (::dlsym (library, "lv2_descriptor"));

        // The entry point returns null past its last descriptor. The loop then ends with
        // descriptor null, so no match and no entry point look the same below.
        for (uint32_t i = 0; entry != nullptr && (descriptor = entry (i)) != nullptr; ++i)
            if (std::string (descriptor->URI) == uri)
                break;

        if (descriptor == nullptr)
            return;

        // Only the first entry is filled: the second stays zeroed and ends the list.
        options[0] = {LV2_OPTIONS_INSTANCE, 0,        map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                      map (LV2_ATOM__Int),  &maxBlock};
        const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
        instance = descriptor->instantiate (descriptor, sampleRate, bundle.c_str(), features);

        if (instance == nullptr)
            return;

        for (auto& buffer : audio)
            buffer.assign (blockLength, 0.0f);

        for (uint32_t port = 0; port < audioPorts; ++port)
            descriptor->connect_port (instance, port, audio[port].data());

        descriptor->connect_port (instance, atomIn, &input);
        descriptor->connect_port (instance, atomOut, output.data());

        for (uint32_t port = firstControl; port < numPorts; ++port)
            descriptor->connect_port (instance, port, &controls[port]);

        controls[8] = 1.0f; // enabled
        const float defaults[] = {60.0f, 150.0f, 50.0f, 0.0f, 50.0f, 0.5f, 0.0f, 100.0f, 100.0f, 25.0f};

        for (uint32_t i = 0; i < std::size (defaults); ++i)
            controls[firstParameter + i] = defaults[i];

        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));

        if (descriptor->activate != nullptr)
            descriptor->activate (instance);
    }

    ~Lv2TestHost()
    {
        if (instance != nullptr)
        {
            // LV2 wants an activated instance deactivated before cleanup. Both also happen when
            // only the state interface was missing and ok() is false.
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate (instance);

            descriptor->cleanup (instance);
        }

        // The library stays loaded: its framework's threads may outlive the instance.
    }

    bool ok() const { return instance != nullptr && state != nullptr; }

    // The control port's value, by index.
    float& control (uint32_t port) { return controls[port]; }

    void run (int blocks = 4)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Both atom headers are set anew for each block. The input is a sequence with a body
            // and no events; the output header states the room available until the plug-in
            // overwrites it with what it wrote.
            input.atom = {sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence)};
            input.body = {0, 0};
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
            out->atom = {(uint32_t) (output.size() - sizeof (LV2_Atom)), map (LV2_ATOM__Chunk)};
            descriptor->run (instance, blockLength);
        }
    }

    // Looks at ports 2 and 3, the outputs, and sees the last block alone, since each run writes
    // over the same buffers.
    bool outputIsFinite() const
    {
        for (uint32_t port = 2; port < audioPorts; ++port)
            for (auto sample : audio[port])
                if (!std::isfinite (sample))
                    return false;

        return true;
    }

    // The state the plug-in stores, by key.
    std::map<uint32_t, std::string> save()
    {
        // The keys are numbers from this host's map(), so they fit another host only if it mapped
        // the same URIs in the same order. Type and flags are dropped; restore() reports every
        // value as a portable string.
        std::map<uint32_t, std::string> saved;
        state->save (
            instance,
            [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
            {
                (*static_cast<std::map<uint32_t, std::string>*> (handle))[key] =
                    std::string (static_cast<const char*> (value), size);
                return (LV2_State_Status) LV2_STATE_SUCCESS;
            },
            &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        return saved;
    }

    void restore (std::map<uint32_t, std::string> saved)
    {
        // Kept in a member because the callback returns pointers into these strings, which have to
        // outlive the call that asked for them.
        restoring = std::move (saved);
        state->restore (
            instance,
            [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                auto& self = *static_cast<Lv2TestHost*> (handle);
                const auto it = self.restoring.find (key);

                if (it == self.restoring.end())
                    return nullptr;

                *size = it->second.size();
                *type = self.map (LV2_ATOM__String);
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return it->second.data();
            },
            this, 0, nullptr);
    }

    LV2_Handle handle() const { return instance; }
    const LV2_URID_Map* urids() const { return &uridMap; }

    // An ID is the URI's position plus one, as LV2 reserves 0. The constructor maps the block
    // length option first and gets 1, then the Int type and gets 2; asking again gives the same
    // numbers. Entries may therefore be neither removed nor reordered.
    LV2_URID map (const char* uri)
    {
        const auto it = std::find (uris.begin(), uris.end(), uri);

        if (it != uris.end())
            return (LV2_URID) (it - uris.begin()) + 1;

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

private:
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    const LV2_State_Interface* state = nullptr;

    std::vector<std::string> uris;
    LV2_URID_Map uridMap{this, [] (LV2_URID_Map_Handle handle, const char* uri)
                         { return static_cast<Lv2TestHost*> (handle)->map (uri); }};
    LV2_Feature mapFeature{LV2_URID__map, &uridMap};
    int32_t maxBlock = (int32_t) blockLength;
    LV2_Options_Option options[2]{};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};

    std::vector<float> audio[audioPorts];
    LV2_Atom_Sequence input{};
    // Held as 64-bit words because LV2 atoms need 8-byte alignment.
    std::vector<uint64_t> output = std::vector<uint64_t> (8192);
    float controls[numPorts]{};
    std::map<uint32_t, std::string> restoring;
};
} // namespace rivulen::test
