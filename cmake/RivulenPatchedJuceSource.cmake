# JUCE's text is never edited in place. Where the bundles need a change to it,
# a copy of the stock file is made at configure time from versioned unified
# diffs in cmake/juce-<version>/ (each listed with its reason in the README
# there), and only our own bundle targets compile the copy.

set(RIVULEN_JUCE_PATCHED_VERSION 7.0.5)
set(RIVULEN_JUCE_PATCHES_DIR "${CMAKE_CURRENT_LIST_DIR}/juce-${RIVULEN_JUCE_PATCHED_VERSION}")

find_program(RIVULEN_PATCH_PROGRAM patch)
if(NOT RIVULEN_PATCH_PROGRAM)
    message(FATAL_ERROR "GNU patch is needed to patch JUCE's plug-in clients: run scripts/install-deps.sh")
endif()

# The version of the JUCE modules being compiled, as their own header states it.
function(rivulen_juce_modules_version out_var)
    set(header "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h")
    file(STRINGS "${header}" lines REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) ")
    set(parts "")
    foreach(name MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
        set(number "?")
        foreach(line ${lines})
            if(line MATCHES "^#define JUCE_${name} +([0-9]+)")
                set(number "${CMAKE_MATCH_1}")
            endif()
        endforeach()
        list(APPEND parts "${number}")
    endforeach()
    list(JOIN parts "." version)
    set(${out_var} "${version}" PARENT_SCOPE)
endfunction()

# rivulen_patch_juce_source(STOCK <file, relative to JUCE's modules folder>
#                           PATCHES <patch file in cmake/juce-<version>/> ...
#                           OUTPUT <patched copy>)
#
# Writes OUTPUT: the stock file, its line ends folded to LF, with the patches
# applied in the order given.
# Configuring stops, naming the patch, when JUCE's version is not the one the
# patches were made for, or when a patch does not apply exactly (a dry run
# comes first, no fuzz is allowed). OUTPUT is rewritten only when it changes,
# so a reconfigure rebuilds nothing; editing the stock file or a patch
# reconfigures.
function(rivulen_patch_juce_source)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "STOCK;OUTPUT" "PATCHES")
    set(stock "${JUCE_MODULES_DIR}/${arg_STOCK}")
    list(TRANSFORM arg_PATCHES PREPEND "${RIVULEN_JUCE_PATCHES_DIR}/" OUTPUT_VARIABLE patches)
    file(RELATIVE_PATH shown_dir "${PROJECT_SOURCE_DIR}" "${RIVULEN_JUCE_PATCHES_DIR}")

    rivulen_juce_modules_version(version)
    if(NOT version STREQUAL RIVULEN_JUCE_PATCHED_VERSION)
        list(JOIN arg_PATCHES ", " names)
        message(FATAL_ERROR "${shown_dir}/ ${names} patch JUCE ${RIVULEN_JUCE_PATCHED_VERSION}'s "
            "${arg_STOCK}, but the JUCE modules in ${JUCE_MODULES_DIR} are JUCE ${version}: "
            "remake these patches for that JUCE in a folder of its own, or build against JUCE "
            "${RIVULEN_JUCE_PATCHED_VERSION} (see ${shown_dir}/README.md)")
    endif()

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${stock}" ${patches})

    set(work "${arg_OUTPUT}.patching")
    get_filename_component(out_dir "${arg_OUTPUT}" DIRECTORY)
    file(MAKE_DIRECTORY "${out_dir}")
    # JUCE's files end their lines with CR LF; the copy and the patches with LF.
    file(READ "${stock}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${work}" "${text}")

    foreach(name ${arg_PATCHES})
        set(patch "${RIVULEN_JUCE_PATCHES_DIR}/${name}")
        foreach(run --dry-run "")
            execute_process(
                COMMAND "${RIVULEN_PATCH_PROGRAM}" ${run} --batch --forward --fuzz=0 --silent
                    --no-backup-if-mismatch --reject-file=- --input=${patch} "${work}"
                RESULT_VARIABLE failed
                OUTPUT_VARIABLE said
                ERROR_VARIABLE said)
            if(failed)
                file(REMOVE "${work}")
                message(FATAL_ERROR "${shown_dir}/${name} does not apply to JUCE ${version}'s ${arg_STOCK}"
                    " (as the patches listed before it leave it): ${said}")
            endif()
        endforeach()
    endforeach()

    file(READ "${work}" patched)
    set(old "")
    if(EXISTS "${arg_OUTPUT}")
        file(READ "${arg_OUTPUT}" old)
    endif()
    if(NOT old STREQUAL patched)
        file(RENAME "${work}" "${arg_OUTPUT}")
    else()
        file(REMOVE "${work}")
    endif()
endfunction()

# Makes one bundle target (juce_add_plugin's <target>_<format>) compile
# patched_source in place of the stock client unit
# (juce_audio_plugin_client_<format>.cpp) that JUCE's client target
# (juce::juce_audio_plugin_client_<format>) brings. JUCE's client target
# stays as it is for every other plug-in; ours takes its settings and its
# other units, and the patched copy. Extra arguments are include folders of
# the patched copy.
function(rivulen_compile_patched_client bundle_target format patched_source)
    set(client juce::juce_audio_plugin_client_${format})
    set(stock_unit "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
    get_target_property(libraries ${bundle_target} LINK_LIBRARIES)
    get_target_property(units ${client} INTERFACE_SOURCES)
    list(FIND libraries ${client} at)
    list(FIND units "${stock_unit}" unit_at)
    if(at EQUAL -1 OR unit_at EQUAL -1)
        message(FATAL_ERROR "${bundle_target} does not link ${client} with its unit ${stock_unit}, "
            "which ${patched_source} replaces; links: ${libraries}; units: ${units}")
    endif()
    list(REMOVE_AT libraries ${at})
    set_property(TARGET ${bundle_target} PROPERTY LINK_LIBRARIES "${libraries}")
    list(REMOVE_AT units ${unit_at})
    target_sources(${bundle_target} PRIVATE ${units})

    foreach(requirement COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES INCLUDE_DIRECTORIES LINK_LIBRARIES
            LINK_OPTIONS)
        get_target_property(values ${client} INTERFACE_${requirement})
        if(values)
            set_property(TARGET ${bundle_target} APPEND PROPERTY ${requirement} "${values}")
        endif()
    endforeach()

    target_sources(${bundle_target} PRIVATE "${patched_source}")
    # The copy's own includes ("../utility/...") resolve against the stock folder.
    set_source_files_properties("${patched_source}" PROPERTIES INCLUDE_DIRECTORIES "${ARGN}")
    set_property(GLOBAL APPEND PROPERTY RIVULEN_PATCHED_JUCE_SOURCES "${patched_source}")
endfunction()
