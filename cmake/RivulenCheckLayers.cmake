cmake_minimum_required(VERSION 3.22)
# The subsystems of source/ include one another in one direction only: each
# folder includes its own headers and those of the folders below it, and the
# engine includes nothing of JUCE, nor anything from below that does. A test
# runs this on every build:
#   cmake -DSOURCE_DIR=<source> -P RivulenCheckLayers.cmake
set(allowed_parameters "")
set(allowed_engine parameters)
set(allowed_state parameters)
set(allowed_presets parameters state)
set(allowed_shell parameters engine state presets)
set(allowed_editor parameters engine state presets shell)
set(subsystems parameters engine state presets shell editor)

file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(faults "")
foreach(folder ${folders})
    if(IS_DIRECTORY "${SOURCE_DIR}/${folder}" AND NOT folder IN_LIST subsystems)
        string(APPEND faults "\n  source/${folder} is not a subsystem this check knows")
    endif()
endforeach()

foreach(subsystem ${subsystems})
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${subsystem}/*.h" "${SOURCE_DIR}/${subsystem}/*.cpp")
    foreach(file ${files})
        file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line ${includes})
            if(line MATCHES "#[ \t]*include[ \t]*\"(([a-z_]+)/[^\"]+)\"")
                set(included "${CMAKE_MATCH_1}")
                set(target "${CMAKE_MATCH_2}")
                if(NOT target STREQUAL subsystem AND NOT target IN_LIST allowed_${subsystem})
                    string(APPEND faults "\n  ${file} includes ${target}/, which is not below ${subsystem}")
                elseif(subsystem STREQUAL "engine" AND NOT target STREQUAL "engine" AND EXISTS "${SOURCE_DIR}/${included}")
                    # What the engine takes from below must be plain C++ too.
                    file(STRINGS "${SOURCE_DIR}/${included}" juce_includes REGEX "^[ \t]*#[ \t]*include.*([Jj]uce|JUCE)")
                    if(juce_includes)
                        string(APPEND faults "\n  ${file} includes ${included}, which includes JUCE")
                    endif()
                endif()
            elseif(subsystem STREQUAL "engine" AND line MATCHES "juce|Juce|JUCE")
                string(APPEND faults "\n  ${file} includes JUCE: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layering (see \"How the code is laid out\" in README.md):${faults}")
endif()
