# Writes a man page from its template at build time:
#   cmake -DTEMPLATE=x.1.in -DOUTPUT=x.1 [-DTOOL=path/to/tool] -DVAR=value... -P ManPage.cmake
# `TOOL --help-man` prints sections (".SH SYNOPSIS", ".SH COMMANDS",
# ".SH OPTIONS") from the same tables as the tool's --help; each goes where
# the template says @TOOL_SYNOPSIS@, @TOOL_COMMANDS@, @TOOL_OPTIONS@. The
# other @NAME@s are the values passed with -D.
if(TOOL)
  execute_process(COMMAND ${TOOL} --help-man
    OUTPUT_VARIABLE _sections RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR _sections STREQUAL "")
    message(FATAL_ERROR "${TOOL} --help-man failed (${_rc}): ${_err}")
  endif()
  # Cut at each ".SH " line (the text holds brackets and semicolons, so no
  # CMake list): each piece begins with its heading.
  set(_rest "${_sections}")
  while(NOT _rest STREQUAL "")
    string(REGEX MATCH "^\\.SH ([A-Z]+)" _ "${_rest}")
    if(NOT CMAKE_MATCH_1)
      message(FATAL_ERROR "${TOOL} --help-man: no section heading at: ${_rest}")
    endif()
    set(_name ${CMAKE_MATCH_1})
    string(SUBSTRING "${_rest}" 1 -1 _after)
    string(FIND "${_after}" "\n.SH " _next)
    if(_next EQUAL -1)
      set(_piece "${_rest}")
      set(_rest "")
    else()
      math(EXPR _cut "${_next} + 2")
      string(SUBSTRING "${_rest}" 0 ${_cut} _piece)
      string(SUBSTRING "${_rest}" ${_cut} -1 _rest)
    endif()
    string(REGEX REPLACE "\n$" "" _piece "${_piece}")
    set(TOOL_${_name} "${_piece}")
  endwhile()
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
# A template that wants a section the tool did not print is an error, not an
# empty section.
file(STRINGS ${OUTPUT} _left REGEX "@TOOL_[A-Z]+@")
if(_left)
  message(FATAL_ERROR "${OUTPUT}: no section for ${_left}")
endif()
