# The plug-in's own code: one library per subsystem (cmake/RivulenSubsystems.cmake).
set(RIVULEN_PLUGIN_FORMATS VST3 LV2)

include("${CMAKE_CURRENT_LIST_DIR}/RivulenSubsystems.cmake")

# The engine is plain C++: no JUCE headers, code or configuration.
add_library(RivulenEngine STATIC ${RIVULEN_ENGINE_SOURCES})
rivulen_target_settings(RivulenEngine)
target_include_directories(RivulenEngine PUBLIC "${RIVULEN_SOURCE_DIR}" "${RIVULEN_GENERATED_DIR}")

set(RIVULEN_FONT_FILE "/usr/share/fonts/opentype/cabin/Cabin-Regular.otf"
    CACHE FILEPATH "The OpenType (CFF) font embedded in the editor")
if(NOT EXISTS "${RIVULEN_FONT_FILE}")
    message(FATAL_ERROR "Font ${RIVULEN_FONT_FILE} not found: run scripts/install-deps.sh (package fonts-cabin)")
endif()
juce_add_binary_data(RivulenFont
    HEADER_NAME RivulenFontData.h
    NAMESPACE RivulenFontData
    SOURCES "${RIVULEN_FONT_FILE}")

# Untrusted XML (state blocks, preset files) is read with expat. The plug-in
# carries its own copy with its symbols hidden, so that a host's expat, or
# none, changes nothing.
find_package(EXPAT REQUIRED)
find_library(RIVULEN_EXPAT_ARCHIVE NAMES libexpat.a)

# A subsystem on JUCE is an object library compiled with the JUCE
# configuration of the plug-in's shared code, into which its objects go: JUCE's
# modules are compiled once per binary, in that shared code, and every unit
# sees the same JUCE settings.
function(rivulen_add_juce_subsystem target subsystem shared_code_target)
    string(TOUPPER "${subsystem}" upper)
    add_library(${target} OBJECT ${RIVULEN_${upper}_SOURCES})
    rivulen_target_settings(${target} PLUGIN_CONFIGURATION ${shared_code_target})
    target_include_directories(${target} INTERFACE "${RIVULEN_SOURCE_DIR}" "${RIVULEN_GENERATED_DIR}")
    # The subsystems below it, for what it may include.
    target_link_libraries(${target} PUBLIC ${ARGN})
    target_link_libraries(${shared_code_target} PRIVATE ${target})
endfunction()

# rivulen_add_plugin_sources(<shared code target> [LV2_URI <the URI given to juce_add_plugin>])
function(rivulen_add_plugin_sources target)
    rivulen_add_juce_subsystem(RivulenParameters parameters ${target})
    rivulen_add_juce_subsystem(RivulenState state ${target} RivulenParameters)
    rivulen_add_juce_subsystem(RivulenPresets presets ${target} RivulenParameters RivulenState)
    rivulen_add_juce_subsystem(RivulenShell shell ${target} RivulenParameters RivulenEngine RivulenState RivulenPresets)
    # What the shell adds to the VST 3 wrapper is written against the VST 3
    # interfaces that come with JUCE.
    target_include_directories(RivulenShell SYSTEM PUBLIC
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    rivulen_add_juce_subsystem(RivulenEditor editor ${target} RivulenParameters RivulenState RivulenPresets RivulenShell)
    # The editor embeds the font.
    add_dependencies(RivulenEditor RivulenFont)
    target_link_libraries(${target} PUBLIC RivulenEngine)

    if(RIVULEN_EXPAT_ARCHIVE)
        target_include_directories(RivulenState PRIVATE ${EXPAT_INCLUDE_DIRS})
        target_link_libraries(${target} PRIVATE "${RIVULEN_EXPAT_ARCHIVE}")
        target_link_options(${target} INTERFACE "LINKER:--exclude-libs,libexpat.a")
    else()
        target_link_libraries(RivulenState PRIVATE EXPAT::EXPAT)
        target_link_libraries(${target} PRIVATE EXPAT::EXPAT)
    endif()
    target_include_directories(${target} PUBLIC "${RIVULEN_SOURCE_DIR}" "${RIVULEN_GENERATED_DIR}")

    # Debian's JUCE defines the LV2 URI as the bare product name unless it is
    # already defined when its settings check runs, which comes before the
    # generated LV2 header; hand the URI given to juce_add_plugin in early.
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LV2_URI" "")
    if(arg_LV2_URI)
        target_compile_definitions(${target} PUBLIC "JucePlugin_LV2URI=\"${arg_LV2_URI}\"")
    endif()
endfunction()
