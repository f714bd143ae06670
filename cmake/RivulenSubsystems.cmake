# The plug-in's subsystems, one folder of source/ each, listed from the
# bottom up (see "How the code is laid out" in README.md). Every .cpp of a
# folder belongs to its subsystem. Used by the main build and the fuzz build.
set(RIVULEN_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../source")
cmake_path(NORMAL_PATH RIVULEN_SOURCE_DIR)
set(RIVULEN_SUBSYSTEMS parameters engine state presets shell editor)

foreach(subsystem ${RIVULEN_SUBSYSTEMS})
    string(TOUPPER "${subsystem}" upper)
    file(GLOB RIVULEN_${upper}_SOURCES CONFIGURE_DEPENDS "${RIVULEN_SOURCE_DIR}/${subsystem}/*.cpp")
endforeach()

# How a preset document is read, shared with the renderer so that a preset
# means the same there.
set(RIVULEN_PRESET_READING_SOURCES
    "${RIVULEN_SOURCE_DIR}/state/XmlReader.cpp"
    "${RIVULEN_SOURCE_DIR}/state/StoredParameters.cpp"
    "${RIVULEN_SOURCE_DIR}/presets/PresetDocument.cpp")

# The settings every target of our own code shares: the language, the
# subsystems' include root and, where JUCE is not linked, the warnings and
# optimisation JUCE recommends (flags only, no JUCE headers or code).
function(rivulen_target_settings target)
    get_target_property(type ${target} TYPE)
    set(scope PRIVATE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        set(scope INTERFACE)
    endif()
    target_compile_features(${target} ${scope} cxx_std_17)
    target_include_directories(${target} ${scope} "${RIVULEN_SOURCE_DIR}")
    if(TARGET juce::juce_recommended_warning_flags)
        foreach(flags juce_recommended_warning_flags juce_recommended_config_flags)
            target_compile_options(${target} ${scope} $<TARGET_PROPERTY:juce::${flags},INTERFACE_COMPILE_OPTIONS>)
            target_compile_definitions(${target} ${scope} $<TARGET_PROPERTY:juce::${flags},INTERFACE_COMPILE_DEFINITIONS>)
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
