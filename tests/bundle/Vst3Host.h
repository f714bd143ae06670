#pragma once

// A small VST 3 host of our own, written against the bare interfaces, so that
// everything that runs on its threads is the bundle's: a module, a component
// and a controller connected to each other, a processing loop, state through
// streams, and the editor in an X window driven by the host's run loop.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace rivulen::test
{
constexpr int numParameters = 10;

// A growable byte stream, as hosts hand to getState and setState.
class MemoryStream : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> bytes)
        : data (std::move (bytes))
    {
    }
    virtual ~MemoryStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    void rewind() { position = 0; }

    std::vector<char> data;
    size_t position = 0;
};

// Parameter changes for one block, a few points per parameter; fixed
// storage, so that filling it allocates nothing on the audio thread.
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    ParameterChanges();
    virtual ~ParameterChanges() = default;

    void clear() { used = 0; }
    // A point at the given sample of the block; points of one parameter are
    // added in the order of their offsets.
    void add (Steinberg::Vst::ParamID id, double value, Steinberg::int32 sampleOffset = 0);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

private:
    struct Queue : Steinberg::Vst::IParamValueQueue
    {
        virtual ~Queue() = default;
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue,
                                                Steinberg::int32&) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::Vst::ParamID id = 0;
        struct Point
        {
            Steinberg::int32 offset = 0;
            double value = 0.0;
        };
        std::array<Point, 16> points{};
        int count = 0;
    };

    std::array<Queue, 64> queues;
    int used = 0;
};

// The host's X window and run loop. Only the thread that created it uses it.
class RunLoopWindow;

class Plugin
{
public:
    // Loads the bundle's module and creates, initialises and connects the
    // component and controller; ok() tells whether all of that worked.
    Plugin (const std::string& libraryPath, double sampleRate, int blockSize);
    ~Plugin();

    bool ok() const { return component != nullptr && processor != nullptr && controller != nullptr; }
    std::string error;

    // Stereo in and out, set up, active and processing.
    // Mono or stereo on each side.
    bool startProcessing (int inputChannels = 2, int outputChannels = 2);
    void stopProcessing();

    // One block of the given input (both channels); parameter changes may be null.
    Steinberg::tresult process (ParameterChanges* changes);

    // One block of numSamples, which may differ from the size promised in
    // setupProcessing; the channels must hold that many (resizeChannels).
    Steinberg::tresult process (ParameterChanges* changes, int numSamples);
    void resizeChannels (int numSamples);
    std::vector<float> inputLeft, inputRight, outputLeft, outputRight;

    // Where process hands the plug-in its input: in buffers of their own, in
    // the output buffers it writes (a host that processes in place), or each
    // channel's input in the other channel's output buffer.
    enum class Buffers
    {
        separate,
        inPlace,
        crossed
    };
    Buffers buffers = Buffers::separate;

    // The parameter IDs in the controller's order.
    std::vector<Steinberg::Vst::ParamID> parameterIDs;

    std::vector<char> getState();
    void setState (const std::vector<char>& state);

    // The editor: create the view, attach it to a window of the host, remove it.
    bool createView();
    bool attachView();
    void closeView();
    bool hasView() const { return view != nullptr; }

    // Serves the run loop (the plug-in's X events, messages and timers) for a while.
    void runLoop (int milliseconds);

    // Clicks the left mouse button at a point of the host window.
    void click (int x, int y);

    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::IPlugView* view = nullptr;

private:
    void* library = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    std::unique_ptr<RunLoopWindow> window;
    double sampleRate;
    int blockSize;
    bool processing = false;
    int numInputs = 2, numOutputs = 2;
    ParameterChanges outputChanges;
    float* inputs[2]{};
    float* outputs[2]{};
};

// The shared object inside the bundle named by the build.
std::string bundleLibrary();
} // namespace rivulen::test
