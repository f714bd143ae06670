#pragma once

// A small LV2 host of our own on the bare C interfaces: it loads the bundle's
// library, instantiates the plug-in with exactly the features and options it
// is told to give (such as those of a given real host), connects every port
// its dsp.ttl lists and runs it. Nothing of JUCE's hosting stands between.

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rivulen::test
{
// URIs to URIDs and back, the host's map and unmap features.
class UridMap
{
public:
    UridMap();
    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};

private:
    std::vector<std::string> uris;
};

// One option the host gives, with its value bytes as the host lays them out.
struct HostOption
{
    std::string key, type;
    std::vector<unsigned char> value;
    bool nullValue = false;
};

HostOption intOption (const std::string& key, int64_t value, int bytes, const std::string& type = LV2_ATOM__Int);
HostOption floatOption (const std::string& key, double value, int bytes);

// The features and options a host gives at instantiation. A feature listed
// with no data is passed with a null data pointer, as some hosts do.
struct HostOffer
{
    std::vector<std::string> featuresWithData; // among urid:map, urid:unmap, options, log, uri-map
    std::vector<std::string> featuresWithoutData;
    std::vector<HostOption> options;
};

// What Debian 12's Audacity 3.2.4 gives an LV2 effect that it applies to a
// selection, as it was observed (in this order).
HostOffer audacity324 (int nominalBlockLength = 8192);

// The bundle's ports, as its dsp.ttl lists them.
struct PortInfo
{
    uint32_t index = 0;
    std::string symbol;
    bool control = false;
    float defaultValue = 0.0f;
};
std::vector<PortInfo> readPorts (const std::string& bundleFolder);

class LV2Instance
{
public:
    // Null instance() when the plug-in refused to start.
    LV2Instance (const std::string& bundleFolder, const HostOffer& offer, double sampleRate = 48000.0,
                 size_t atomBufferBytes = 16384);
    ~LV2Instance();

    LV2_Handle instance() const { return handle; }
    UridMap& urids() { return *uridMap; }

    // Stereo in place of the host's buffers; the input sequence is sent as
    // given (empty when none), atom size and all. Allocates nothing itself.
    void run (const float* const* input, float* const* output, uint32_t numSamples,
              const std::vector<unsigned char>* sequence = nullptr);

    // The output sequence's buffer, as the plug-in left it after the last run.
    std::vector<unsigned char>& outputSequence() { return outputAtoms; }
    // The capacity the output's atom size announces before each run.
    uint32_t outputCapacity = 8192;

    // The state through the state interface: the plug-in's stored value of
    // each property, as text.
    std::string storeState();
    bool restoreState (const std::string& base64);

private:
    std::unique_ptr<UridMap> uridMap;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    std::vector<PortInfo> ports;
    std::vector<float> controls;
    std::vector<unsigned char> inputAtoms, outputAtoms;
    std::vector<HostOption> options;
    std::vector<LV2_Options_Option> optionArray;
    LV2_URID sequenceType = 0, chunkType = 0;
};

// Decodes the plug-in's state string (JUCE's base64 form).
std::string decodeBase64 (const std::string& text);

// A parameter's value in a decoded state block, NaN when it is not there.
double stateValue (const std::string& state, const std::string& parameter);
} // namespace rivulen::test
