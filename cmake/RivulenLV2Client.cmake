# The bundle's LV2 client is JUCE's with the patches of cmake/juce-7.0.5/
# (see the README there), compiled by our bundle only:
# - the plug-in's class in dsp.ttl (which the client itself writes, run by
#   juce_lv2_helper after the build) is the one given here as well as
#   lv2:Plugin, so hosts file it under delays;
# - hosts that do not announce bounded block lengths, such as lv2file, may
#   instantiate it: the client still needs the maxBlockLength option, and
#   bufs:boundedBlockLength becomes an optional feature;
# - the parameters are input control ports (source/shell/LV2ParameterPorts.h)
#   in place of patch properties;
# - block-length options in any integer width, long runs in pieces, atom
#   events checked against their sequence (source/shell/LV2HostInput.h), and
#   a window that follows the editor's zoom in jalv.gtk3.
function(rivulen_use_patched_lv2_client shared_code_target plugin_class)
    if(NOT TARGET ${shared_code_target}_LV2)
        return()
    endif()

    set(patched_client "${CMAKE_CURRENT_BINARY_DIR}/patched_lv2_client/juce_LV2_Client.cpp")
    rivulen_patch_juce_source(
        STOCK juce_audio_plugin_client/LV2/juce_LV2_Client.cpp
        PATCHES
            lv2-1-plugin-class.patch
            lv2-2-unbounded-block-length.patch
            lv2-3-parameter-ports.patch
            lv2-4-host-input-and-window.patch
        OUTPUT "${patched_client}")

    rivulen_compile_patched_client(${shared_code_target}_LV2 LV2 "${patched_client}"
        "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2;${PROJECT_SOURCE_DIR}/source")
    set_property(SOURCE "${patched_client}" APPEND PROPERTY COMPILE_DEFINITIONS
        "RIVULEN_LV2_PLUGIN_CLASS=\"lv2:${plugin_class}\"")

    # The class reaches dsp.ttl only through the patched client; a stock one
    # would leave a bundle that hosts file under plain plug-ins.
    get_target_property(lv2_dir ${shared_code_target}_LV2 LIBRARY_OUTPUT_DIRECTORY)
    add_custom_command(TARGET ${shared_code_target}_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DTTL=${lv2_dir}/dsp.ttl" "-DCLASS=lv2:${plugin_class}"
            -P "${PROJECT_SOURCE_DIR}/cmake/RivulenCheckLV2Class.cmake"
        VERBATIM)
endfunction()

# The factory presets (the .kp files in preset_dir) as LV2 presets of the
# bundle: after the client has written the bundle's manifest, the tool adds
# them, built from the files by the plug-in's own code.
function(rivulen_lv2_factory_presets shared_code_target tool_target preset_dir)
    if(NOT TARGET ${shared_code_target}_LV2)
        return()
    endif()

    add_dependencies(${shared_code_target}_LV2 ${tool_target})
    get_target_property(lv2_dir ${shared_code_target}_LV2 LIBRARY_OUTPUT_DIRECTORY)
    add_custom_command(TARGET ${shared_code_target}_LV2 POST_BUILD
        COMMAND "$<TARGET_FILE:${tool_target}>" "${lv2_dir}" "${preset_dir}"
        VERBATIM)
    file(GLOB presets CONFIGURE_DEPENDS "${preset_dir}/*.kp")
    # A new tool or preset writes the manifest again.
    set_property(TARGET ${shared_code_target}_LV2 APPEND PROPERTY LINK_DEPENDS ${presets} "$<TARGET_FILE:${tool_target}>")
endfunction()
