// The plug-in message thread that JUCE's plug-in clients share needs the GUI
// module's X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "shell/JucePluginCompatibility.h"
#include "shell/PluginCompatibility.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <atomic>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace juce
{
namespace
{
    // The manufacturer and plug-in codes fill the last two of the four words, so plug-ins that
    // differ in either code get different class IDs. Changing a code changes the ID that info()
    // registers.
    DECLARE_CLASS_IID (JucePluginCompatibility, 0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode,
                       JucePlugin_PluginCode)
} // namespace

// An instance counts its own references: it starts with one, and the release() that drops the last
// one deletes it. It must therefore be made with new, as create() does.
class JucePluginCompatibility : public IPluginCompatibility
{
public:
    JucePluginCompatibility() = default;
    virtual ~JucePluginCompatibility() = default;

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (std::memcmp (asked, FUnknown_iid, sizeof (TUID)) == 0 ||
            std::memcmp (asked, IPluginCompatibility_iid, sizeof (TUID)) == 0)
        {
            // The reference is added before the pointer goes out, so the caller owes one release()
            // for each successful query. A refused query adds none and clears the pointer.
            addRef();
            *obj = static_cast<IPluginCompatibility*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return (uint32) ++refCount; }

    uint32 PLUGIN_API release() override
    {
        // The count is kept in a local because the object may be gone by the return; reading
        // refCount again would touch freed memory.
        const auto remaining = --refCount;

        if (remaining == 0)
            delete this;

        return (uint32) remaining;
    }

    tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;

        // The replaced classes are the processor's to declare, through its
        // VST 3 client extensions; this framework's extensions have no way to
        // name any, so the list is empty for every processor. The processor
        // is still made and asked, as later framework releases do.
        const Array<var> replacedClasses;
        {
            const auto processor = createPluginFilterOfType (AudioProcessor::wrapperType_VST3);
            ignoreUnused (dynamic_cast<VST3ClientExtensions*> (processor.get()));
        }

        // The size is counted in UTF-8 bytes. The empty list becomes "[]", so two bytes are
        // written.
        auto json = JSON::toString (var (replacedClasses), true).toStdString();
        const auto size = (int32) json.size();
        int32 written = 0;

        // A short write counts as a failure even when the stream reports success, since cut-off
        // JSON can't be parsed.
        if (stream->write (json.data(), size, &written) != kResultOk || written != size)
            return kResultFalse;

        return kResultTrue;
    }

private:
    // Declared before the message thread, so JUCE is initialised first and, as members are
    // destroyed in reverse order, let go last.
    ScopedJuceInitialiser_GUI libraryInitialiser;
    SharedResourcePointer<MessageThread> messageThread;
    std::atomic<int> refCount{1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JucePluginCompatibility)
};

const PClassInfo2& JucePluginCompatibilityClass::info()
{
    static const PClassInfo2 classInfo (JucePluginCompatibility_iid, PClassInfo::kManyInstances,
                                        kPluginCompatibilityClass, JucePlugin_Name, 0, "", JucePlugin_Manufacturer,
                                        JucePlugin_VersionString, kVstVersionString);
    return classInfo;
}

FUnknown* JucePluginCompatibilityClass::create (Vst::IHostApplication*)
{
    return static_cast<IPluginCompatibility*> (new JucePluginCompatibility());
}
} // namespace juce
