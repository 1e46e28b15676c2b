# SPDX-License-Identifier: MIT
# libqdio exports exactly the public driver functions: every defined dynamic
# symbol is a qdio_ function declared in qdio.h, every one declared there is
# exported, and the version script names the same set.
include(${CMAKE_CURRENT_LIST_DIR}/../support/exported_symbols.cmake)
qd_exported_symbols(${LIBRARY} exported)
list(FILTER exported EXCLUDE REGEX "^QDIO_[0-9.]+$")  # the version nodes

file(READ ${HEADER} header)
string(REGEX MATCHALL "QDIO_API ViStatus qdio_[A-Za-z0-9_]+" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REPLACE "QDIO_API ViStatus " "" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
list(LENGTH declared declaredCount)
if(declaredCount EQUAL 0)
  message(FATAL_ERROR "no public function found in ${HEADER}")
endif()

file(READ ${VERSION_SCRIPT} script)
string(REGEX MATCHALL "qdio_[A-Za-z0-9_]+" scripted "${script}")
list(SORT declared)
list(SORT scripted)
if(NOT declared STREQUAL scripted)
  message(FATAL_ERROR "the version script names ${scripted}\nbut qdio.h declares ${declared}")
endif()

foreach(name IN LISTS exported)
  list(FIND declared ${name} index)
  if(index EQUAL -1)
    message(FATAL_ERROR "libqdio exports ${name}, which is not a public driver function")
  endif()
endforeach()
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "libqdio exports ${exported}\nbut qdio.h declares ${declared}")
endif()
message(STATUS "libqdio exports the ${declaredCount} public functions of qdio.h and nothing else")
