# SPDX-License-Identifier: MIT
# Runs `qdiopanel --simulate --screenshot IMAGE` and checks that it ended with 0 and
# left a PNG behind.
file(REMOVE ${IMAGE})
execute_process(COMMAND ${PROGRAM} --simulate --screenshot ${IMAGE}
  RESULT_VARIABLE exitCode OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
if(NOT exitCode STREQUAL "0")
  message(FATAL_ERROR "qdiopanel ended with ${exitCode}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT EXISTS ${IMAGE})
  message(FATAL_ERROR "no screenshot written to ${IMAGE}")
endif()
file(READ ${IMAGE} signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "${IMAGE} is not a PNG (starts with ${signature})")
endif()
