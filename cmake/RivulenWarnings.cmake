# The build's warnings are our own code's: JUCE's module units (the framework's
# code, compiled inside our targets) are built without warnings, and JUCE's
# headers are system headers to our code. Our code keeps JUCE's recommended
# warnings (-Wall -Wextra and more). With RIVULEN_WARNINGS_AS_ERRORS (CI sets
# it) a warning fails the build.
option(RIVULEN_WARNINGS_AS_ERRORS "Fail the build on a compiler warning" OFF)
if(RIVULEN_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

function(rivulen_collect_directories dir out)
    set(dirs "${dir}")
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        rivulen_collect_directories("${subdir}" found)
        list(APPEND dirs ${found})
    endforeach()
    set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

# Called once every target is defined.
function(rivulen_quiet_juce)
    file(GLOB juce_units "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*/*.cpp")
    get_property(patched_units GLOBAL PROPERTY RIVULEN_PATCHED_JUCE_SOURCES)
    list(APPEND juce_units ${patched_units} "${PROJECT_SOURCE_DIR}/cmake/RivulenHosting.cpp")

    rivulen_collect_directories("${PROJECT_SOURCE_DIR}" dirs)
    set_property(SOURCE ${juce_units} DIRECTORY ${dirs} APPEND PROPERTY COMPILE_OPTIONS -w)

    get_property(top_targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${top_targets})
        get_target_property(type ${target} TYPE)
        if(target MATCHES "^juce_" AND type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
            if(includes)
                set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${includes})
            endif()
        endif()
    endforeach()
endfunction()
