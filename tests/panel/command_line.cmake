# SPDX-License-Identifier: MIT
# Runs the built program with command lines that must be refused or answered at
# once, and checks the exit status and where the text went. Each run has a time
# limit: a command line that starts the event loop instead fails here, not hangs.
cmake_policy(SET CMP0007 NEW)  # the empty value field of a row counts
set(cases
  "--screenshot|''|2|needs a non-empty PATH"
  "--visa-library|''|2|needs a non-empty PATH"
  "--screenshot||2|needs a PATH"
  "--no-such-option||2|unknown option '--no-such-option'"
  "--simulate=||2|--simulate needs a non-empty FILE"
  "--help|extra|2|stray argument 'extra'"
  "--simulate|--visa-library=X|2|--simulate and --visa-library exclude each other"
  "-h||0|Usage: qdiopanel"
  "--version||0|Licence: MIT"
  "--version=1||2|takes no value"
  "--help||0|Usage: qdiopanel"
  "--version||0|qdiopanel ")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 option)
  list(GET fields 1 value)
  list(GET fields 2 expectedStatus)
  list(GET fields 3 expectedText)
  # An unquoted list drops empty elements, so the empty value is written out.
  if(value STREQUAL "''")
    execute_process(COMMAND ${PROGRAM} ${option} ""
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  else()
    execute_process(COMMAND ${PROGRAM} ${option} ${value}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  endif()
  if(NOT status STREQUAL expectedStatus)
    message(FATAL_ERROR "qdiopanel ${option} ${value}: status ${status}, expected ${expectedStatus}\n${out}${err}")
  endif()
  if(expectedStatus STREQUAL "0")
    set(text "${out}")
    set(other "${err}")
  else()
    set(text "${err}")
    set(other "${out}")
    string(FIND "${err}" "Usage: qdiopanel" usageAt)
    if(usageAt LESS 0)
      message(FATAL_ERROR "qdiopanel ${option} ${value}: no usage on standard error\n${err}")
    endif()
  endif()
  string(FIND "${text}" "${expectedText}" at)
  if(at LESS 0)
    message(FATAL_ERROR "qdiopanel ${option} ${value}: expected '${expectedText}' in\n${text}")
  endif()
  if(NOT other STREQUAL "")
    message(FATAL_ERROR "qdiopanel ${option} ${value}: unexpected text on the other stream\n${other}")
  endif()
endforeach()
