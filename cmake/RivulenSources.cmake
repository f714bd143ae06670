# The plug-in's own sources, one folder per subsystem. Every .cpp under
# source/ belongs to the plug-in.
set(RIVULEN_PLUGIN_FORMATS VST3 LV2)

file(GLOB_RECURSE RIVULEN_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/source/*.cpp"
    "${PROJECT_SOURCE_DIR}/source/*.h")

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

function(rivulen_add_plugin_sources target)
    target_sources(${target} PRIVATE ${RIVULEN_SOURCES})
    if(RIVULEN_EXPAT_ARCHIVE)
        target_include_directories(${target} PRIVATE ${EXPAT_INCLUDE_DIRS})
        target_link_libraries(${target} PRIVATE "${RIVULEN_EXPAT_ARCHIVE}")
        target_link_options(${target} INTERFACE "LINKER:--exclude-libs,libexpat.a")
    else()
        target_link_libraries(${target} PRIVATE EXPAT::EXPAT)
    endif()
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/source")

    # Debian's JUCE defines the LV2 URI as the bare product name unless it is
    # already defined when its settings check runs, which comes before the
    # generated LV2 header; hand the URI given to juce_add_plugin in early.
    get_target_property(lv2_uri ${target} JUCE_LV2URI)
    if(lv2_uri)
        target_compile_definitions(${target} PUBLIC "JucePlugin_LV2URI=\"${lv2_uri}\"")
    endif()
endfunction()
