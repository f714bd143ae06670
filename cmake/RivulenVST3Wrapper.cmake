# The bundle's VST 3 wrapper is JUCE's with the patches of cmake/juce-7.0.5/
# (see the README there): the state-trailer guard, the class information index
# check, the plug-in compatibility class, blocks longer than the host promised,
# no copy of a vector per block in the shared VST 3 header, blocks processed in
# the host's own output buffers, and no scan for changed parameters in blocks
# where none changed. The C++ they call is in source/shell/. Only our bundle
# compiles the patched wrapper.
function(rivulen_use_patched_vst3_wrapper shared_code_target)
    if(NOT TARGET ${shared_code_target}_VST3)
        return()
    endif()

    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/patched_vst3_wrapper")
    rivulen_patch_juce_source(
        STOCK juce_audio_processors/format_types/juce_VST3Common.h
        PATCHES vst3-common-1-mapping-by-reference.patch
        OUTPUT "${out_dir}/juce_VST3Common.h")
    rivulen_patch_juce_source(
        STOCK juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        PATCHES
            vst3-1-state-trailer-guard.patch
            vst3-2-class-info-index.patch
            vst3-3-compatibility-class.patch
            vst3-4-long-blocks.patch
            vst3-5-patched-common-header.patch
            vst3-6-direct-buffers.patch
            vst3-7-changed-parameters-flag.patch
        OUTPUT "${out_dir}/juce_VST3_Wrapper.cpp")

    rivulen_compile_patched_client(${shared_code_target}_VST3 VST3 "${out_dir}/juce_VST3_Wrapper.cpp"
        "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3" "${PROJECT_SOURCE_DIR}/source")
endfunction()
