# The bundle's VST 3 wrapper is JUCE's, with two guards added where it reads
# its own trailer behind our state: a trailer that claims more bytes than the
# block holds, or private data that JUCE cannot read safely, makes the whole
# block malformed, and it changes nothing. The stock wrapper reads outside the
# block, or allocates and recurses without bound, and crashes. The guarded
# copy is made from the installed JUCE at configure time; if that JUCE differs
# from the one the guards were written for, configuring stops instead of
# building an unguarded wrapper.
function(rivulen_use_guarded_vst3_wrapper shared_code_target)
    if(NOT TARGET ${shared_code_target}_VST3)
        return()
    endif()

    get_target_property(modules_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client_dir "${modules_dir}/juce_audio_plugin_client")
    set(stock_unit "${client_dir}/juce_audio_plugin_client_VST3.cpp")
    set(stock_wrapper "${client_dir}/VST3/juce_VST3_Wrapper.cpp")

    rivulen_read_juce_source("${stock_wrapper}" wrapper)

    set(unguarded [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));
]=])
    set(guarded [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // The trailer is the zero word, the private data, its size and the identifier.
                // One that claims more than the block holds makes the whole block malformed.
                const auto trailerOverhead = jucePrivDataIdentifierSize + 2 * sizeof (uint64);

                if (size < trailerOverhead || privateDataSize > size - trailerOverhead)
                    return;

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0 && ! ::korvalis::WrapperPrivateDataCheck::isReadable (buffer + size, (size_t) privateDataSize))
                    return;

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));
]=])

    rivulen_replace_once(wrapper "${unguarded}" "${guarded}"
        "${stock_wrapper} is not the JUCE 7.0.5 VST 3 wrapper the state-trailer guard "
        "was written for: check its setStateInformation and update cmake/RivulenVST3Wrapper.cmake")

    # The factory's third class, plug-in compatibility: hosts ask it which
    # older classes the plug-in replaces. This wrapper and the SDK interfaces
    # it comes with predate the class; its interface is declared in
    # shell/PluginCompatibility.h. Every piece goes in at a place of the stock
    # text that must appear exactly once, or configuring stops.
    set(compatibility_include_stock [=[
#include <juce_audio_processors/format_types/juce_VST3Common.h>
]=])
    set(compatibility_include_patched [=[
#include <juce_audio_processors/format_types/juce_VST3Common.h>
#include "shell/PluginCompatibility.h"
]=])
    set(compatibility_class_stock [=[
//==============================================================================
struct JucePluginFactory;
static JucePluginFactory* globalFactory = nullptr;
]=])
    set(compatibility_class_patched [=[
//==============================================================================
class JucePluginCompatibility : public IPluginCompatibility
{
public:
    JucePluginCompatibility() = default;
    virtual ~JucePluginCompatibility() = default;

    JUCE_DECLARE_VST3_COM_REF_METHODS

    tresult PLUGIN_API queryInterface (const TUID targetIID, void** obj) override
    {
        const auto result = testForMultiple (*this,
                                             targetIID,
                                             UniqueBase<IPluginCompatibility>{},
                                             UniqueBase<FUnknown>{});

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

    static const FUID iid;

private:
    ScopedJuceInitialiser_GUI libraryInitialiser;

   #if JUCE_LINUX || JUCE_BSD
    SharedResourcePointer<MessageThread> messageThread;
   #endif

    std::atomic<int> refCount { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JucePluginCompatibility)
};

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wall")
DECLARE_CLASS_IID (JucePluginCompatibility, 0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode, JucePlugin_PluginCode)
DEF_CLASS_IID (JucePluginCompatibility)
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

static FUnknown* createCompatibilityInstance (Vst::IHostApplication*)
{
    return static_cast<IPluginCompatibility*> (new JucePluginCompatibility());
}

//==============================================================================
struct JucePluginFactory;
static JucePluginFactory* globalFactory = nullptr;
]=])
    set(compatibility_registration_stock [=[
        globalFactory->registerClass (controllerClass, createControllerInstance);
]=])
    set(compatibility_registration_patched [=[
        globalFactory->registerClass (controllerClass, createControllerInstance);

        static const PClassInfo2 compatibilityClass (JucePluginCompatibility::iid,
                                                     PClassInfo::kManyInstances,
                                                     kPluginCompatibilityClass,
                                                     JucePlugin_Name,
                                                     0,
                                                     "",
                                                     JucePlugin_Manufacturer,
                                                     JucePlugin_VersionString,
                                                     kVstVersionString);

        globalFactory->registerClass (compatibilityClass, createCompatibilityInstance);
]=])
    foreach(piece include class registration)
        rivulen_replace_once(wrapper "${compatibility_${piece}_stock}" "${compatibility_${piece}_patched}"
            "${stock_wrapper} is not the JUCE 7.0.5 VST 3 wrapper the plug-in compatibility "
            "class was written for (its ${piece} anchor is missing or not unique): "
            "update cmake/RivulenVST3Wrapper.cmake")
    endforeach()

    # A host that asks for the class information of an index beyond the class
    # list gets an error; the stock factory reads outside its list.
    set(class_index_unicode_stock [=[
    tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index, PClassInfoW* info) override
    {
        if (info != nullptr)
        {
            if (auto& entry = classes[(size_t) index])
]=])
    set(class_index_unicode_patched [=[
    tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index, PClassInfoW* info) override
    {
        if (info != nullptr)
        {
            if (auto* entry = index >= 0 && (size_t) index < classes.size() ? classes[(size_t) index].get() : nullptr)
]=])
    set(class_index_plain_stock [=[
            zerostruct (*info);

            if (auto& entry = classes[(size_t) index])
]=])
    set(class_index_plain_patched [=[
            zerostruct (*info);

            if (auto* entry = index >= 0 && (size_t) index < classes.size() ? classes[(size_t) index].get() : nullptr)
]=])
    foreach(piece unicode plain)
        rivulen_replace_once(wrapper "${class_index_${piece}_stock}" "${class_index_${piece}_patched}"
            "${stock_wrapper} is not the JUCE 7.0.5 VST 3 wrapper the class information "
            "index check was written for (its ${piece} anchor is missing or not unique): "
            "update cmake/RivulenVST3Wrapper.cmake")
    endforeach()

    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/guarded_vst3_wrapper")
    set(guarded_wrapper "${out_dir}/juce_VST3_Wrapper.cpp")
    set(guarded_unit "${out_dir}/juce_audio_plugin_client_VST3.cpp")
    set(unit "// Generated by cmake/RivulenVST3Wrapper.cmake\n#include \"shell/WrapperPrivateData.h\"\n#include \"juce_VST3_Wrapper.cpp\"\n")

    # The audio thread copies each input bus's channel mapping, a vector, on
    # every block: one allocation and one free per block. The copy's copy of
    # the shared VST 3 header takes it by reference, and the wrapper includes
    # that copy instead of the stock one.
    set(stock_common "${modules_dir}/juce_audio_processors/format_types/juce_VST3Common.h")
    rivulen_read_juce_source("${stock_common}" common)
    set(common_include "#include <juce_audio_processors/format_types/juce_VST3Common.h>")
    set(mapping_copy "            const auto mapping = map[busIndex];\n")
    string(FIND "${common}" "${mapping_copy}" mapping_at)
    string(FIND "${wrapper}" "${common_include}" include_at)
    if(mapping_at EQUAL -1 OR include_at EQUAL -1)
        message(FATAL_ERROR "${stock_common} is not the JUCE 7.0.5 header the per-block mapping copy was "
            "removed from: check ClientBufferMapperData::setUpInputChannels and update cmake/RivulenVST3Wrapper.cmake")
    endif()
    string(REPLACE "${mapping_copy}" "            const auto& mapping = map[busIndex];\n" common "${common}")
    string(REPLACE "${common_include}" "#include \"juce_VST3Common.h\"" wrapper "${wrapper}")
    set(patched_common "${out_dir}/juce_VST3Common.h")
    rivulen_write_if_changed("${patched_common}" "${common}")
    rivulen_write_if_changed("${guarded_wrapper}" "${wrapper}")
    rivulen_write_if_changed("${guarded_unit}" "${unit}")

    # The copy's own includes ("../utility/...") resolve against the stock folder.
    set_source_files_properties("${guarded_unit}" PROPERTIES
        INCLUDE_DIRECTORIES "${client_dir}/VST3;${PROJECT_SOURCE_DIR}/source")

    rivulen_swap_juce_unit(juce_audio_plugin_client_VST3 "${stock_unit}" "${guarded_unit}" "VST 3 wrapper")
endfunction()
