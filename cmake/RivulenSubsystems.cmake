# The plug-in's subsystems, one folder of source/ each, listed from the
# bottom up (see "Code layout" in docs/development.md). Every .cpp of a
# folder (and of its subfolders) belongs to its subsystem. Used by the main
# build and the fuzz build.
set(RIVULEN_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../source")
cmake_path(NORMAL_PATH RIVULEN_SOURCE_DIR)
set(RIVULEN_SUBSYSTEMS parameters engine state presets shell editor)

# The product's facts as the code reads them (cmake/RivulenProduct.cmake).
set(RIVULEN_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${RIVULEN_SOURCE_DIR}/parameters/ProductInfo.h.in" "${RIVULEN_GENERATED_DIR}/parameters/ProductInfo.h"
    @ONLY)

foreach(subsystem ${RIVULEN_SUBSYSTEMS})
    string(TOUPPER "${subsystem}" upper)
    file(GLOB_RECURSE RIVULEN_${upper}_SOURCES CONFIGURE_DEPENDS "${RIVULEN_SOURCE_DIR}/${subsystem}/*.cpp")
endforeach()

# How a preset document is read, shared with the renderer so that a preset
# means the same there.
set(RIVULEN_PRESET_READING_SOURCES
    "${RIVULEN_SOURCE_DIR}/state/XmlReader.cpp"
    "${RIVULEN_SOURCE_DIR}/state/FileBytes.cpp"
    "${RIVULEN_SOURCE_DIR}/state/StoredParameters.cpp"
    "${RIVULEN_SOURCE_DIR}/presets/PresetDocument.cpp")

# How a file is written so that a full disk never leaves a cut file in place
# of a good one, shared with the renderer's outputs.
set(RIVULEN_FILE_WRITING_SOURCES "${RIVULEN_SOURCE_DIR}/state/SafeFileWriter.cpp")

# The settings every target of our own code shares: the language, the
# subsystems' include root, hidden symbols (a bundle exports its entry points
# only) and JUCE's recommended warnings and optimisation. A target compiled
# into the plug-in's shared code takes that target's JUCE configuration
# (PLUGIN_CONFIGURATION <shared code target>); any other gets JUCE's flags
# alone, no JUCE headers or code.
function(rivulen_target_settings target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PLUGIN_CONFIGURATION" "")
    target_compile_features(${target} PRIVATE cxx_std_17)
    target_include_directories(${target} PRIVATE "${RIVULEN_SOURCE_DIR}" "${RIVULEN_GENERATED_DIR}")
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(arg_PLUGIN_CONFIGURATION)
        foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
            set_property(TARGET ${target} APPEND PROPERTY ${property}
                $<TARGET_PROPERTY:${arg_PLUGIN_CONFIGURATION},${property}>)
        endforeach()
    elseif(TARGET juce::juce_recommended_warning_flags)
        foreach(flags juce_recommended_warning_flags juce_recommended_config_flags)
            target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:juce::${flags},INTERFACE_COMPILE_OPTIONS>)
            target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:juce::${flags},INTERFACE_COMPILE_DEFINITIONS>)
        endforeach()
    endif()
endfunction()

# The JUCE settings of every binary of ours, whatever else it configures.
set(RIVULEN_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

# Gives a library that compiles JUCE's modules itself (linked PRIVATE) the
# modules' headers and availability for its users, with the settings the
# modules were built with.
function(rivulen_share_juce_headers target)
    target_compile_definitions(${target} PUBLIC ${RIVULEN_JUCE_DEFINITIONS} JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
    foreach(module ${ARGN})
        target_compile_definitions(${target} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
        target_include_directories(${target} SYSTEM PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
endfunction()
