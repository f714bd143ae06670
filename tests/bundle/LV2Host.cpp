/*
 * Loads a plug-in library through the plain LV2 C calls and plays the host's part towards it, with
 * features, options and atom buffers the caller chooses. The constructor reads the Turtle files as
 * text, builds the option and feature arrays, instantiates, connects the control ports and
 * activates. run() then connects audio and atom buffers and processes one block, so it needs an
 * instance whose handle is not null. URIDs come from one UridMap per instance, shared by the
 * plug-in and the callers that build sequences. The state functions pass text through the save and
 * restore callbacks, and the last two helpers take that text apart.
 */
#include "LV2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/parameters/parameters.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace rivulen::test
{
namespace
{
    // A file that cannot be opened reads as an empty string. A missing manifest.ttl therefore
    // surfaces as "no binary in manifest.ttl", and a missing dsp.ttl as a plug-in without ports.
    std::string readFile (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Turns "My%20Plugin.so" into "My Plugin.so", since dlopen wants a file name and the manifest
    // holds a URI. A '%' with fewer than two characters after it is kept as it is; two that are
    // not hexadecimal make std::stoi throw.
    std::string unescapeUri (const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (s[i] == '%' && i + 2 < s.size())
            {
                out += (char) std::stoi (s.substr (i + 1, 2), nullptr, 16);
                i += 2;
            }
            else
                out += s[i];
        }
        return out;
    }

    // Swallows the plug-in's messages and reports zero characters written.
    int printLog (LV2_Log_Handle, LV2_URID, const char*, ...)
    {
        return 0;
    }

    int printLogV (LV2_Log_Handle, LV2_URID, const char*, va_list)
    {
        return 0;
    }

    // The deprecated URI map that some hosts still give.
    struct UriMapFeature
    {
        // The plug-in reaches these two members through a void pointer, so their order and types
        // are a binary contract.
        void* callbackData;
        uint32_t (*uriToId) (void*, const char*, const char*);
    };
} // namespace

UridMap::UridMap()
{
    // Both features carry this object's address, so it must stay where it is while a plug-in holds
    // them. LV2Instance keeps it behind a unique_ptr for that.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
    { return static_cast<UridMap*> (h)->unmap (urid); };
}

LV2_URID UridMap::map (const std::string& uri)
{
    // A URID is the position in uris plus one, because LV2 reserves 0 for "no URID": the first URI
    // gets 1, the second 2. Entries are not removed or reordered, so a number keeps its meaning. A
    // URI met for the first time grows the vector and may allocate.
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) i + 1;
    uris.push_back (uri);
    return (LV2_URID) uris.size();
}

const char* UridMap::unmap (LV2_URID urid) const
{
    // 0 and numbers not yet given out yield null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

HostOption intOption (const std::string& key, int64_t value, int bytes, const std::string& type)
{
    // The value bytes start as zeros, so a width above 8 leaves zeros after the copied integer.
    HostOption o{key, type, std::vector<unsigned char> ((size_t) bytes)};
    if (bytes == 4)
    {
        const auto v = (int32_t) value;
        std::memcpy (o.value.data(), &v, 4);
    }
    else
        std::memcpy (o.value.data(), &value, (size_t) std::min (bytes, 8));
    return o;
}

HostOption floatOption (const std::string& key, double value, int bytes)
{
    // bytes must be 4 or at least 8: the other branch below copies a whole double.
    HostOption o{key, bytes == 4 ? LV2_ATOM__Float : LV2_ATOM__Double, std::vector<unsigned char> ((size_t) bytes)};
    if (bytes == 4)
    {
        const auto v = (float) value;
        std::memcpy (o.value.data(), &v, 4);
    }
    else
        std::memcpy (o.value.data(), &value, 8);
    return o;
}

HostOffer audacity324 (int nominalBlockLength)
{
    HostOffer offer;
    // These go out with null data whatever they are. The external-ui entry in the next list gets
    // null as well, because the constructor has no data for it.
    offer.featuresWithoutData = {"http://lv2plug.in/ns/extensions/ui#noUserResize",
                                 "http://lv2plug.in/ns/extensions/ui#fixedSize",
                                 "http://lv2plug.in/ns/extensions/ui#idleInterface",
                                 "http://lv2plug.in/ns/extensions/ui#makeResident",
                                 LV2_BUF_SIZE__boundedBlockLength,
                                 LV2_BUF_SIZE__fixedBlockLength};
    offer.featuresWithData = {"http://lv2plug.in/ns/ext/uri-map",
                              LV2_URID__map,
                              LV2_URID__unmap,
                              LV2_LOG__log,
                              "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget",
                              LV2_OPTIONS__options};
    // The block lengths are atom:Int values 8 bytes wide; the maximum is a
    // megasample whatever the block length that follows.
    offer.options = {intOption (LV2_BUF_SIZE__sequenceSize, 8192, 4), intOption (LV2_BUF_SIZE__minBlockLength, 1, 8),
                     intOption (LV2_BUF_SIZE__maxBlockLength, 1048576, 8),
                     intOption (LV2_BUF_SIZE__nominalBlockLength, nominalBlockLength, 8),
                     floatOption (LV2_PARAMETERS__sampleRate, 44100.0, 4)};
    return offer;
}

// Scans the text for brackets rather than parsing Turtle. A block ends at the first ']', so a port
// description must not nest brackets, and the scan runs on to the end of the file. Blocks without
// a symbol are dropped; a missing index or default leaves 0.
std::vector<PortInfo> readPorts (const std::string& bundleFolder)
{
    const auto ttl = readFile (bundleFolder + "/dsp.ttl");
    std::vector<PortInfo> ports;
    const auto start = ttl.find ("lv2:port");
    if (start == std::string::npos)
        return ports;

    // Each port is a "[ ... ]" block.
    const std::regex index (R"(lv2:index\s+(\d+))"), symbol (R"(lv2:symbol\s+\"([^\"]+)\")"),
        fallback (R"(lv2:default\s+([-0-9.eE+]+))");
    size_t at = ttl.find ('[', start);
    while (at != std::string::npos)
    {
        const auto end = ttl.find (']', at);
        if (end == std::string::npos)
            break;
        const auto block = ttl.substr (at, end - at);
        std::smatch m;
        PortInfo port;
        if (std::regex_search (block, m, index))
            port.index = (uint32_t) std::stoul (m[1]);
        if (std::regex_search (block, m, symbol))
            port.symbol = m[1];
        if (std::regex_search (block, m, fallback))
            port.defaultValue = std::stof (m[1]);
        port.control = block.find ("lv2:ControlPort") != std::string::npos;
        if (!port.symbol.empty())
            ports.push_back (port);
        at = ttl.find ('[', end);
    }
    return ports;
}

LV2Instance::LV2Instance (const std::string& bundleFolder, const HostOffer& offer, double sampleRate,
                          size_t atomBufferBytes)
    : uridMap (std::make_unique<UridMap>())
    , inputAtoms (atomBufferBytes)
    , outputAtoms (atomBufferBytes)
    , options (offer.options)
{
    const auto manifest = readFile (bundleFolder + "/manifest.ttl");
    std::smatch m;
    const std::regex binary (R"(lv2:binary\s+<([^>]+)>)");
    if (!std::regex_search (manifest, m, binary))
        throw std::runtime_error ("no binary in manifest.ttl");

    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, and not later in
    // the middle of a run.
    library = dlopen ((bundleFolder + "/" + unescapeUri (m[1])).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error (dlerror());
    const auto entry = (LV2_Descriptor_Function) dlsym (library, "lv2_descriptor");
    descriptor = entry != nullptr ? entry (0) : nullptr;
    if (descriptor == nullptr)
        throw std::runtime_error ("no lv2_descriptor");

    // Walks the member copy, not the offer, because the array keeps pointers into the value bytes
    // and the plug-in may read them after the caller's offer is gone. A nullValue option still
    // announces its size.
    for (const auto& o : options)
        optionArray.push_back ({LV2_OPTIONS_INSTANCE, 0, uridMap->map (o.key), (uint32_t) o.value.size(),
                                uridMap->map (o.type), o.nullValue ? nullptr : o.value.data()});
    // The all-zero entry ends the array. It has to be in place before optionArray.data() is taken
    // below, since a push_back can move the storage.
    optionArray.push_back ({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    static LV2_Log_Log log{nullptr, printLog, printLogV};
    static UriMapFeature uriMap{nullptr, [] (void*, const char*, const char*) { return 0u; }};

    // The features and their URI pointers need to last just for the instantiate call.
    std::vector<LV2_Feature> features;
    for (const auto& uri : offer.featuresWithoutData)
        features.push_back ({uri.c_str(), nullptr});
    for (const auto& uri : offer.featuresWithData)
    {
        void* data = nullptr;
        if (uri == LV2_URID__map)
            data = &uridMap->mapFeature;
        else if (uri == LV2_URID__unmap)
            data = &uridMap->unmapFeature;
        else if (uri == LV2_OPTIONS__options)
            data = optionArray.data();
        else if (uri == LV2_LOG__log)
            data = &log;
        else if (uri == "http://lv2plug.in/ns/ext/uri-map")
            data = &uriMap;
        features.push_back ({uri.c_str(), data});
    }
    std::vector<const LV2_Feature*> featureList;
    // Addresses are taken once the features vector is complete; growing it afterwards would leave
    // them dangling.
    for (auto& f : features)
        featureList.push_back (&f);
    featureList.push_back (nullptr);

    // Mapped here so that run() can stamp its atoms without a lookup or an allocation.
    sequenceType = uridMap->map (LV2_ATOM__Sequence);
    chunkType = uridMap->map (LV2_ATOM__Chunk);
    handle = descriptor->instantiate (descriptor, sampleRate, bundleFolder.c_str(), featureList.data());
    // A refusal is not an exception: the handle stays null for the caller to check, and the
    // destructor then has nothing to undo.
    if (handle == nullptr)
        return;

    ports = readPorts (bundleFolder);
    // Sized once before connecting, because the plug-in keeps the address of its element in
    // controls.
    controls.resize (ports.size());
    for (size_t i = 0; i < ports.size(); ++i)
    {
        controls[i] = ports[i].defaultValue;
        if (ports[i].control)
            descriptor->connect_port (handle, ports[i].index, &controls[i]);
    }
    descriptor->activate (handle);
}

LV2Instance::~LV2Instance()
{
    if (handle != nullptr)
    {
        descriptor->deactivate (handle);
        descriptor->cleanup (handle);
    }
    // The library stays loaded: JUCE's statics outlive the instances.
}

void LV2Instance::run (const float* const* input, float* const* output, uint32_t numSamples,
                       const std::vector<unsigned char>* sequence)
{
    const LV2_Atom_Sequence empty{{sizeof (LV2_Atom_Sequence_Body), sequenceType}, {0, 0}};
    // Clears what a longer sequence of an earlier run left behind.
    std::memset (inputAtoms.data(), 0, inputAtoms.size());
    // The copy is cut to the buffer, but the size written inside the atom goes through untouched,
    // however large it claims to be.
    if (sequence != nullptr)
        std::memcpy (inputAtoms.data(), sequence->data(), std::min (sequence->size(), inputAtoms.size()));
    else
        std::memcpy (inputAtoms.data(), &empty, sizeof empty);

    // Before a run the output atom holds the room available, as a Chunk; the plug-in replaces this
    // header. Bytes past the header are left alone, so a caller can prefill them and see how far
    // the plug-in wrote.
    LV2_Atom out{outputCapacity, chunkType};
    std::memcpy (outputAtoms.data(), &out, sizeof out);

    // Connected anew on every run, as the caller's pointers move through its audio. Ports with
    // other symbols keep the connection they got in the constructor.
    for (const auto& port : ports)
    {
        void* data = nullptr;
        if (port.symbol == "audio_in_1")
            data = const_cast<float*> (input[0]);
        else if (port.symbol == "audio_in_2")
            data = const_cast<float*> (input[1]);
        else if (port.symbol == "audio_out_1")
            data = output[0];
        else if (port.symbol == "audio_out_2")
            data = output[1];
        else if (port.symbol == "in")
            data = inputAtoms.data();
        else if (port.symbol == "out")
            data = outputAtoms.data();
        if (data != nullptr)
            descriptor->connect_port (handle, port.index, data);
    }
    descriptor->run (handle, numSamples);
}

std::string LV2Instance::storeState()
{
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    if (state == nullptr)
        return {};
    std::string stored;
    state->save (
        handle,
        [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            auto& text = *static_cast<std::string*> (h);
            // Copies the value, which need not outlast the callback. Each call replaces the text,
            // so with several properties the last one remains.
            text.assign (static_cast<const char*> (value), size);
            while (!text.empty() && text.back() == '\0')
                text.pop_back();
            return (LV2_State_Status) LV2_STATE_SUCCESS;
        },
        &stored, 0, nullptr);
    return stored;
}

bool LV2Instance::restoreState (const std::string& base64)
{
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    if (state == nullptr)
        return false;
    // Lives on the stack and refers to the caller's text, which is enough because restore calls
    // back before it returns.
    struct Context
    {
        const std::string& text;
        LV2_URID stringType;
    } context{base64, uridMap->map (LV2_ATOM__String)};
    return state->restore (
               handle,
               [] (LV2_State_Handle h, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
               {
                   // Answers whatever key is asked for with the same text. The size counts the
                   // terminating null, so a text of 4 characters is given as 5 bytes.
                   auto& c = *static_cast<Context*> (h);
                   *size = c.text.size() + 1;
                   *type = c.stringType;
                   *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                   return c.text.c_str();
               },
               &context, 0, nullptr) == LV2_STATE_SUCCESS;
}

std::string decodeBase64 (const std::string& text)
{
    // JUCE's own form: the byte count, a dot, then six bits per character,
    // least significant bits first.
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    // The leading "0" lets an empty count parse as zero instead of throwing.
    const auto size = (size_t) std::stoul ("0" + text.substr (0, dot));
    const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string out (size, '\0');
    size_t bit = 0;
    // Worked through, "1.BA" gives one byte: 'B' is 2 and sets bit 1, 'A' is 1 and sets bit 6,
    // together 66, the letter B. The null check matters because strchr would also find the
    // alphabet's terminator.
    for (size_t i = dot + 1; i < text.size() && text[i] != '\0'; ++i, bit += 6)
    {
        const auto* p = std::strchr (alphabet, text[i]);
        if (p == nullptr)
            return {};
        const auto value = (unsigned) (p - alphabet);
        for (unsigned b = 0; b < 6; ++b)
            if ((value >> b) & 1u && (bit + b) / 8 < size)
                out[(bit + b) / 8] = (char) (out[(bit + b) / 8] | (1 << ((bit + b) % 8)));
    }
    return out;
}

double stateValue (const std::string& state, const std::string& parameter)
{
    // Relies on value following id directly, as in id="Feedback" value="20.0"; std::stod then
    // stops at the closing quote.
    const auto key = "id=\"" + parameter + "\" value=\"";
    const auto at = state.find (key);
    if (at == std::string::npos)
        return std::numeric_limits<double>::quiet_NaN();
    return std::stod (state.substr (at + key.size()));
}
} // namespace rivulen::test
