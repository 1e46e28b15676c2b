# SPDX-License-Identifier: MIT
# `qdiopanel --simulate=FILE`: a good file is the chassis the panel runs on; a bad
# one ends the program with its message and status 2 before any window.
set(image ${WORK}/chassis_file.png)
function(run file)
  execute_process(COMMAND ${PROGRAM} --simulate=${file} --screenshot ${image}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
  set(status "${status}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

set(noModule "No QD7210 modules found")
run(${FILES}/example.json)
string(FIND "${err}" "${noModule}" at)
if(NOT status STREQUAL "0" OR at GREATER_EQUAL 0)
  message(FATAL_ERROR "example.json: status ${status}, expected 0 and a module found\n${err}")
endif()

# The only instrument is not a module: start-up says so, so the file was used.
run(${FILES}/no-module.json)
string(FIND "${err}" "${noModule}" at)
if(at LESS 0)
  message(FATAL_ERROR "no-module.json: start-up found a module (status ${status})\n${err}")
endif()

foreach(row
    "unknown-field.json|unknown-field.json:4: instruments[0].stimulus: unknown field"
    "absent.json|absent.json: cannot read the file: No such file or directory")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 file)
  list(GET fields 1 expected)
  file(REMOVE ${image})
  run(${FILES}/${file})
  if(NOT status STREQUAL "2")
    message(FATAL_ERROR "${file}: status ${status}, expected 2\n${err}")
  endif()
  string(FIND "${err}" "qdiopanel: ${FILES}/${expected}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${file}: expected the message '${expected}' in\n${err}")
  endif()
  if(EXISTS ${image})
    message(FATAL_ERROR "${file}: the panel ran on a chassis that was not read whole")
  endif()
endforeach()
