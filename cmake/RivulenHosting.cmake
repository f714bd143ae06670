# JUCE's plug-in hosting (VST 3 and LV2) with the audio file formats, compiled
# once into one static library for the tools and the host-level tests, which
# load the built bundles the way a DAW does and never link the plug-in's code.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RivulenCodecs REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

add_library(RivulenHosting STATIC "${CMAKE_CURRENT_LIST_DIR}/RivulenHosting.cpp")

target_link_libraries(RivulenHosting
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::RivulenCodecs)

target_compile_definitions(RivulenHosting
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# The users see only the modules' headers, with the settings they were built with.
foreach(module juce_audio_utils juce_audio_processors juce_audio_formats juce_audio_devices juce_audio_basics
        juce_gui_extra juce_gui_basics juce_graphics juce_events juce_data_structures juce_core)
    target_compile_definitions(RivulenHosting PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    target_include_directories(RivulenHosting SYSTEM PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
