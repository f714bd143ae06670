# Configuring against another JUCE, or a JUCE whose text a patch no longer
# fits, stops with a message that names the patch; the right JUCE is patched.
#   cmake -DSOURCE_DIR=<repository> -DMODULES=<JUCE's modules> -DWORK=<folder> -P juce-patch-check.cmake
if(DEFINED STOCK)
    # One configure step, as the build makes it.
    set(PROJECT_SOURCE_DIR "${SOURCE_DIR}")
    include("${SOURCE_DIR}/cmake/RivulenPatchedJuceSource.cmake")
    rivulen_patch_juce_source(STOCK "${STOCK}" PATCHES ${PATCHES} OUTPUT "${OUTPUT}")
    return()
endif()

set(client juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
set(header juce_core/system/juce_StandardHeader.h)
set(patches lv2-1-plugin-class.patch lv2-2-unbounded-block-length.patch)
file(REMOVE_RECURSE "${WORK}")

# A modules folder with JUCE's version header and LV2 client, changed by the
# given regular expression and replacement.
function(fake_modules dir file find replace)
    foreach(f ${header} ${client})
        file(READ "${MODULES}/${f}" text)
        if(f STREQUAL file)
            string(REGEX REPLACE "${find}" "${replace}" text "${text}")
        endif()
        file(WRITE "${dir}/${f}" "${text}")
    endforeach()
endfunction()

function(configure modules out_result out_said)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SOURCE_DIR}" "-DJUCE_MODULES_DIR=${modules}" "-DSTOCK=${client}"
            "-DPATCHES=${patches}" "-DOUTPUT=${WORK}/out/juce_LV2_Client.cpp" -P "${CMAKE_CURRENT_LIST_FILE}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE said
        ERROR_VARIABLE said)
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_said} "${said}" PARENT_SCOPE)
endfunction()

function(expect_failure what modules)
    configure("${modules}" result said)
    if(result EQUAL 0)
        message(FATAL_ERROR "${what}: configuring went on")
    endif()
    # CMake wraps long messages at any space, so match the words, not the lines.
    string(REGEX REPLACE "[ \t\r\n]+" " " words "${said}")
    foreach(needed ${ARGN})
        string(FIND "${words}" "${needed}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${what}: the message does not say \"${needed}\":\n${said}")
        endif()
    endforeach()
    if(EXISTS "${WORK}/out/juce_LV2_Client.cpp")
        message(FATAL_ERROR "${what}: a patched copy was written")
    endif()
endfunction()

fake_modules("${WORK}/later" ${header} "#define JUCE_BUILDNUMBER +5" "#define JUCE_BUILDNUMBER     11")
expect_failure("another JUCE version" "${WORK}/later" "lv2-1-plugin-class.patch" "lv2-2-unbounded-block-length.patch"
    "JUCE 7.0.11" "JUCE 7.0.5")

fake_modules("${WORK}/changed" ${client} "\"lv2:Plugin\"" "\"lv2:Plugin \"")
expect_failure("a client the first patch does not fit" "${WORK}/changed" "lv2-1-plugin-class.patch" "does not apply")

fake_modules("${WORK}/changed-later" ${client} "boundedBlockLength = hasFeature" "bounded = hasFeature")
expect_failure("a client the second patch does not fit" "${WORK}/changed-later" "lv2-2-unbounded-block-length.patch"
    "does not apply")

configure("${MODULES}" result said)
file(READ "${WORK}/out/juce_LV2_Client.cpp" patched)
string(FIND "${patched}" "\"lv2:Plugin , \" RIVULEN_LV2_PLUGIN_CLASS" class_at)
string(FIND "${patched}" "ignoreUnused (hasFeature);" feature_at)
if(NOT result EQUAL 0 OR class_at EQUAL -1 OR feature_at EQUAL -1)
    message(FATAL_ERROR "JUCE 7.0.5 was not patched:\n${said}")
endif()
