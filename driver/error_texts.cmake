# SPDX-License-Identifier: MIT
# Writes the driver's status texts from qdio.h, where each QDIO_ERROR_* code sits
# under its text:
#     /* "Invalid Manufacturer ID" */
#     #define QDIO_ERROR_INVALID_MANF_ID ((ViStatus)0xBFFC0800u)
# OUTPUT gets one {code, text} row a code. A code without a text, or a text that
# no code follows, stops the build: qdio_error_message must know every code.
#     cmake -DHEADER=qdio.h -DOUTPUT=error_texts.inc -P error_texts.cmake
file(STRINGS "${HEADER}" lines)
set(rows "")
set(pending "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^/\\* (\"[^\"\\\\]*\") \\*/$")
    if(NOT pending STREQUAL "")
      message(FATAL_ERROR "${HEADER}: the text ${pending} is followed by no QDIO_ERROR_ code")
    endif()
    set(pending "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#define (QDIO_ERROR_[A-Z0-9_]+) ")
    if(pending STREQUAL "")
      message(FATAL_ERROR "${HEADER}: ${CMAKE_MATCH_1} has no text above it")
    endif()
    string(APPEND rows "    {${CMAKE_MATCH_1}, ${pending}},\n")
    set(pending "")
    math(EXPR count "${count} + 1")
  elseif(NOT pending STREQUAL "")
    message(FATAL_ERROR "${HEADER}: the text ${pending} is followed by no QDIO_ERROR_ code")
  endif()
endforeach()
if(NOT pending STREQUAL "")
  message(FATAL_ERROR "${HEADER}: the text ${pending} is followed by no QDIO_ERROR_ code")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "${HEADER}: no QDIO_ERROR_ codes found")
endif()
set(text "// Written by driver/error_texts.cmake from qdio.h: do not edit.\n${rows}")
# Rewritten only when it changes, so that an edit elsewhere in qdio.h rebuilds no more.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
