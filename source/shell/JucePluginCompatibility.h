#pragma once

// The factory's third class, plug-in compatibility: hosts ask it which older
// classes the plug-in replaces. Written for the VST 3 wrapper, which includes
// it inside its namespace, after its own includes and shell/PluginCompatibility.h,
// and registers it beside the component and the controller.

class JucePluginCompatibility : public IPluginCompatibility
{
public:
    JucePluginCompatibility() = default;
    virtual ~JucePluginCompatibility() = default;

    JUCE_DECLARE_VST3_COM_REF_METHODS

    tresult PLUGIN_API queryInterface (const TUID targetIID, void** obj) override
    {
        const auto result =
            testForMultiple (*this, targetIID, UniqueBase<IPluginCompatibility>{}, UniqueBase<FUnknown>{});

        if (result.isOk())
            return result.extract (obj);

        *obj = nullptr;
        return kNoInterface;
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

        const auto json = JSON::toString (var (replacedClasses), true).toStdString();
        const auto size = (Steinberg::int32) json.size();
        Steinberg::int32 written = 0;

        if (stream->write (const_cast<char*> (json.data()), size, &written) != kResultOk || written != size)
            return kResultFalse;

        return kResultTrue;
    }

    static FUnknown* createInstance (Vst::IHostApplication*)
    {
        return static_cast<IPluginCompatibility*> (new JucePluginCompatibility());
    }

    static const PClassInfo2& classInfo();

    static const FUID iid;

private:
    ScopedJuceInitialiser_GUI libraryInitialiser;

#if JUCE_LINUX || JUCE_BSD
    SharedResourcePointer<MessageThread> messageThread;
#endif

    std::atomic<int> refCount{1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JucePluginCompatibility)
};

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wall")
DECLARE_CLASS_IID (JucePluginCompatibility, 0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode, JucePlugin_PluginCode)
DEF_CLASS_IID (JucePluginCompatibility)
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

inline const PClassInfo2& JucePluginCompatibility::classInfo()
{
    static const PClassInfo2 info (JucePluginCompatibility::iid, PClassInfo::kManyInstances, kPluginCompatibilityClass,
                                   JucePlugin_Name, 0, "", JucePlugin_Manufacturer, JucePlugin_VersionString,
                                   kVstVersionString);
    return info;
}
