# SPDX-License-Identifier: MIT
# The driver's build refuses a qdio.h in which a status code has lost its text (or a
# text its code), instead of leaving the code to answer "Unknown Error Code"; and it
# reads every code of a well-formed list, texts as written.
#     cmake -DGENERATOR=driver/error_texts.cmake -DWORK=dir -P check_error_texts.cmake
file(MAKE_DIRECTORY "${WORK}")

function(generate name header_text expect_success expect_output)
  file(WRITE "${WORK}/${name}.h" "${header_text}")
  file(REMOVE "${WORK}/${name}.inc")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHEADER=${WORK}/${name}.h -DOUTPUT=${WORK}/${name}.inc
                          -P ${GENERATOR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect_success AND NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: refused a well-formed list:\n${output}")
  elseif(NOT expect_success AND result EQUAL 0)
    message(FATAL_ERROR "${name}: accepted a broken list")
  endif()
  # CMake folds a long message over lines: judge the words, not where they break.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  if(NOT flat MATCHES "${expect_output}" AND NOT expect_success)
    message(FATAL_ERROR "${name}: the refusal does not say \"${expect_output}\":\n${output}")
  endif()
  if(expect_success)
    file(READ "${WORK}/${name}.inc" rows)
    if(NOT rows MATCHES "${expect_output}")
      message(FATAL_ERROR "${name}: the rows are not \"${expect_output}\":\n${rows}")
    endif()
  endif()
endfunction()

set(first "/* \"First text\" */\n#define QDIO_ERROR_FIRST ((ViStatus)0xBFFC0800u)\n")
set(second "/* \"Second, with 10 seconds\" */\n#define QDIO_ERROR_SECOND ((ViStatus)0xBFFC0801u)\n")
generate(whole "${first}#define QDIO_OTHER 1\n${second}" TRUE
         "{QDIO_ERROR_FIRST, \"First text\"},\n    {QDIO_ERROR_SECOND, \"Second, with 10 seconds\"},\n$")
generate(code_without_text "${first}#define QDIO_ERROR_THIRD ((ViStatus)0xBFFC0802u)\n" FALSE
         "QDIO_ERROR_THIRD has no text")
generate(text_without_code "${first}/* \"Lost\" */\n#define QDIO_OTHER 1\n" FALSE "\"Lost\" is followed by no")
generate(text_at_the_end "${first}/* \"Lost\" */\n" FALSE "\"Lost\" is followed by no")
generate(no_codes "#define QDIO_OTHER 1\n" FALSE "no QDIO_ERROR_ codes")
