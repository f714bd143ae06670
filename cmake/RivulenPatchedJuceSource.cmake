# What the patched copies of JUCE's plug-in clients have in common: the stock
# text is read at configure time, every change goes in at a place that must
# appear exactly once (or configuring stops with the given message), and a
# copy is written only when it changed, so a reconfigure rebuilds nothing.

# Reads a stock JUCE file into out_var, with its line ends folded; editing
# the file reconfigures.
function(rivulen_read_juce_source path out_var)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Replaces anchor in the text held by text_var; stops configuring with the
# message (the remaining arguments, joined) when the anchor is missing or not
# unique.
function(rivulen_replace_once text_var anchor replacement)
    string(FIND "${${text_var}}" "${anchor}" first)
    string(FIND "${${text_var}}" "${anchor}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        string(CONCAT message ${ARGN})
        message(FATAL_ERROR "${message}")
    endif()
    string(REPLACE "${anchor}" "${replacement}" text "${${text_var}}")
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

function(rivulen_write_if_changed path content)
    set(old "")
    if(EXISTS "${path}")
        file(READ "${path}" old)
    endif()
    if(NOT old STREQUAL "${content}")
        file(WRITE "${path}" "${content}")
    endif()
endfunction()

# Makes the JUCE client target compile patched_unit instead of stock_unit;
# what names the client in the message when the target no longer has it.
function(rivulen_swap_juce_unit target stock_unit patched_unit what)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${stock_unit}" stock_index)
    if(stock_index EQUAL -1)
        message(FATAL_ERROR "JUCE's ${what} target does not compile ${stock_unit}; sources: ${sources}")
    endif()
    list(REMOVE_AT sources ${stock_index})
    list(APPEND sources "${patched_unit}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
