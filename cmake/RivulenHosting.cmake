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
        JUCE_STANDALONE_APPLICATION=1)

rivulen_share_juce_headers(RivulenHosting juce_audio_utils juce_audio_processors juce_audio_formats juce_audio_devices
    juce_audio_basics juce_gui_extra juce_gui_basics juce_graphics juce_events juce_data_structures juce_core)
