# The names of a shell harness's cases, for one CTest test each. The harness
# itself says them (`bash HARNESS list [ARG...]`, one name a line): its table
# is read by its own code only. Configuring again follows a change of the
# harness or of the files it reads.
#
#   liaison_case_names(VAR HARNESS [LIST_ARGS ARG...] [DEPENDS FILE...])
include_guard(GLOBAL)

function(liaison_case_names var harness)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LIST_ARGS;DEPENDS")
  execute_process(COMMAND bash ${harness} list ${arg_LIST_ARGS}
    OUTPUT_VARIABLE names ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR names STREQUAL "")
    message(FATAL_ERROR "no cases from `bash ${harness} list ${arg_LIST_ARGS}`: ${errors}")
  endif()
  string(STRIP "${names}" names)
  string(REPLACE "\n" ";" names "${names}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${harness} ${arg_DEPENDS})
  set(${var} ${names} PARENT_SCOPE)
endfunction()
