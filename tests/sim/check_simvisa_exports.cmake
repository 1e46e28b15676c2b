# SPDX-License-Identifier: MIT
# The loadable simulated library exports exactly the VISA entry points of the one
# list (a row "X(viName, method, Required|Optional, ..." each in visa_functions.h) and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/../support/exported_symbols.cmake)
qd_exported_symbols(${LIBRARY} exported)

file(READ ${LIST} list)
string(REGEX MATCHALL "X\\((vi[A-Za-z0-9_]+), [A-Za-z0-9_]+, (Required|Optional)," rows "${list}")
set(listed)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "X\\((vi[A-Za-z0-9_]+),.*" "\\1" name "${row}")
  list(APPEND listed ${name})
endforeach()
list(LENGTH listed listedCount)
if(listedCount EQUAL 0)
  message(FATAL_ERROR "no entry point found in ${LIST}")
endif()

list(SORT listed)
if(NOT exported STREQUAL listed)
  message(FATAL_ERROR "the simulated library exports ${exported}\nbut the list names ${listed}")
endif()
message(STATUS "the simulated library exports the ${listedCount} entry points of the list and nothing else")
